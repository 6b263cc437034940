// enhance/core.hpp: the enhance step's options and parameters, the sRGB tables and
// the Gaussian blur shared by sharpening and deblurring. The processing itself
// lives in enhance/enhance.hpp, blur reduction in enhance/deblur.hpp.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace vanteq_core::enhcore {

// Automatic correction from the picture's statistics.
struct AutoSpec {
  bool enabled = false;
  float strength = 50.0f;  // percent 0..100
  bool operator==(const AutoSpec&) const = default;
};

// Manual light and colour; percentages −100..100 (0 neutral) except exposure.
// The field order is also the order of the array form.
struct LightSpec {
  float brightness = 0.0f;
  float contrast = 0.0f;
  float saturation = 0.0f;
  float exposure = 0.0f;  // stops (EV), −3..3
  float highlights = 0.0f;
  float shadows = 0.0f;
  bool operator==(const LightSpec&) const = default;
};

// Unsharp mask.
struct SharpenSpec {
  bool enabled = false;
  float amount = 0.0f;     // percent 0..200
  float radius = 1.0f;     // Gaussian sigma in pixels, 0.3..3
  float threshold = 3.0f;  // luminance levels (0..255 scale) left alone, 0..30
  bool operator==(const SharpenSpec&) const = default;
};

// Blur reduction.
struct DeblurSpec {
  bool enabled = false;
  bool automatic = true;   // estimate the blur from the picture instead of using `sigma`
  float sigma = 1.5f;      // blur radius in pixels, 0.3..4
  float strength = 70.0f;  // percent 0..100
  bool operator==(const DeblurSpec&) const = default;
};

// The enhance step of an edit, as the page sends it.
struct EnhanceOptions {
  bool enabled = false;  // master switch
  AutoSpec automatic;    // JSON key "auto"
  LightSpec light;
  SharpenSpec sharpen;
  DeblurSpec deblur;

  // A copy with every number in range; non-finite values take fixed fallbacks.
  [[nodiscard]] EnhanceOptions sanitized() const;
  // True when enabled and the sanitised parameters would change some pixel.
  [[nodiscard]] bool is_active() const;
  bool operator==(const EnhanceOptions&) const = default;
};

struct SharpenParams {
  float amount = 0.0f;  // fraction: 1.0 = 100 %
  float radius = 1.0f;  // pixels
  float threshold = 0.0f;  // levels
};

// How the deblur sigma is chosen: measured from the picture, or fixed.
struct DeblurMode {
  bool automatic = true;
  float sigma = 0.0f;  // pixels; used when not automatic

  [[nodiscard]] static DeblurMode measured() { return {true, 0.0f}; }
  [[nodiscard]] static DeblurMode fixed(float sigma_px) { return {false, sigma_px}; }
  bool operator==(const DeblurMode&) const = default;
};

struct DeblurParams {
  DeblurMode mode;
  float strength = 0.0f;  // fraction 0..1
};

// Tone and colour adjustments of one stage; fractions unless noted.
struct ToneParams {
  float exposure = 0.0f;  // EV
  float shadows = 0.0f;
  float highlights = 0.0f;
  float brightness = 0.0f;
  float contrast = 0.0f;
  float saturation = 0.0f;
  float black = 0.0f;  // black point 0..0.5
  float white = 1.0f;  // white point 0.5..1

  [[nodiscard]] bool is_neutral() const;
  // Into the ranges processing accepts: exposure −3..3, the five adjustments
  // −1..1, black 0..0.5, white 0.5..1 and at least black + 0.1. Non-finite
  // values become neutral.
  [[nodiscard]] ToneParams clamped() const;
};

// The parameters of one enhancement run.
struct Params {
  std::optional<float> automatic;  // automatic-correction strength 0..1
  std::optional<SharpenParams> sharpen;
  std::optional<DeblurParams> deblur;
  ToneParams tone;

  // From sanitised options. The light values take part whenever enhancing is on.
  [[nodiscard]] static Params from_options(const EnhanceOptions& sanitized);
  // True when running these parameters leaves every pixel unchanged.
  [[nodiscard]] bool is_noop() const;
};

// sRGB transfer functions in single precision.
[[nodiscard]] float srgb_decode(float encoded);
[[nodiscard]] float srgb_encode(float linear);

// The three shared tables, built once on first use (thread-safe) and read-only after.
[[nodiscard]] std::span<const float> srgb8_to_linear();  // 256 entries: decode(i / 255)
[[nodiscard]] std::span<const float> srgb_to_linear();   // 4096 entries: decode(i / 4095)
[[nodiscard]] std::span<const float> linear_to_srgb();   // 16384 entries: encode(i / 16383)

// Linear interpolation in a table spanning 0..1; v is clamped to 0..1.
[[nodiscard]] inline float lookup(const float* table, std::size_t entries, float v) {
  if (!(v > 0.0f)) v = 0.0f;  // also sends NaN to the first entry
  else if (v > 1.0f) v = 1.0f;
  const float pos = v * static_cast<float>(entries - 1);
  std::size_t i = static_cast<std::size_t>(pos);
  if (i > entries - 2) i = entries - 2;
  return table[i] + (pos - static_cast<float>(i)) * (table[i + 1] - table[i]);
}
[[nodiscard]] inline float lookup(std::span<const float> table, float v) {
  return lookup(table.data(), table.size(), v);
}

// Normalised Gaussian taps: 2r + 1 of them with r = max(1, ceil(3 sigma)).
// A sigma that is not a positive finite number gives the identity {0, 1, 0}.
[[nodiscard]] std::vector<float> gaussian_kernel(float sigma);

// Separable convolution of a width × height plane: rows first, then columns,
// repeating edge values outside the picture. Taps are summed in order, so the
// result is the same bit for bit whatever the thread count or vector width.
// `threads` row bands run at once (1 = the calling thread only).
[[nodiscard]] std::vector<float> convolve_separable(std::span<const float> plane, std::size_t width,
                                                    std::size_t height, std::span<const float> kernel,
                                                    std::size_t threads = 1);
// The plain two-pass version the fast one must match; for tests and checks.
[[nodiscard]] std::vector<float> convolve_separable_reference(std::span<const float> plane,
                                                              std::size_t width, std::size_t height,
                                                              std::span<const float> kernel);

}  // namespace vanteq_core::enhcore
