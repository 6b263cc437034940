// enhance/enhance.cpp: analysis, automatic adjustment, tone stages, the per-pixel
// luminance/gamut/saturation pass and the unsharp mask.
#include "enhance/enhance.hpp"

#include <algorithm>
#include <cmath>

#include "enhance/deblur.hpp"
#include "enhance/enhance_rows.hpp"
#include "enhance/core_rows.hpp"

namespace vanteq_core::enhance {

namespace {

using enhcore::lookup;

// Stage::make samples the curve at i / 2048 and run_stages interpolates between neighbours, so
// entry i + 1 has to exist for the last index, 2047. stages_avx2 repeats 2048 and 2047 as
// literals; change them together.
constexpr std::size_t kToneSteps = 2048;  // tone tables hold kToneSteps + 1 entries
// The weights add up to 1, so a grey keeps its own value. luma is applied to linear and to encoded
// values alike.
constexpr float kRed = 0.2126f, kGreen = 0.7152f, kBlue = 0.0722f;

float luma(float r, float g, float b) { return kRed * r + kGreen * g + kBlue * b; }

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Expects u in 0..1; both uses in tone clamp first.
float smoothstep(float u) { return u * u * (3.0f - 2.0f * u); }

// The tables every pixel needs, fetched once per picture.
struct Tables {
  const float* srgb8 = enhcore::srgb8_to_linear().data();
  std::span<const float> to_srgb = enhcore::linear_to_srgb();
  std::span<const float> to_linear = enhcore::srgb_to_linear();
};

// Pulls an out-of-gamut colour towards its luminance until it fits, then clamps.
void fit_gamut(float& r, float& g, float& b) {
  const float mn = std::min({r, g, b});
  const float mx = std::max({r, g, b});
  // Colours already in range leave untouched, so the pulls below cost nothing for ordinary pixels.
  if (!(mn < 0.0f || mx > 1.0f)) return;
  // The target is clamped too, otherwise a luminance above 1 would pull the channels to a point
  // that is itself out of range.
  const float l = clamp01(luma(r, g, b));
  if (mn < 0.0f) {
    // k solves l + (mn − l)·k = 0. With l = 0.2 and mn = −0.2 it is 1 − 0.2 / 0.4 = 0.5, which
    // brings the lowest channel to exactly 0. The 1e-9 floor keeps the division finite when l and
    // mn nearly meet.
    const float k = std::max(1.0f + mn / std::max(l - mn, 1e-9f), 0.0f);
    r = l + (r - l) * k;
    g = l + (g - l) * k;
    b = l + (b - l) * k;
  }
  // Measured again because the first pull may have moved the largest channel.
  const float m = std::max({r, g, b});
  if (m > 1.0f) {
    // The same idea at the top: l = 0.5 and m = 1.5 give k = 1 − 0.5 / 1 = 0.5, so the largest
    // channel lands on 1.
    const float k = std::max(1.0f - (m - 1.0f) / std::max(m - l, 1e-9f), 0.0f);
    r = l + (r - l) * k;
    g = l + (g - l) * k;
    b = l + (b - l) * k;
  }
  r = clamp01(r);
  g = clamp01(g);
  b = clamp01(b);
}

// Each stage works in linear light: gain, tone curve on the luminance, gamut fit, then saturation
// on encoded values. The next stage starts from the linear result of the one before. stages_avx2
// mirrors this operation by operation, so a change in the arithmetic or its order belongs in both.
std::array<float, 3> run_stages(const Pipeline& pipeline, const Tables& tb, std::uint8_t r8, std::uint8_t g8,
                                std::uint8_t b8) {
  // Without stages the bytes come back exactly, with no trip through the interpolated tables.
  if (pipeline.stages.empty()) return {static_cast<float>(r8), static_cast<float>(g8), static_cast<float>(b8)};
  float r = tb.srgb8[r8], g = tb.srgb8[g8], b = tb.srgb8[b8];
  for (const Stage& st : pipeline.stages) {
    r *= st.gain;
    g *= st.gain;
    b *= st.gain;
    if (!st.tone_table.empty()) {
      const float y = luma(r, g, b);
      const float s = lookup(tb.to_srgb, clamp01(y));
      // u runs from 0 to 2048. At s = 1 the index is held at 2047 and the fraction becomes 1,
      // which yields the last entry without reading past it.
      const float u = static_cast<float>(kToneSteps) * s;
      const std::size_t i = std::min(static_cast<std::size_t>(u), kToneSteps - 1);
      const float* t = st.tone_table.data();
      const float y2 = t[i] + (u - static_cast<float>(i)) * (t[i + 1] - t[i]);
      if (y > 1e-9f) {
        // Below the cap this equals multiplying each channel by y2 / y, so colour ratios survive.
        // The cap of 3 stops strongly lifted shadows from gaining full colour: y = 0.01, y2 = 0.05
        // and r = 0.02 give 0.05 + 0.01 · 3 = 0.08 instead of 0.10.
        const float k = std::min(y2 / y, 3.0f);
        r = y2 + (r - y) * k;
        g = y2 + (g - y) * k;
        b = y2 + (b - y) * k;
      } else {
        // Near black the ratio y2 / y is meaningless, so the pixel becomes a grey of the new
        // luminance.
        r = g = b = y2;
      }
    }
    // Must come before the table lookups below, which would cut off each channel separately and
    // shift the hue.
    fit_gamut(r, g, b);
    if (st.saturation != 0.0f) {
      float re = lookup(tb.to_srgb, r), ge = lookup(tb.to_srgb, g), be = lookup(tb.to_srgb, b);
      const float mx = std::max({re, ge, be});
      const float mn = std::min({re, ge, be});
      // Colours that are already strong receive less of a boost. At saturation 0.5 a pure red has
      // damp 0.6 and f = 1 + 0.5 · 0.4 = 1.2, while a near-grey gets almost 1.5. Reductions are
      // not damped, and −1 gives f = 0, a plain grey.
      const float damp = mx > 1e-6f ? 0.6f * std::min((mx - mn) / mx, 1.0f) : 0.0f;
      const float ys = luma(re, ge, be);
      const float f = st.saturation > 0.0f ? 1.0f + st.saturation * (1.0f - damp) : 1.0f + st.saturation;
      re = ys + (re - ys) * f;
      ge = ys + (ge - ys) * f;
      be = ys + (be - ys) * f;
      fit_gamut(re, ge, be);
      r = lookup(tb.to_linear, re);
      g = lookup(tb.to_linear, ge);
      b = lookup(tb.to_linear, be);
    }
  }
  return {255.0f * lookup(tb.to_srgb, clamp01(r)), 255.0f * lookup(tb.to_srgb, clamp01(g)),
          255.0f * lookup(tb.to_srgb, clamp01(b))};
}

// "Taken to 8 bits": add one half, clamp, truncate.
std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::min(std::max(v + 0.5f, 0.0f), 255.0f)); }

