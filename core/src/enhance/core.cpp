// enhance/core.cpp: option sanitising, parameters, sRGB tables, Gaussian blur and
// the scalar row kernels.
#include "enhance/core.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/bands.hpp"
#include "enhance/core_rows.hpp"

namespace vanteq_core::enhcore {

namespace {

// Clamps a finite value into lo..hi; a non-finite one becomes `fallback` unclamped.
float clamp_or(float v, float lo, float hi, float fallback) {
  // The finiteness test has to come first, because std::clamp passes NaN straight through. An
  // infinite value also takes the fallback, not the nearer limit: a brightness of +infinity
  // becomes 0, not 100.
  return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
}

// Dividing by `entries - 1` puts the first entry exactly at fn(0) and the last at fn(1), the
// spacing `lookup` assumes. At least two entries are needed, as one would give 0/0.
std::vector<float> build_table(std::size_t entries, float (*fn)(float)) {
  std::vector<float> table(entries);
  const float last = static_cast<float>(entries - 1);
  for (std::size_t i = 0; i < entries; ++i) table[i] = fn(static_cast<float>(i) / last);
  return table;
}

}  // namespace

// Starts from a copy so the on/off switches carry over untouched. Each fallback equals the field's
// default in the header, so a NaN deblur strength becomes 70 while 150 is clamped to 100.
EnhanceOptions EnhanceOptions::sanitized() const {
  EnhanceOptions o = *this;
  o.automatic.strength = clamp_or(automatic.strength, 0.0f, 100.0f, 50.0f);
  o.light.brightness = clamp_or(light.brightness, -100.0f, 100.0f, 0.0f);
  o.light.contrast = clamp_or(light.contrast, -100.0f, 100.0f, 0.0f);
  o.light.saturation = clamp_or(light.saturation, -100.0f, 100.0f, 0.0f);
  o.light.exposure = clamp_or(light.exposure, -3.0f, 3.0f, 0.0f);
  o.light.highlights = clamp_or(light.highlights, -100.0f, 100.0f, 0.0f);
  o.light.shadows = clamp_or(light.shadows, -100.0f, 100.0f, 0.0f);
  o.sharpen.amount = clamp_or(sharpen.amount, 0.0f, 200.0f, 0.0f);
  o.sharpen.radius = clamp_or(sharpen.radius, 0.3f, 3.0f, 1.0f);
  o.sharpen.threshold = clamp_or(sharpen.threshold, 0.0f, 30.0f, 3.0f);
  o.deblur.sigma = clamp_or(deblur.sigma, 0.3f, 4.0f, 1.5f);
  o.deblur.strength = clamp_or(deblur.strength, 0.0f, 100.0f, 70.0f);
  return o;
}

// Sanitises before converting because `from_options` only scales and does not clamp. Sharpening
// switched on with amount 0 therefore counts as inactive.
bool EnhanceOptions::is_active() const {
  if (!enabled) return false;
  return !Params::from_options(sanitized()).is_noop();
}

// The comparisons are exact and a NaN field is never neutral, which is why `is_noop` calls
// `clamped` first.
bool ToneParams::is_neutral() const {
  return exposure == 0.0f && shadows == 0.0f && highlights == 0.0f && brightness == 0.0f &&
         contrast == 0.0f && saturation == 0.0f && black == 0.0f && white == 1.0f;
}

ToneParams ToneParams::clamped() const {
  ToneParams t;
  t.exposure = clamp_or(exposure, -3.0f, 3.0f, 0.0f);
  t.shadows = clamp_or(shadows, -1.0f, 1.0f, 0.0f);
  t.highlights = clamp_or(highlights, -1.0f, 1.0f, 0.0f);
  t.brightness = clamp_or(brightness, -1.0f, 1.0f, 0.0f);
  t.contrast = clamp_or(contrast, -1.0f, 1.0f, 0.0f);
  t.saturation = clamp_or(saturation, -1.0f, 1.0f, 0.0f);
  t.black = clamp_or(black, 0.0f, 0.5f, 0.0f);
  t.white = clamp_or(white, 0.5f, 1.0f, 1.0f);
  // Keeps the white point above the black point so the range between them cannot collapse: black
  // 0.5 with white 0.5 gives white 0.6.
  t.white = std::min(std::max(t.white, t.black + 0.1f), 1.0f);
  return t;
}

// A stage that is off or has zero strength leaves its optional empty. Percentages become fractions
// (150 gives 1.5), while exposure stays in stops, radius and sigma in pixels and threshold in
// levels.
Params Params::from_options(const EnhanceOptions& o) {
  Params p;
  if (o.automatic.enabled && o.automatic.strength > 0.0f) p.automatic = o.automatic.strength / 100.0f;
  if (o.sharpen.enabled && o.sharpen.amount > 0.0f) {
    p.sharpen = SharpenParams{o.sharpen.amount / 100.0f, o.sharpen.radius, o.sharpen.threshold};
  }
  if (o.deblur.enabled && o.deblur.strength > 0.0f) {
    p.deblur = DeblurParams{o.deblur.automatic ? DeblurMode::measured() : DeblurMode::fixed(o.deblur.sigma),
                            o.deblur.strength / 100.0f};
  }
  // The light values have no switch of their own, so they are copied unconditionally. Black and
  // white keep their neutral 0 and 1, since no option sets them.
  p.tone.exposure = o.light.exposure;
  p.tone.shadows = o.light.shadows / 100.0f;
  p.tone.highlights = o.light.highlights / 100.0f;
  p.tone.brightness = o.light.brightness / 100.0f;
  p.tone.contrast = o.light.contrast / 100.0f;
  p.tone.saturation = o.light.saturation / 100.0f;
  return p;
}

// Tone is judged after clamping, so a tone whose only odd value is NaN counts as neutral. The
// other stages are judged by strength alone; their radius, threshold or sigma cannot make them
// active.
bool Params::is_noop() const {
  if (automatic && *automatic > 0.0f) return false;
  if (!tone.clamped().is_neutral()) return false;
  if (sharpen && sharpen->amount > 0.0f) return false;
  if (deblur && deblur->strength > 0.0f) return false;
  return true;
}

// The two branches meet at the same point as those of `srgb_encode`: 0.04045 / 12.92 is about
// 0.0031308. Changing one threshold without the other would break the round trip near black.
float srgb_decode(float c) {
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float srgb_encode(float x) {
  return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
}

std::span<const float> srgb8_to_linear() {
  static const std::vector<float> table = build_table(256, srgb_decode);
  return table;
}

std::span<const float> srgb_to_linear() {
  static const std::vector<float> table = build_table(4096, srgb_decode);
  return table;
}

// Encoding is steepest near black, with slope 12.92, hence the finer table: one step of 1/16383
// there moves the result by about 0.0008, a fifth of an 8-bit level.
std::span<const float> linear_to_srgb() {
  static const std::vector<float> table = build_table(16384, srgb_encode);
  return table;
}

std::vector<float> gaussian_kernel(float sigma) {
  // Zero would divide by zero below, and an infinite sigma would give a radius that cannot be
  // converted to an integer.
  if (!std::isfinite(sigma) || !(sigma > 0.0f)) return {0.0f, 1.0f, 0.0f};
  // Sigma 1.5 gives ceil(4.5) = 5, so 11 taps; sigma 0.3 gives radius 1, so 3 taps.
  const auto radius = static_cast<std::ptrdiff_t>(std::max(1.0f, std::ceil(3.0f * sigma)));
  std::vector<float> taps(static_cast<std::size_t>(2 * radius + 1));
  const float denom = 2.0f * sigma * sigma;
  float sum = 0.0f;
  for (std::ptrdiff_t i = 0; i <= 2 * radius; ++i) {
    const auto d = static_cast<float>(i - radius);
    taps[static_cast<std::size_t>(i)] = std::exp(-(d * d) / denom);
    sum += taps[static_cast<std::size_t>(i)];
  }
  // Cutting the tails at three sigma loses some weight. Dividing by the sum brings the total back
  // to 1, so flat areas keep their level.
  for (float& t : taps) t /= sum;
  return taps;
}

std::vector<float> convolve_separable_reference(std::span<const float> plane, std::size_t width,
                                                std::size_t height, std::span<const float> kernel) {
  std::vector<float> out(plane.begin(), plane.end());
  // `out` already holds the input, so unusable arguments return it unchanged. The passes write
  // only the first width × height values, so anything after them survives too.
  if (width == 0 || height == 0 || kernel.empty() || plane.size() < width * height) return out;
  const auto half = static_cast<std::ptrdiff_t>(kernel.size() / 2);
  const auto clamp_to = [](std::ptrdiff_t v, std::size_t n) {
    return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(v, 0, static_cast<std::ptrdiff_t>(n) - 1));
  };
  // One pass of the kernel along x (rows) or y (columns), edges clamped.
  const auto pass = [&](const float* src, float* dst, bool along_x) {
    for (std::size_t y = 0; y < height; ++y) {
      for (std::size_t x = 0; x < width; ++x) {
        float acc = 0.0f;
        for (std::size_t k = 0; k < kernel.size(); ++k) {
          // The subtraction is done on signed values so a position left of the picture goes
          // negative instead of wrapping. With five taps, x = 0 and k = 0 give -2, which clamps to
          // column 0.
          const std::size_t sx = along_x ? clamp_to(static_cast<std::ptrdiff_t>(x + k) - half, width) : x;
          const std::size_t sy = along_x ? y : clamp_to(static_cast<std::ptrdiff_t>(y + k) - half, height);
          acc += kernel[k] * src[sy * width + sx];
        }
        dst[y * width + x] = acc;
      }
    }
  };
  std::vector<float> rows_done(width * height);
  pass(plane.data(), rows_done.data(), true);
  pass(rows_done.data(), out.data(), false);
  return out;
}

std::vector<float> convolve_separable(std::span<const float> plane, std::size_t width, std::size_t height,
                                      std::span<const float> kernel, std::size_t threads) {
  if (width == 0 || height == 0 || kernel.empty() || plane.size() < width * height) {
    return {plane.begin(), plane.end()};
  }
  std::vector<float> out(plane.size());
  // Each callback writes only the slice of `out` belonging to row y, so calls for different rows
  // never touch the same values.
  rows::convolve_rows(plane.data(), width, height, kernel, threads, [&](std::size_t y, const float* row) {
    std::copy_n(row, width, out.begin() + static_cast<std::ptrdiff_t>(y * width));
  });
  // Values beyond width × height are carried over as they are, matching the reference version.
  std::copy(plane.begin() + static_cast<std::ptrdiff_t>(width * height), plane.end(),
            out.begin() + static_cast<std::ptrdiff_t>(width * height));
  return out;
}

namespace rows {

namespace {

void horizontal_scalar(const float* row, std::size_t width, const float* kernel, std::size_t taps, float* out) {
  const Interior in = horizontal_interior(width, taps);
  for (std::size_t x = 0; x < width; ++x) {
    if (x < in.first || x >= in.end) {
      out[x] = horizontal_at_edge(row, width, kernel, taps, x);
      continue;
    }
    // At the first interior column the window starts at row[0], then slides by one per column.
    // Columns outside the interior go through the edge helper, so this loop needs no clamping.
    const float* src = row + (x - in.first);
    float acc = 0.0f;
    for (std::size_t k = 0; k < taps; ++k) acc += kernel[k] * src[k];
    out[x] = acc;
  }
}

// `window` must hold count + taps - 1 row pointers, since output row j reads window[j] to window[j
// + taps - 1]: four rows with three taps need six. Output rows are packed `width` apart.
void vertical_scalar(const float* const* window, std::size_t count, std::size_t width, const float* kernel,
                     std::size_t taps, float* out) {
  for (std::size_t j = 0; j < count; ++j) {
    for (std::size_t x = 0; x < width; ++x) {
      float acc = 0.0f;
      for (std::size_t k = 0; k < taps; ++k) acc += kernel[k] * window[j + k][x];
      out[j * width + x] = acc;
    }
  }
}

void add_to_bytes_scalar(std::uint8_t* bytes, const float* deltas, std::size_t count) {
  for (std::size_t j = 0; j < count; ++j) bytes[j] = add_to_byte(bytes[j], deltas[j]);
}

void lucy_ratio_scalar(const float* observed, const float* blurred, float* ratio, std::size_t count) {
  for (std::size_t j = 0; j < count; ++j) ratio[j] = lucy_ratio_at(observed[j], blurred[j]);
}

void lucy_update_scalar(const float* estimate, const float* correction, float* out, std::size_t count) {
  for (std::size_t j = 0; j < count; ++j) out[j] = lucy_update_at(estimate[j], correction[j]);
}

std::atomic<bool> g_force_scalar{false};

// Only the exact value "1" counts; "true" or "01" leaves the vector kernels available.
bool scalar_requested_by_environment() {
  const char* v = std::getenv("VANTEQ_SCALAR");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

}  // namespace

// The order must follow the fields of `RowKernels`. The two lucy functions share a signature, so
// swapping them would still compile.
const RowKernels& scalar_kernels() {
  static const RowKernels k{horizontal_scalar, vertical_scalar, add_to_bytes_scalar, lucy_ratio_scalar,
                            lucy_update_scalar};
  return k;
}

// The CPU check guards the unchecked accessor, because running AVX2 instructions on a processor
// without them would crash. Null tells `kernels` to use the scalar set.
const RowKernels* avx2_kernels() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported ? &avx2_kernels_unchecked() : nullptr;
}

// The environment and the CPU are consulted once, on the first call, but the force flag is read on
// each call. Clearing the flag cannot bring back AVX2 if that first choice was scalar. A reference
// obtained earlier is unaffected by later changes.
const RowKernels& kernels() {
  static const RowKernels* const chosen = scalar_requested_by_environment() ? nullptr : avx2_kernels();
  if (chosen == nullptr || g_force_scalar.load(std::memory_order_relaxed)) return scalar_kernels();
  return *chosen;
}

void force_scalar(bool on) { g_force_scalar.store(on, std::memory_order_relaxed); }

// Splits 0..rows into contiguous bands. With 100 rows, 4 threads and a minimum of 16, min(8, 6)
// gives 6 bands starting at 0, 16, 33, 50, 66 and 83. `fn` must tolerate concurrent calls on
// separate ranges when several bands run.
void for_each_band(std::size_t rows, std::size_t threads, std::size_t min_band_rows,
                   const std::function<void(std::size_t, std::size_t)>& fn) {
  if (rows == 0) return;
  threads = std::max<std::size_t>(threads, 1);
  // Twice as many bands as threads evens out threads that the system slows down.
  std::size_t band_total = threads == 1 ? 1 : std::min(threads * 2, rows / std::max<std::size_t>(min_band_rows, 1));
  // Fewer rows than the minimum make the division give 0; they still need one band.
  band_total = std::max<std::size_t>(band_total, 1);
  // Multiplying before dividing spreads the remainder over the bands, and each band ends exactly
  // where the next starts, with the last ending at `rows`.
  const auto band_start = [&](std::size_t b) { return rows * b / band_total; };
  if (band_total == 1) {
    fn(0, rows);
    return;
  }
  bands::run(band_total, threads, [&](std::size_t b) { fn(band_start(b), band_start(b + 1)); });
}

}  // namespace rows

}  // namespace vanteq_core::enhcore
