// enhance/deblur.cpp: blur estimation from edge widths and Richardson–Lucy restoration.
#include "enhance/deblur.hpp"

#include <algorithm>
#include <cmath>

#include "enhance/core_rows.hpp"

namespace vanteq_core::deblur {

namespace {

// Sharpens a soft picture in place by working on its luminance. apply builds a 0..1 luminance
// plane, takes the blur width from the parameters or has analyze measure it, passes the plane to
// restore, and adds the scaled difference back to the colour bytes. analyze pools samples from
// edge_widths along rows and columns, while restore alternates blurring and correcting, then
// limits the result with neighbourhood_range, which extreme_filter uses as well. Parallel steps
// split the picture into row bands that write only their own rows, and a step finishes before the
// next one reads its output.
constexpr float kSqrtTwoPi = 2.5066f;
constexpr std::size_t kLinesPerDirection = 220;
// Limits the walk on either side of a gradient peak, so a long soft ramp costs at most 48 steps.
constexpr std::size_t kMaxWalk = 24;

// The finite test comes first because std::clamp would let NaN through. Infinity also ends up as
// 0.3, the weakest blur, not 4.
float clamp_sigma(float sigma) { return std::isfinite(sigma) ? std::clamp(sigma, 0.3f, 4.0f) : 0.3f; }

// Horizontal then vertical minimum and maximum over a square of radius r,
// band by band: emit(y, lo_row, hi_row) gets each finished row.
template <class Emit>
void neighbourhood_range(const float* plane, std::size_t width, std::size_t height, std::size_t radius,
                         std::size_t threads, Emit&& emit) {
  enhcore::rows::for_each_band(height, threads, enhcore::rows::kMinBandRows, [&](std::size_t y0, std::size_t y1) {
    // A slider row is twice the picture width: minima in the first half, maxima in the second. One
    // slide down the band thus yields both, and working per axis costs about 2(2r + 1) steps a
    // pixel instead of (2r + 1)².
    enhcore::rows::slide_rows(
        height, radius, radius, 2 * width, y0, y1,
        [&](std::size_t r, float* dst) {
          const float* src = plane + r * width;
          for (std::size_t x = 0; x < width; ++x) {
            // The span is cut at the row's ends, and the test keeps the unsigned subtraction from
            // wrapping: x = 1 with radius 3 looks at columns 0 to 4.
            const std::size_t from = x >= radius ? x - radius : 0;
            const std::size_t to = std::min(x + radius, width - 1);
            float lo = src[from], hi = src[from];
            for (std::size_t i = from + 1; i <= to; ++i) {
              lo = std::min(lo, src[i]);
              hi = std::max(hi, src[i]);
            }
            dst[x] = lo;
            dst[width + x] = hi;
          }
        },
        [&](const float* const* window, std::size_t count, float* out_rows) {
          const std::size_t taps = 2 * radius + 1;
          for (std::size_t j = 0; j < count; ++j) {
            float* out = out_rows + j * 2 * width;
            // Starting from the first window row needs no artificial extreme value and also covers
            // radius 0, where the loop below does nothing. Edge rows repeated by the slider do not
            // alter a minimum or maximum.
            std::copy_n(window[j], 2 * width, out);
            for (std::size_t k = 1; k < taps; ++k) {
              const float* w = window[j + k];
              for (std::size_t x = 0; x < width; ++x) out[x] = std::min(out[x], w[x]);
              for (std::size_t x = width; x < 2 * width; ++x) out[x] = std::max(out[x], w[x]);
            }
          }
        },
        [&](std::size_t y, const float* out) { emit(y, out, out + width); });
  });
}

}  // namespace

int iterations(float sigma) {
  const float s = clamp_sigma(sigma);
  // Sigma 0.3 gives 7.2, rounded to 7 and raised to 8; sigma 2 gives 14 and sigma 4 gives 22, so
  // the upper limit is not reached.
  return std::clamp(static_cast<int>(std::round(4.0f * s + 6.0f)), 8, 24);
}

void edge_widths(std::span<const float> plane, std::size_t width, std::size_t height, Direction direction,
                 std::vector<float>& samples) {
  if (width == 0 || height == 0 || plane.size() < width * height) return;
  const bool rows = direction == Direction::Rows;
  const std::size_t lines = rows ? height : width;
  const std::size_t n = rows ? width : height;
  if (n < 7) return;
  // The division rounds down, so the line count is approximate: 1000 lines give step 4 and 250
  // lines read, while 439 lines give step 1 and are all read.
  const std::size_t step = std::max<std::size_t>(1, lines / kLinesPerDirection);
  std::vector<float> v(n), g(n);
  for (std::size_t line = step / 2; line < lines; line += step) {
    for (std::size_t i = 0; i < n; ++i) v[i] = rows ? plane[line * width + i] : plane[i * width + line];
    g[0] = g[n - 1] = 0.0f;
    for (std::size_t i = 1; i + 1 < n; ++i) g[i] = 0.5f * (v[i + 1] - v[i - 1]);
    for (std::size_t p = 3; p + 4 <= n; ++p) {
      const float peak = std::fabs(g[p]);
      // Skips faint gradients and points that are not local peaks. The comparisons are strict, so
      // two equal neighbouring peaks both pass and the edge yields two samples.
      if (peak < 0.03f || peak < std::fabs(g[p - 1]) || peak < std::fabs(g[p + 1])) continue;
      const float sign = g[p] > 0.0f ? 1.0f : -1.0f;
      // The walks end once the gradient drops to 12 % of the peak. Multiplying by the sign makes
      // falling edges behave like rising ones and also stops at a gradient of the opposite
      // direction.
      const float stop = 0.12f * peak;
      float total = peak;
      // Index 0 is excluded, which also ends the loop before the unsigned index could wrap.
      for (std::size_t i = p - 1, taken = 0; i >= 1 && taken < kMaxWalk; --i, ++taken) {
        if (sign * g[i] <= stop) break;
        total += std::fabs(g[i]);
      }
      for (std::size_t i = p + 1, taken = 0; i + 2 <= n && taken < kMaxWalk; ++i, ++taken) {
        if (sign * g[i] <= stop) break;
        total += std::fabs(g[i]);
      }
      // A Gaussian edge of height H has total ≈ H and peak ≈ H / (σ √(2π)).
      if (total > 0.08f) samples.push_back(total / peak / kSqrtTwoPi);
    }
  }
}

float analyze(std::span<const float> plane, std::size_t width, std::size_t height) {
  if (width < 16 || height < 16 || plane.size() < width * height) return 0.0f;
  std::vector<float> samples;
  edge_widths(plane, width, height, Direction::Rows, samples);
  edge_widths(plane, width, height, Direction::Columns, samples);
  if (samples.size() < 25) return 0.0f;
  // The lower quartile: the sharpest edges tell the blur, wider ones are soft objects.
  const auto quartile = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 4);
  // Puts just the quartile element in its sorted place, which is cheaper than a full sort: with 25
  // samples that is index 6, the seventh smallest.
  std::nth_element(samples.begin(), quartile, samples.end());
  const float e = *quartile;
  // Removes the width a perfectly sharp edge has on the pixel grid.
  const float sigma = std::sqrt(std::max(e * e - 0.25f, 0.0f));
  // A quartile of 1.5 gives √2 ≈ 1.41; one of 0.7 gives √0.24 ≈ 0.49 and counts as no blur.
  return sigma < 0.6f ? 0.0f : std::min(sigma, 4.0f);
}