// Pixel access for the four 8-bit layouts: grey counts as R = G = B.
template <std::size_t Channels>
struct Px {
  static constexpr bool kAlpha = Channels == 2 || Channels == 4;
  static constexpr bool kColour = Channels >= 3;
  static std::uint8_t alpha(const std::uint8_t* p) { return kAlpha ? p[Channels - 1] : 255; }
  // Alpha is not written, and grey layouts take only the first channel. The one delta goes to
  // every colour channel, so sharpening moves lightness and keeps the differences between channels
  // until a byte saturates.
  static void store(std::uint8_t* p, const std::array<float, 3>& c, float delta) {
    p[0] = to_byte(c[0] + delta);
    if constexpr (kColour) {
      p[1] = to_byte(c[1] + delta);
      p[2] = to_byte(c[2] + delta);
    }
  }
};

// The stages of one row of pixels, as planar sRGB floats 0..255; eight
// pixels at a time by AVX2 when it is on, the same bits either way.
template <std::size_t C>
struct RowStages {
  // Kept between rows so that rows of equal width reuse the same memory. An instance holds one row
  // at a time and must not be shared between threads.
  std::vector<std::uint8_t> r8, g8, b8;
  std::vector<float> r, g, b;

  void run(const Pipeline& pl, const Tables& tb, const std::uint8_t* px, std::size_t width) {
    r8.resize(width);
    g8.resize(width);
    b8.resize(width);
    r.resize(width);
    g.resize(width);
    b.resize(width);
    for (std::size_t x = 0; x < width; ++x, px += C) {
      r8[x] = px[0];
      g8[x] = Px<C>::kColour ? px[1] : px[0];
      b8[x] = Px<C>::kColour ? px[2] : px[0];
    }
    // The vector path reports how many pixels it finished and the scalar loop takes over from
    // there: a width of 20 gives 16 and then 4. With no stages it reports 0 and the scalar loop
    // does the whole row.
    std::size_t done = 0;
    if (enhcore::rows::vector_enabled()) {
      done = rows::stages_avx2(pl, r8.data(), g8.data(), b8.data(), width, r.data(), g.data(), b.data());
    }
    for (std::size_t x = done; x < width; ++x) {
      const auto c = run_stages(pl, tb, r8[x], g8[x], b8[x]);
      r[x] = c[0];
      g[x] = c[1];
      b[x] = c[2];
    }
  }
  // Valid only for x below the width of the latest run.
  [[nodiscard]] std::array<float, 3> at(std::size_t x) const { return {r[x], g[x], b[x]}; }
};

