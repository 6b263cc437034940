/*
 * Checks blur measurement and Richardson-Lucy restoration on striped planes whose blur is known in
 * advance. analyze(), extreme_filter() and restore() work on float planes from stripes(), while
 * apply() changes picture bytes in place, made from the same planes by grey_bytes(). The blur is
 * either given through fixed() or found in the picture through measured(). Restoration is compared
 * with a plain version written out in the test, using scalar and vector kernels, and the shared
 * switch between them is reset afterwards.
 */
#include "enhance/deblur.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "enhance/core_rows.hpp"

using namespace vanteq_core;
using enhcore::DeblurMode;
using enhcore::DeblurParams;

namespace {

// Vertical stripes `period` px wide, blurred by a Gaussian of `sigma` (0:
// sharp) and taken to 8-bit levels.
std::vector<float> stripes(std::size_t w, std::size_t h, float sigma, std::size_t period = 32) {
  std::vector<float> p(w * h);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) p[y * w + x] = (x / period) % 2 ? 0.8f : 0.2f;
  }
  if (sigma > 0) p = enhcore::convolve_separable_reference(p, w, h, enhcore::gaussian_kernel(sigma));
  // Rounding to whole levels brings in the small steps an 8-bit picture has, so the measurement is
  // not tested on ideally smooth slopes.
  for (float& v : p) v = std::round(v * 255.0f) / 255.0f;
  return p;
}

std::vector<std::uint8_t> grey_bytes(const std::vector<float>& plane) {
  std::vector<std::uint8_t> out(plane.size());
  // Rounds rather than truncates: a level divided by 255 and multiplied back can end just below
  // the whole number, and a plain cast would lose one level.
  for (std::size_t i = 0; i < plane.size(); ++i) out[i] = static_cast<std::uint8_t>(std::lround(plane[i] * 255.0f));
  return out;
}

DeblurParams fixed(float sigma, float strength = 1.0f) { return {DeblurMode::fixed(sigma), strength}; }
DeblurParams measured(float strength = 1.0f) { return {DeblurMode::measured(), strength}; }

}  // namespace

TEST(Deblur, EstimatesBlurredStepsWithinTenPercent) {
  for (float sigma : {1.0f, 2.0f, 3.0f}) {
    SCOPED_TRACE(sigma);
    // The true sigma is the one the stripes were blurred with; for 2.0 an estimate between 1.8 and
    // 2.2 passes.
    const float estimate = deblur::analyze(stripes(256, 256, sigma), 256, 256);
    EXPECT_NEAR(estimate, sigma, 0.1f * sigma);
  }
}

TEST(Deblur, HardStepsSitJustAboveTheLimit) {
  // Luminance 0 next to 1: two samples of 1 / (0.5 × 2.5066) per edge.
  std::vector<float> p(64 * 64);
  // Bars eight pixels wide: i % 64 is the column, and dividing it by 8 gives the bar, whose parity
  // picks black or white.
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = (i % 64) / 8 % 2 ? 1.0f : 0.0f;
  EXPECT_NEAR(deblur::analyze(p, 64, 64), 0.62f, 0.005f);
}

TEST(Deblur, NoEstimateWithoutEdgesOrSize) {
  // 0 means that no blur could be measured. A flat plane has no edge to measure it on.
  EXPECT_EQ(deblur::analyze(std::vector<float>(64 * 64, 0.5f), 64, 64), 0.0f);
  EXPECT_EQ(deblur::analyze(stripes(15, 15, 2.0f), 15, 15), 0.0f);
}

TEST(Deblur, IterationCounts) {
  struct Row {
    float sigma;
    int iterations;
  };
  // Between the limits the count grows by four for each unit of sigma: 12 at 1.5, 14 at 2 and 22
  // at 4. Values outside the range get the count of the nearest limit, so 9 also gives 22 and 0.1
  // the same 8 as 0.3.
  for (const Row row : {Row{0.1f, 8}, Row{0.3f, 8}, Row{1.5f, 12}, Row{2.0f, 14}, Row{4.0f, 22}, Row{9.0f, 22}}) {
    EXPECT_EQ(deblur::iterations(row.sigma), row.iterations) << row.sigma;
  }
}