std::vector<float> extreme_filter(std::span<const float> plane, std::size_t width, std::size_t height,
                                  std::size_t radius, Extreme which) {
  std::vector<float> out(plane.begin(), plane.end());
  if (width == 0 || height == 0 || plane.size() < width * height) return out;
  neighbourhood_range(plane.data(), width, height, radius, 1, [&](std::size_t y, const float* lo, const float* hi) {
    std::copy_n(which == Extreme::Minimum ? lo : hi, width, out.begin() + static_cast<std::ptrdiff_t>(y * width));
  });
  return out;
}

std::vector<float> restore(std::span<const float> observed, std::size_t width, std::size_t height, float sigma,
                           std::size_t threads) {
  const std::size_t n = width * height;
  // A plane that does not fit the size comes back as an unchanged copy, so callers get no error
  // signal.
  if (width == 0 || height == 0 || observed.size() < n) return {observed.begin(), observed.end()};
  const float s = clamp_sigma(sigma);
  const std::vector<float> kernel = enhcore::gaussian_kernel(s);
  const int rounds = iterations(s);
  const float* y_plane = observed.data();
  const auto& rk = enhcore::rows::kernels();

  std::vector<float> estimate(n);
  for (std::size_t i = 0; i < n; ++i) estimate[i] = std::clamp(y_plane[i], 0.0f, 1.0f);
  std::vector<float> next(n);
  // One round per pass over the plane: each band blurs the estimate, turns
  // the rows into ratios as they come and feeds them straight into the
  // second blur, so no ratio plane is stored. The new estimate goes to a
  // second plane because neighbouring bands still read the old one.
  for (int round = 0; round < rounds; ++round) {
    // Must be taken anew in every round, because the swap at the end changes which buffer holds
    // the current estimate.
    const float* old_estimate = estimate.data();
    enhcore::rows::for_each_band(height, threads, enhcore::rows::kMinBandRows, [&](std::size_t y0, std::size_t y1) {
      const std::size_t half = kernel.size() / 2;
      // The second blur of rows y0 to y1 − 1 also needs ratio rows above and below the band. With
      // 7 taps, rows 48 to 95 need ratios for 45 to 98, so the first slider covers that range, cut
      // at the picture's edges. Its start must equal the first row the second slider asks for,
      // since a slider only moves forward.
      const std::size_t first_ratio_row = y0 >= half ? y0 - half : 0;
      const std::size_t last_ratio_row = std::min(y1 + kernel.size() - 1 - half, height);
      auto blurred = enhcore::rows::blur_slider(width, height, kernel, first_ratio_row, last_ratio_row,
                                                [&](std::size_t r) { return old_estimate + r * width; });
      // One row is enough: the horizontal pass consumes the ratios before the next row is
      // requested.
      std::vector<float> ratio_row(width);
      auto correction = enhcore::rows::blur_slider(width, height, kernel, y0, y1, [&](std::size_t r) {
        rk.lucy_ratio(y_plane + r * width, blurred.next(r), ratio_row.data(), width);
        return static_cast<const float*>(ratio_row.data());
      });
      for (std::size_t y = y0; y < y1; ++y) {
        rk.lucy_update(old_estimate + y * width, correction.next(y), next.data() + y * width, width);
      }
    });
    estimate.swap(next);
  }
  next = {};

  // Ringing limit: no value leaves its neighbourhood's range by more than 15 % of it.
  const auto radius = static_cast<std::size_t>(std::min(std::ceil(s) + 1.0f, 8.0f));
  // The range comes from the observed plane, not the estimate, so overshoot cannot widen its own
  // limit. Sigma 1.2 gives radius 3.
  neighbourhood_range(y_plane, width, height, radius, threads, [&](std::size_t y, const float* lo, const float* hi) {
    float* e = estimate.data() + y * width;
    for (std::size_t x = 0; x < width; ++x) {
      const float margin = 0.15f * (hi[x] - lo[x]);
      // With a range of 0.2 to 0.6 the margin is 0.06, so values are kept within 0.14 to 0.66. In
      // a flat area the margin is 0 and the observed value returns.
      e[x] = std::min(std::max(e[x], std::max(lo[x] - margin, 0.0f)), std::min(hi[x] + margin, 1.0f));
    }
  });
  return estimate;
}