template <std::size_t C>
void tone_pass(std::span<std::uint8_t> px, std::size_t width, std::size_t height, const Pipeline& pl,
               std::size_t threads) {
  // Shared by the bands, which only read it; the row buffers are created per band instead.
  const Tables tb;
  enhcore::rows::for_each_band(height, threads, 16, [&](std::size_t y0, std::size_t y1) {
    RowStages<C> stages;
    for (std::size_t y = y0; y < y1; ++y) {
      std::uint8_t* p = px.data() + y * width * C;
      stages.run(pl, tb, p, width);
      for (std::size_t x = 0; x < width; ++x, p += C) {
        // The row was computed in full beforehand, so invisible pixels are merely skipped when
        // storing.
        if (Px<C>::alpha(p) != 0) Px<C>::store(p, stages.at(x), 0.0f);
      }
    }
  });
}

// Works in two passes: the first fills a luminance plane, the second blurs it row by row and adds
// the limited difference to the pixels. The stages run again in the second pass, which avoids
// keeping three colour planes.
template <std::size_t C>
void unsharp_pass(std::span<std::uint8_t> px, std::size_t width, std::size_t height, const Pipeline& pl,
                  const enhcore::SharpenParams& sp, std::size_t threads) {
  // Non-finite values need their own branch because clamping does not remove a NaN. The amount has
  // only an upper limit here, as process lets in only finite amounts above 0.
  const float radius = std::isfinite(sp.radius) ? std::clamp(sp.radius, 0.3f, 3.0f) : 1.0f;
  const float threshold = std::isfinite(sp.threshold) ? std::clamp(sp.threshold, 0.0f, 255.0f) : 0.0f;
  const float amount = std::min(sp.amount, 4.0f);
  const std::vector<float> kernel = enhcore::gaussian_kernel(radius);
  const std::size_t n = width * height;
  bool transparent = false;
  if constexpr (Px<C>::kAlpha) {
    // Stops at the first see-through pixel. An opaque picture with an alpha channel thus avoids
    // the weight planes.
    for (std::size_t i = 0; i < n && !transparent; ++i) transparent = px[i * C + C - 1] < 255;
  }
  const Tables tb;

  // First pass: luminance after the stages, weighted by alpha when some pixel
  // is see-through so that transparent surroundings do not darken edges.
  std::vector<float> lum(n);
  std::vector<float> weight(transparent ? n : 0);
  // Without stages and transparency both passes reduce to straight float
  // arithmetic on whole rows, which the compiler vectorises; the values are
  // the same as the general path's (same expressions, same order).
  const bool plain = pl.stages.empty() && !transparent;
  enhcore::rows::for_each_band(height, threads, 16, [&](std::size_t y0, std::size_t y1) {
    if (plain) {
      for (std::size_t i = y0 * width; i < y1 * width; ++i) {
        const std::uint8_t* p = px.data() + i * C;
        lum[i] = Px<C>::kColour ? luma(p[0], p[1], p[2]) : luma(p[0], p[0], p[0]);
      }
      return;
    }
    RowStages<C> stages;
    for (std::size_t row = y0; row < y1; ++row) {
      stages.run(pl, tb, px.data() + row * width * C, width);
      for (std::size_t x = 0; x < width; ++x) {
        const std::size_t i = row * width + x;
        const std::uint8_t a = Px<C>::alpha(px.data() + i * C);
        if (a == 0) {
          lum[i] = 0.0f;
          if (transparent) weight[i] = 0.0f;
          continue;
        }
        const auto c = stages.at(x);
        const float y = luma(c[0], c[1], c[2]);
        if (transparent) {
          const float alpha = static_cast<float>(a) / 255.0f;
          // Storing luminance times alpha lets the second pass divide by the blurred alpha. A flat
          // 200 with half the kernel over invisible pixels blurs to 100 with weight 0.5, and 100 /
          // 0.5 restores 200, so no false edge appears.
          lum[i] = alpha * y;
          weight[i] = alpha;
        } else {
          lum[i] = y;
        }
      }
    }
  });
  std::vector<float> blurred_weight;
  if (transparent) {
    blurred_weight.resize(n);
    enhcore::rows::convolve_rows(weight.data(), width, height, kernel, threads, [&](std::size_t y, const float* row) {
      std::copy_n(row, width, blurred_weight.begin() + static_cast<std::ptrdiff_t>(y * width));
    });
    weight = {};
  }

  // Second pass, fused with the blur of the luminance: each finished row of
  // the blur sharpens the same row of pixels (a row's pixels are read only
  // by its own step, so writing them here is safe).
  const auto soft_limit = [&](float d) {
    // d − t above t, d + t below −t, 0 between: written without branches.
    const float dt = d - std::min(std::max(d, -threshold), threshold);
    // The result approaches but never reaches 80 · amount, which limits halos at hard edges. With
    // threshold 4, a difference of 3 gives 0 and one of 84 gives dt = 80, hence 40 · amount.
    return amount * 80.0f * dt / (std::fabs(dt) + 80.0f);
  };
  enhcore::rows::convolve_rows(lum.data(), width, height, kernel, threads, [&](std::size_t y, const float* row) {
    std::uint8_t* p = px.data() + y * width * C;
    if (plain) {
      // Reused by later rows on the same thread; each row overwrites them after the resize.
      thread_local std::vector<float> deltas, per_byte;
      deltas.resize(width);
      per_byte.resize(width * C);
      const float* y_row = lum.data() + y * width;
      // With no stages the plane already holds this row's own luminance and the bytes are the base
      // values, so the deltas can be added to them directly.
      for (std::size_t x = 0; x < width; ++x) deltas[x] = soft_limit(y_row[x] - row[x]);
      enhcore::rows::spread_deltas(deltas.data(), width, C, per_byte.data());
      enhcore::rows::kernels().add_to_bytes(p, per_byte.data(), width * C);
      return;
    }
    thread_local RowStages<C> stages;
    // The luminance plane cannot supply the colours, so they are computed again from the row's
    // still unmodified bytes.
    stages.run(pl, tb, p, width);
    for (std::size_t x = 0; x < width; ++x, p += C) {
      if (Px<C>::alpha(p) == 0) continue;
      float blurred = row[x];
      if (transparent) {
        const float w = blurred_weight[y * width + x];
        // A tiny weight would magnify rounding noise in the division, so such a pixel is compared
        // with 0 instead.
        blurred = w > 1e-4f ? blurred / w : 0.0f;
      }
      const auto c = stages.at(x);
      Px<C>::store(p, c, soft_limit(luma(c[0], c[1], c[2]) - blurred));
    }
  });
}

}  // namespace