TEST(Deblur, ExtremeFilterTakesTheClippedSquare) {
  const std::vector<float> p = {5, 1, 7,  //
                                3, 9, 2,  //
                                8, 4, 6};
  // At the border the square shrinks to what lies inside the plane. The top left value sees 5, 1,
  // 3 and 9 and gives 1; the bottom left sees 3, 9, 8 and 4 and gives 3.
  EXPECT_EQ(deblur::extreme_filter(p, 3, 3, 1, deblur::Extreme::Minimum),
            (std::vector<float>{1, 1, 1, 1, 1, 1, 3, 2, 2}));
  // The 9 in the centre is within one pixel of all nine positions.
  EXPECT_EQ(deblur::extreme_filter(p, 3, 3, 1, deblur::Extreme::Maximum),
            (std::vector<float>{9, 9, 9, 9, 9, 9, 9, 9, 9}));
  EXPECT_EQ(deblur::extreme_filter(p, 3, 3, 0, deblur::Extreme::Maximum), p);
}

// The banded, fused restoration gives the bits of the plain algorithm.
TEST(Deblur, RestoreMatchesPlainRichardsonLucy) {
  const std::size_t w = 70, h = 150;  // three bands on five threads
  std::vector<float> y = stripes(w, h, 1.5f);
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> noise(-0.02f, 0.02f);
  for (float& v : y) v += noise(rng);  // a few values leave 0..1
  const float sigma = 1.5f;
  const auto kernel = enhcore::gaussian_kernel(sigma);
  std::vector<float> obs(y), est(y);
  for (float& v : obs) v = std::clamp(v, 0.0f, 1.0f);
  // The iteration starts from the clamped observation itself.
  est = obs;
  for (int i = 0; i < deblur::iterations(sigma); ++i) {
    auto b = enhcore::convolve_separable_reference(est, w, h, kernel);
    // The small constant on both sides keeps the quotient finite in black areas: 0 over 0 becomes
    // 1, which leaves the pixel alone.
    for (std::size_t k = 0; k < b.size(); ++k) b[k] = (obs[k] + 0.001f) / (b[k] + 0.001f);
    const auto c = enhcore::convolve_separable_reference(b, w, h, kernel);
    // One round can at most halve or double a pixel. The order of these operations matters,
    // because another order could round differently and break the comparison of bits below.
    for (std::size_t k = 0; k < est.size(); ++k) est[k] = std::clamp(est[k] * std::clamp(c[k], 0.5f, 2.0f), 0.0f, 1.0f);
  }
  // The radius is sigma rounded up plus one, here 2 + 1 = 3. The limits come from the input, not
  // from the restored plane.
  const auto lo = deblur::extreme_filter(y, w, h, 3, deblur::Extreme::Minimum);
  const auto hi = deblur::extreme_filter(y, w, h, 3, deblur::Extreme::Maximum);
  for (std::size_t k = 0; k < est.size(); ++k) {
    // The result may leave the local range by 15 percent of that range: between 0.2 and 0.8 the
    // margin is 0.09, which allows 0.11 to 0.89.
    const float m = 0.15f * (hi[k] - lo[k]);
    est[k] = std::min(std::max(est[k], std::max(lo[k] - m, 0.0f)), std::min(hi[k] + m, 1.0f));
  }
  for (bool scalar : {true, false}) {
    enhcore::rows::force_scalar(scalar);
    for (std::size_t threads : {1u, 5u}) {
      const auto got = deblur::restore(y, w, h, sigma, threads);
      ASSERT_EQ(got.size(), est.size());
      EXPECT_EQ(std::memcmp(got.data(), est.data(), est.size() * sizeof(float)), 0) << threads << scalar;
    }
  }
  enhcore::rows::force_scalar(false);
}

TEST(Deblur, RingingStaysWithinTheNeighbourhoodRange) {
  const std::size_t w = 96, h = 40;
  const auto y = stripes(w, h, 2.5f);
  // Only 2.5 is the blur really in the picture. Restoring with too small and too large a sigma
  // must respect the same limits, and too large a one is what provokes ringing.
  for (float sigma : {0.3f, 2.5f, 4.0f}) {
    const auto e = deblur::restore(y, w, h, sigma, 3);
    // Gives radii of 2, 4 and 5 for these sigmas. It has to match the radius used inside
    // restore(), or the limits below would be the wrong ones.
    const auto r = static_cast<std::size_t>(std::min(std::ceil(sigma) + 1.0f, 8.0f));
    const auto lo = deblur::extreme_filter(y, w, h, r, deblur::Extreme::Minimum);
    const auto hi = deblur::extreme_filter(y, w, h, r, deblur::Extreme::Maximum);
    for (std::size_t i = 0; i < e.size(); ++i) {
      const float m = 0.15f * (hi[i] - lo[i]);
      ASSERT_GE(e[i], std::max(lo[i] - m, 0.0f)) << i;
      ASSERT_LE(e[i], std::min(hi[i] + m, 1.0f)) << i;
    }
  }
}