void apply(std::span<std::uint8_t> pixels, std::size_t width, std::size_t height, Layout layout,
           const enhcore::DeblurParams& params, std::size_t threads) {
  const float strength = std::isfinite(params.strength) ? std::clamp(params.strength, 0.0f, 1.0f) : 0.0f;
  const std::size_t ch = enhcore::rows::channels_of(layout);
  if (ch == 0 || width < 8 || height < 8 || pixels.size() != width * height * ch || strength <= 0.0f) return;
  const std::size_t n = width * height;
  const bool colour = ch >= 3;
  const bool has_alpha = ch == 2 || ch == 4;

  std::vector<float> lum(n);
  enhcore::rows::for_each_band(height, threads, 16, [&](std::size_t y0, std::size_t y1) {
    for (std::size_t i = y0 * width; i < y1 * width; ++i) {
      const std::uint8_t* p = pixels.data() + i * ch;
      // Grey layouts use their one value for all three terms; the weights add up to 1, so a grey
      // byte of 128 becomes 128 / 255.
      const float r = p[0], g = colour ? p[1] : p[0], b = colour ? p[2] : p[0];
      lum[i] = (0.2126f * r + 0.7152f * g + 0.0722f * b) / 255.0f;
    }
  });

  float sigma = 0.0f;
  // A manual sigma that is not finite falls through to the measurement instead of cancelling the
  // work.
  if (!params.mode.automatic && std::isfinite(params.mode.sigma)) {
    sigma = std::clamp(params.mode.sigma, 0.3f, 4.0f);
  } else {
    sigma = analyze(lum, width, height);
    // analyze returns either 0 or at least 0.6, so this catches exactly the case of no measurable
    // blur.
    if (sigma < 0.3f) return;
  }
  const std::vector<float> restored = restore(lum, width, height, sigma, threads);

  // The same luminance change goes to every colour channel; a delta of 0
  // leaves transparent pixels and alpha bytes as they are.
  const float scale = strength * 255.0f;
  const auto& kernels = enhcore::rows::kernels();
  enhcore::rows::for_each_band(height, threads, 16, [&](std::size_t y0, std::size_t y1) {
    // The buffers belong to the band, since bands running at the same time would overwrite shared
    // ones.
    std::vector<float> deltas(width), per_byte(width * ch);
    for (std::size_t y = y0; y < y1; ++y) {
      std::uint8_t* row = pixels.data() + y * width * ch;
      for (std::size_t x = 0; x < width; ++x) {
        const std::size_t i = y * width + x;
        const bool clear = has_alpha && row[x * ch + ch - 1] == 0;
        // With strength 0.5, a luminance rise of 0.04 gives 0.5 × 255 × 0.04 = 5.1, which takes a
        // byte of 100 to 105. Equal steps in all channels keep their differences unless one is
        // clamped.
        deltas[x] = clear ? 0.0f : scale * (restored[i] - lum[i]);
      }
      enhcore::rows::spread_deltas(deltas.data(), width, ch, per_byte.data());
      kernels.add_to_bytes(row, per_byte.data(), width * ch);
    }
  });
}

}  // namespace vanteq_core::deblur