// Samples a regular grid into a 256-bin luminance histogram weighted by alpha, then derives the
// figures from the bins. A buffer larger than needed is accepted here, whereas process insists on
// the exact size.
Stats analyze(std::span<const std::uint8_t> pixels, std::size_t width, std::size_t height, Layout layout) {
  const std::size_t ch = enhcore::rows::channels_of(layout);
  if (ch == 0 || width == 0 || height == 0 || pixels.size() < width * height * ch) return {};
  // The same stride is used in both directions. For 4000 × 3000 the root of 12,000,000 / 262,144
  // is about 6.8, so the step is 7 and 572 × 429 = 245,388 samples are read.
  const auto step = static_cast<std::size_t>(
      std::max(1.0, std::ceil(std::sqrt(static_cast<double>(width * height) / 262144.0))));
  const bool has_alpha = ch == 2 || ch == 4;
  std::array<double, 256> hist{};
  double total = 0.0, sat_sum = 0.0, sat_weight = 0.0;
  for (std::size_t y = 0; y < height; y += step) {
    for (std::size_t x = 0; x < width; x += step) {
      const std::uint8_t* p = pixels.data() + (y * width + x) * ch;
      const std::uint8_t a = has_alpha ? p[ch - 1] : 255;
      if (a == 0) continue;
      const float weight = has_alpha ? static_cast<float>(a) / 255.0f : 1.0f;
      const float r = p[0], g = ch >= 3 ? p[1] : p[0], b = ch >= 3 ? p[2] : p[0];
      const float l = luma(r, g, b);
      // Rounds to the nearest bin; the cap keeps a white pixel inside the last one.
      const auto bin = static_cast<std::size_t>(std::min(l + 0.5f, 255.0f));
      hist[bin] += weight;
      total += weight;
      // Very dark and very bright samples are left out of the saturation mean but still count in
      // the histogram.
      if (l >= 20.0f && l < 235.0f) {
        sat_sum += static_cast<double>(weight * (std::max({r, g, b}) - std::min({r, g, b})) / 255.0f);
        sat_weight += weight;
      }
    }
  }
  // Reached when each sample was invisible; the divisions below need a positive total.
  if (!(total > 0.0)) return {};
  double mean = 0.0;
  for (std::size_t i = 0; i < 256; ++i) mean += static_cast<double>(i) * hist[i];
  mean /= total;
  double variance = 0.0;
  for (std::size_t i = 0; i < 256; ++i) {
    const double d = static_cast<double>(i) - mean;
    variance += hist[i] * d * d;
  }
  variance /= total;
  // Returns the first bin at which the running weight reaches the share p, scaled to 0..1.
  const auto percentile = [&](double p) {
    double running = 0.0;
    for (std::size_t i = 0; i < 256; ++i) {
      running += hist[i];
      if (running >= p * total) return static_cast<float>(i) / 255.0f;
    }
    return 1.0f;
  };
  const auto share = [&](std::size_t from, std::size_t to) {
    double s = 0.0;
    for (std::size_t i = from; i <= to; ++i) s += hist[i];
    return static_cast<float>(s / total);
  };
  Stats st;
  st.weight = static_cast<float>(total);
  st.low = percentile(0.005);
  st.high = percentile(0.995);
  st.median = percentile(0.5);
  st.deviation = static_cast<float>(std::sqrt(variance) / 255.0);
  st.bright_share = share(240, 255);
  st.clipped_share = share(247, 255);
  st.dark_share = share(0, 30);
  st.saturation = sat_weight > 0.0 ? static_cast<float>(sat_sum / sat_weight) : 0.0f;
  return st;
}