TEST(Deblur, SmallAndFlatPicturesAreUntouched) {
  struct Row {
    const char* name;
    std::size_t w, h;
    DeblurParams params;
    bool changes;
  };
  // A given sigma works on a 15 pixel side but not on 7, while measuring needs more than 15. A NaN
  // sigma switches to measuring and so leaves the small picture alone; a NaN strength counts as
  // none.
  const Row rows[] = {
      {"7 x 100 fixed", 7, 100, fixed(2.0f), false},
      {"15 x 15 auto", 15, 15, measured(), false},
      {"15 x 15 fixed", 15, 15, fixed(2.0f), true},
      {"15 x 15 NaN sigma falls back to auto", 15, 15, fixed(std::nanf("")), false},
      {"strength 0", 64, 64, fixed(2.0f, 0.0f), false},
      {"strength NaN", 64, 64, fixed(2.0f, std::nanf("")), false},
      {"64 x 64 fixed", 64, 64, fixed(2.0f), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Stripes five pixels wide put an edge even into the 7 pixel picture. At the default width of
    // 32 the small ones would be flat, with nothing to sharpen.
    auto px = grey_bytes(stripes(row.w, row.h, 1.0f, 5));
    const auto before = px;
    deblur::apply(px, row.w, row.h, Layout::L8, row.params);
    EXPECT_EQ(px != before, row.changes);
  }
  auto flat = std::vector<std::uint8_t>(64 * 64 * 3, 120);
  const auto before = flat;
  deblur::apply(flat, 64, 64, Layout::Rgb8, measured());
  EXPECT_EQ(flat, before);
  deblur::apply(flat, 64, 63, Layout::Rgb8, fixed(2.0f));  // inconsistent size
  EXPECT_EQ(flat, before);
}

TEST(Deblur, SharpensABlurredPictureAndFindsItsBlur) {
  auto px = grey_bytes(stripes(128, 96, 2.0f));
  const auto before = px;
  deblur::apply(px, 128, 96, Layout::L8, measured());
  // The transition round x = 32 gets steeper: the pixel before it darker, the one after brighter.
  EXPECT_LT(px[10 * 128 + 30], before[10 * 128 + 30]);
  EXPECT_GT(px[10 * 128 + 33], before[10 * 128 + 33]);
}

TEST(Deblur, StrengthScalesTheChange) {
  const auto src = grey_bytes(stripes(96, 48, 2.0f));
  auto full = src, part = src;
  deblur::apply(full, 96, 48, Layout::L8, fixed(2.0f, 1.0f));
  deblur::apply(part, 96, 48, Layout::L8, fixed(2.0f, 0.7f));
  for (std::size_t i = 0; i < src.size(); ++i) {
    const float d_full = static_cast<float>(full[i]) - static_cast<float>(src[i]);
    const float d_part = static_cast<float>(part[i]) - static_cast<float>(src[i]);
    // Both results are rounded to whole levels, which can add up to 0.5 + 0.7 * 0.5 = 0.85 of
    // difference; 1.2 leaves some room above that.
    ASSERT_NEAR(d_part, 0.7f * d_full, 1.2f) << i;
  }
}

TEST(Deblur, TransparentPixelsKeepTheirBytes) {
  const std::size_t w = 64, h = 32;
  const auto y = grey_bytes(stripes(w, h, 2.0f));
  std::vector<std::uint8_t> px(w * h * 4);
  for (std::size_t i = 0; i < w * h; ++i) {
    px[4 * i] = px[4 * i + 1] = px[4 * i + 2] = y[i];
    // Opacity starts at column 34, just after the stripe edge at 32, so some visible pixels still
    // lie on the blurred slope and have something to gain.
    px[4 * i + 3] = (i % w) < 34 ? 0 : 200;
  }
  const auto before = px;
  deblur::apply(px, w, h, Layout::Rgba8, fixed(2.0f));
  bool changed = false;
  for (std::size_t i = 0; i < w * h; ++i) {
    if (before[4 * i + 3] == 0) {
      // All four bytes are compared, so the colour hidden under zero alpha must survive as well.
      ASSERT_EQ(std::memcmp(&px[4 * i], &before[4 * i], 4), 0) << i;
    } else {
      EXPECT_EQ(px[4 * i + 3], 200);
      EXPECT_EQ(px[4 * i], px[4 * i + 1]);
      changed |= px[4 * i] != before[4 * i];
    }
  }
  EXPECT_TRUE(changed);
}
