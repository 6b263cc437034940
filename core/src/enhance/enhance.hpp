// enhance/enhance.hpp: the enhance step on a decoded picture: blur reduction first
// (enhance/deblur.hpp), then automatic tone correction measured from the picture, the
// user's light and colour adjustments and an unsharp mask. Options,
// parameters, sRGB tables and the blur live in enhance/core.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "enhance/core.hpp"
#include "base/pixels.hpp"

namespace vanteq_core::enhance {

using enhcore::EnhanceOptions;
using enhcore::Params;
using enhcore::ToneParams;

// How the work is run; results do not depend on it.
struct RunOptions {
  std::size_t threads = 1;  // row bands processed at once (1 = the calling thread only)
};

// Enhances the picture when options.is_active(), else returns it untouched.
// 8-bit pictures keep their layout; deeper ones leave as 8-bit RGB or RGBA
// (alpha kept when the source had it; 16-bit grey becomes RGB). Besides the
// picture it needs at most 12 bytes a pixel of working memory (float planes)
// for sharpening or deblurring, and almost none otherwise.
[[nodiscard]] Picture apply(Picture picture, const EnhanceOptions& options, RunOptions run = {});

// Enhances 8-bit pixels in place; `layout` is L8, La8, Rgb8 or Rgba8. Alpha is
// never changed, nor any pixel whose alpha is 0. A buffer whose size does not
// match width × height × channels, another layout, or no-op parameters leave
// the pixels unchanged.
void process(std::span<std::uint8_t> pixels, std::size_t width, std::size_t height, Layout layout,
             const Params& params, RunOptions run = {});

// Luminance statistics of a picture, from at most about 262,144 samples.
struct Stats {
  float weight = 0.0f;         // sum of sample weights (alpha / 255)
  float low = 0.0f;            // 0.5 % luminance percentile, 0..1
  float high = 0.0f;           // 99.5 % percentile
  float median = 0.0f;         // 50 % percentile
  float deviation = 0.0f;      // standard deviation of the histogram / 255
  float bright_share = 0.0f;   // share of weight in bins 240..255
  float clipped_share = 0.0f;  // bins 247..255
  float dark_share = 0.0f;     // bins 0..30
  float saturation = 0.0f;     // weighted mean saturation of mid-tone samples, 0..1
};

// All zero for an empty or inconsistent buffer or one without visible pixels.
[[nodiscard]] Stats analyze(std::span<const std::uint8_t> pixels, std::size_t width, std::size_t height,
                            Layout layout);

// The automatic corrections for `strength` 0..1 (neutral when not finite,
// at most 0, or fewer than 16 samples' weight), clamped like manual ones.
[[nodiscard]] ToneParams auto_adjust(const Stats& stats, float strength);

// The tone curve on an sRGB-encoded value x in 0..1 (exposure and saturation
// are not part of it).
[[nodiscard]] float tone(const ToneParams& t, float x);

// One tone-and-colour step.
struct Stage {
  std::vector<float> tone_table;  // 2049 linear outputs for encoded inputs i / 2048; empty when neutral
  float gain = 1.0f;              // 2^exposure
  float saturation = 0.0f;        // −1..1

  [[nodiscard]] static Stage make(const ToneParams& t);
};

// The stages of one picture, the automatic one first (zero, one or two).
struct Pipeline {
  std::vector<Stage> stages;
};

// Runs the stages on one sRGB pixel; returns sRGB values 0..255, unrounded.
[[nodiscard]] std::array<float, 3> apply_stages(const Pipeline& pipeline, std::uint8_t r, std::uint8_t g,
                                                std::uint8_t b);

}  // namespace vanteq_core::enhance