// Derives each correction at full strength and then scales it by k. Statistics that are all zero,
// as analyze returns for unusable input, fail the weight test and give neutral parameters.
ToneParams auto_adjust(const Stats& st, float strength) {
  if (!std::isfinite(strength)) return {};
  const float k = std::clamp(strength, 0.0f, 1.0f);
  if (k <= 0.0f || st.weight < 16.0f) return {};
  using enhcore::srgb_decode;
  using enhcore::srgb_encode;
  // Mostly bright pictures get no exposure, brightness or highlight change; mostly dark ones with
  // some light areas get no exposure, brightness or shadow change.
  const bool high_key = st.bright_share >= 0.3f;
  const bool low_key = st.high >= 0.55f && st.dark_share >= 0.55f;

  // Exposure lifts the 99.5 % point to 0.8 (0.6038274 = lin(0.8)), never darkens.
  float ev = 0.0f;
  if (!high_key && !low_key && st.high < 0.8f) {
    // A 99.5 % point of 0.6 decodes to about 0.319, giving log2(0.604 / 0.319) ≈ 0.92 stops. The
    // 0.02 floor keeps the division finite for a black picture.
    ev = std::clamp(std::log2(0.6038274f / srgb_decode(std::max(st.high, 0.02f))), 0.0f, 1.2f);
  }
  const float gain = std::exp2(ev);
  // Predicts where the percentiles land after the gain, since run_stages applies the gain before
  // the curve. This saves a second analysis.
  const auto shifted = [&](float v) { return srgb_encode(std::min(srgb_decode(v) * gain, 1.0f)); };
  const float low = shifted(st.low), high = shifted(st.high), median = shifted(st.median);

  const float black = low > 0.01f ? std::min(low, 0.1f) : 0.0f;
  float white = std::max(high, 0.8f);
  if (high_key || white > 1.0f) white = 1.0f;
  if (white >= 0.985f) white = 1.0f;
  const float range = std::max(white - black, 0.5f);
  // The median's position once black and white are stretched: black 0.1, white 0.9 and median 0.42
  // give 0.4. The limits keep log(m) finite and away from zero for the divisions below.
  const float m = std::clamp((median - black) / range, 0.02f, 0.98f);

  float brightness = 0.0f;
  const bool wants_brightness = !high_key && (m > 0.75f ? st.bright_share < 0.15f && !low_key : !low_key);
  if (wants_brightness) {
    float gamma_used = 1.0f;
    if (m < 0.42f) {
      // t fades the correction in between 0.42 and 0.30, avoiding a jump at the limit. gamma is
      // the exponent that takes m to 0.46: for m = 0.36 it is about 0.76, t is 0.5, and gamma_used
      // becomes 0.88.
      const float t = std::clamp((0.42f - m) / 0.12f, 0.0f, 1.0f);
      const float gamma = std::clamp(std::log(0.46f) / std::log(m), 0.66f, 1.0f);
      gamma_used = 1.0f + t * (gamma - 1.0f);
    } else if (m > 0.62f) {
      const float t = std::clamp((m - 0.62f) / 0.12f, 0.0f, 1.0f);
      const float gamma = std::clamp(std::log(0.58f) / std::log(m), 1.0f, 1.45f);
      gamma_used = 1.0f + t * (gamma - 1.0f);
    }
    // The inverse of the exponent 2^(−0.6 · brightness) in tone; the two factors must stay equal.
    // A gamma of 0.88 becomes a brightness of about 0.31 at k = 1.
    brightness = k * std::log2(gamma_used) / -0.6f;
  }

  // Stretching the levels widens the spread by 1 / range, so the deviation is judged as it will be
  // afterwards.
  const float d = st.deviation / range;
  const float contrast = d < 0.2f ? k * 0.3f * (0.2f - d) / 0.2f : 0.0f;

  float highlights = 0.0f;
  if (!high_key && st.clipped_share > 0.02f) {
    highlights = -0.35f * k * std::clamp((st.clipped_share - 0.02f) / 0.15f, 0.0f, 1.0f);
  }
  float shadows = 0.0f;
  if (!low_key && st.dark_share > 0.05f) {
    shadows = 0.35f * k * std::clamp(4.0f * (st.dark_share - 0.05f), 0.0f, 1.0f);
  }
  const float s = st.saturation;
  // Almost grey pictures are left alone, so faint tints are not amplified. The boost shrinks to 0
  // as s nears 0.16; s = 0.08 gives 0.09 · k.
  const float saturation = s > 0.015f && s < 0.16f ? k * 0.18f * (0.16f - s) / 0.16f : 0.0f;

  ToneParams t;
  t.exposure = k * ev;
  t.shadows = shadows;
  t.highlights = highlights;
  t.brightness = brightness;
  t.contrast = contrast;
  t.saturation = saturation;
  t.black = k * black;
  // Moves from the neutral white 1 towards the measured one: white 0.9 at k = 0.5 gives 0.95.
  t.white = 1.0f - k * (1.0f - white);
  return t.clamped();
}

float tone(const ToneParams& t, float x) {
  // White must differ from black. The clamp matters beyond range, because the powers below would
  // turn a negative base into NaN.
  if (t.black != 0.0f || t.white != 1.0f) x = clamp01((x - t.black) / (t.white - t.black));
  if (t.shadows != 0.0f) {
    // Full weight at black, fading to none at 0.6. With shadows = 1, x = 0.2 has w ≈ 0.74 and
    // rises to about 0.31.
    const float w = smoothstep(clamp01(1.0f - x / 0.6f));
    const float p = t.shadows > 0.0f ? 1.0f + 0.9f * t.shadows : 1.0f / (1.0f - 0.9f * t.shadows);
    x = x + w * ((1.0f - std::pow(1.0f - x, p)) - x);
  }
  if (t.highlights != 0.0f) {
    const float w = smoothstep(clamp01((x - 0.4f) / 0.6f));
    // Raising bends the curve and leaves 1 in place, while lowering scales the value, so at −1
    // white itself drops to 0.6.
    const float target =
        t.highlights > 0.0f ? std::pow(x, 1.0f / (1.0f + 0.9f * t.highlights)) : x * (1.0f + 0.4f * t.highlights);
    x = x + w * (target - x);
  }
  if (t.brightness != 0.0f) x = std::pow(x, std::exp2(-0.6f * t.brightness));
  if (t.contrast > 0.0f) {
    // Blends towards an S-curve that keeps 0, 0.5 and 1 fixed. The negative branch flattens around
    // 0.5 instead: at −1, 0 becomes 0.3 and 1 becomes 0.7.
    x = x + t.contrast * (x * x * (3.0f - 2.0f * x) - x);
  } else if (t.contrast < 0.0f) {
    x = (x - 0.5f) * (1.0f + 0.6f * t.contrast) + 0.5f;
  }
  return clamp01(x);
}

Stage Stage::make(const ToneParams& t) {
  Stage st;
  // Exposure counts although tone ignores it: the table then brings a luminance lifted above 1
  // back to 1 and scales the colour with it. Saturation alone leaves the table empty.
  const bool neutral_curve = t.exposure == 0.0f && t.shadows == 0.0f && t.highlights == 0.0f &&
                             t.brightness == 0.0f && t.contrast == 0.0f && t.black == 0.0f && t.white == 1.0f;
  if (!neutral_curve) {
    st.tone_table.resize(kToneSteps + 1);
    for (std::size_t i = 0; i <= kToneSteps; ++i) {
      st.tone_table[i] = enhcore::srgb_decode(tone(t, static_cast<float>(i) / static_cast<float>(kToneSteps)));
    }
  }
  st.gain = std::exp2(t.exposure);
  st.saturation = t.saturation;
  return st;
}

std::array<float, 3> apply_stages(const Pipeline& pipeline, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return run_stages(pipeline, Tables{}, r, g, b);
}

void process(std::span<std::uint8_t> pixels, std::size_t width, std::size_t height, Layout layout,
             const Params& params, RunOptions run) {
  const std::size_t ch = enhcore::rows::channels_of(layout);
  if (ch == 0 || width == 0 || height == 0 || pixels.size() != width * height * ch) return;
  if (params.is_noop()) return;
  const std::size_t threads = std::max<std::size_t>(run.threads, 1);

  // Runs first so that the analysis and all later steps see the deblurred pixels.
  if (params.deblur && params.deblur->strength > 0.0f) {
    deblur::apply(pixels, width, height, layout, *params.deblur, threads);
  }
  Pipeline pipeline;
  if (params.automatic && *params.automatic > 0.0f) {
    const ToneParams corrections = auto_adjust(analyze(pixels, width, height, layout), *params.automatic);
    if (!corrections.is_neutral()) pipeline.stages.push_back(Stage::make(corrections));
  }
  // Added after the automatic stage, so the user's settings act on the corrected picture.
  const ToneParams manual = params.tone.clamped();
  if (!manual.is_neutral()) pipeline.stages.push_back(Stage::make(manual));

  const bool sharpen = params.sharpen && params.sharpen->amount > 0.0f && std::isfinite(params.sharpen->amount);
  // Turns the run-time channel count into a template argument. unsharp_pass runs the stages
  // itself, so tone_pass must not run as well or they would be applied twice.
  const auto dispatch = [&]<std::size_t C>() {
    if (sharpen) {
      unsharp_pass<C>(pixels, width, height, pipeline, *params.sharpen, threads);
    } else if (!pipeline.stages.empty()) {
      tone_pass<C>(pixels, width, height, pipeline, threads);
    }
  };
  switch (ch) {
    case 1: dispatch.template operator()<1>(); break;
    case 2: dispatch.template operator()<2>(); break;
    case 3: dispatch.template operator()<3>(); break;
    default: dispatch.template operator()<4>(); break;
  }
}

Picture apply(Picture picture, const EnhanceOptions& options, RunOptions run) {
  // Returns before the conversion below, so an inactive step keeps a deep picture at its depth.
  if (!options.is_active()) return picture;
  const Params params = Params::from_options(options.sanitized());
  switch (picture.layout) {
    case Layout::L8: case Layout::La8: case Layout::Rgb8: case Layout::Rgba8: break;
    case Layout::La16: case Layout::Rgba16: case Layout::Rgba32F:
      picture = pixels::convert(picture, Layout::Rgba8);
      break;
    case Layout::L16: case Layout::Rgb16: case Layout::Rgb32F:
      picture = pixels::convert(picture, Layout::Rgb8);
      break;
  }
  process(picture.data, picture.width, picture.height, picture.layout, params, run);
  return picture;
}

}  // namespace vanteq_core::enhance
