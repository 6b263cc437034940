/*
 * Checks the parts that picture enhancement is built from: options, sRGB tables, Gaussian kernels,
 * the separable blur and the row kernel that adds deltas to bytes. Options pass through
 * sanitized(), which limits them, and then Params::from_options(), which turns percentages into
 * fractions. The blur is held to a plain reference bit for bit, whatever the thread count.
 * rows::force_scalar() switches shared state, so a test that turns it on has to turn it off again,
 * or later tests would run without the vector kernels.
 */
#include "enhance/core.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "enhance/core_rows.hpp"

using namespace vanteq_core::enhcore;

namespace {

// NaN fails ordered comparisons, so std::clamp would hand it back unchanged. Sanitising therefore
// needs a separate test for it.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

}  // namespace

// Several of these values matter beyond a fresh object: sanitized() also falls back to them for
// non-finite input, as the last column of the table in the next test shows.
TEST(EnhanceOptions, DefaultsMatchTheDocumentedOnes) {
  const EnhanceOptions o;
  EXPECT_FALSE(o.enabled);
  EXPECT_FALSE(o.automatic.enabled);
  EXPECT_EQ(o.automatic.strength, 50.0f);
  EXPECT_EQ(o.sharpen.amount, 0.0f);
  EXPECT_EQ(o.sharpen.radius, 1.0f);
  EXPECT_EQ(o.sharpen.threshold, 3.0f);
  EXPECT_TRUE(o.deblur.automatic);
  EXPECT_EQ(o.deblur.sigma, 1.5f);
  EXPECT_EQ(o.deblur.strength, 70.0f);
}

TEST(EnhanceOptions, SanitizingClampsAndReplacesNonFinite) {
  struct Row {
    const char* name;
    float (*get)(const EnhanceOptions&);
    void (*set)(EnhanceOptions&, float);
    // One input below the range and one above it, each with the limit it must be clamped to, then
    // the value expected for NaN and both infinities.
    float low_in, low_out, high_in, high_out, non_finite_out;
  };
  // A non-finite value gives the default, not the nearest limit. For sharpen.radius, 0 becomes 0.3
  // and 9 becomes 3, but plus infinity becomes 1.
  const Row rows[] = {
      {"auto.strength", [](const EnhanceOptions& o) { return o.automatic.strength; },
       [](EnhanceOptions& o, float v) { o.automatic.strength = v; }, -5, 0, 150, 100, 50},
      {"brightness", [](const EnhanceOptions& o) { return o.light.brightness; },
       [](EnhanceOptions& o, float v) { o.light.brightness = v; }, -300, -100, 300, 100, 0},
      {"contrast", [](const EnhanceOptions& o) { return o.light.contrast; },
       [](EnhanceOptions& o, float v) { o.light.contrast = v; }, -300, -100, 300, 100, 0},
      {"saturation", [](const EnhanceOptions& o) { return o.light.saturation; },
       [](EnhanceOptions& o, float v) { o.light.saturation = v; }, -300, -100, 300, 100, 0},
      {"exposure", [](const EnhanceOptions& o) { return o.light.exposure; },
       [](EnhanceOptions& o, float v) { o.light.exposure = v; }, -5, -3, 5, 3, 0},
      {"highlights", [](const EnhanceOptions& o) { return o.light.highlights; },
       [](EnhanceOptions& o, float v) { o.light.highlights = v; }, -300, -100, 300, 100, 0},
      {"shadows", [](const EnhanceOptions& o) { return o.light.shadows; },
       [](EnhanceOptions& o, float v) { o.light.shadows = v; }, -300, -100, 300, 100, 0},
      {"sharpen.amount", [](const EnhanceOptions& o) { return o.sharpen.amount; },
       [](EnhanceOptions& o, float v) { o.sharpen.amount = v; }, -1, 0, 500, 200, 0},
      {"sharpen.radius", [](const EnhanceOptions& o) { return o.sharpen.radius; },
       [](EnhanceOptions& o, float v) { o.sharpen.radius = v; }, 0, 0.3f, 9, 3, 1},
      {"sharpen.threshold", [](const EnhanceOptions& o) { return o.sharpen.threshold; },
       [](EnhanceOptions& o, float v) { o.sharpen.threshold = v; }, -1, 0, 99, 30, 3},
      {"deblur.sigma", [](const EnhanceOptions& o) { return o.deblur.sigma; },
       [](EnhanceOptions& o, float v) { o.deblur.sigma = v; }, 0.1f, 0.3f, 9, 4, 1.5f},
      {"deblur.strength", [](const EnhanceOptions& o) { return o.deblur.strength; },
       [](EnhanceOptions& o, float v) { o.deblur.strength = v; }, -1, 0, 101, 100, 70},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EnhanceOptions o;
    row.set(o, row.low_in);
    EXPECT_EQ(row.get(o.sanitized()), row.low_out);
    row.set(o, row.high_in);
    EXPECT_EQ(row.get(o.sanitized()), row.high_out);
    for (float bad : {kNaN, kInf, -kInf}) {
      row.set(o, bad);
      EXPECT_EQ(row.get(o.sanitized()), row.non_finite_out);
    }
  }
  // Each flag is set to the opposite of its default, so a sanitized() that started from fresh
  // options and copied only the numbers would fail here.
  EnhanceOptions flags;
  flags.enabled = true;
  flags.deblur.automatic = false;
  flags.sharpen.enabled = true;
  const EnhanceOptions s = flags.sanitized();
  EXPECT_TRUE(s.enabled);
  EXPECT_FALSE(s.deblur.automatic);
  EXPECT_TRUE(s.sharpen.enabled);
}

TEST(EnhanceOptions, IsActiveMatrix) {
  struct Row {
    const char* name;
    void (*edit)(EnhanceOptions&);
    bool active;
  };
  // Activity is judged on sanitised values, which is why the two NaN rows differ: an automatic
  // strength of NaN becomes 50 and counts, while a brightness of NaN becomes 0 and does not. A
  // stage with a switch needs both the switch and a strength or amount above zero.
  const Row rows[] = {
      {"defaults", [](EnhanceOptions&) {}, false},
      {"auto strength 0", [](EnhanceOptions& o) { o.automatic = {true, 0.0f}; }, false},
      {"auto strength NaN", [](EnhanceOptions& o) { o.automatic = {true, kNaN}; }, true},
      {"auto off with strength", [](EnhanceOptions& o) { o.automatic.strength = 80; }, false},
      {"sharpen amount 0", [](EnhanceOptions& o) { o.sharpen.enabled = true; }, false},
      {"sharpen amount 50", [](EnhanceOptions& o) { o.sharpen = {true, 50, 1, 3}; }, true},
      {"sharpen off with amount", [](EnhanceOptions& o) { o.sharpen.amount = 50; }, false},
      {"deblur strength 0", [](EnhanceOptions& o) { o.deblur = {true, true, 1.5f, 0}; }, false},
      {"deblur auto 70", [](EnhanceOptions& o) { o.deblur.enabled = true; }, true},
      {"brightness NaN", [](EnhanceOptions& o) { o.light.brightness = kNaN; }, false},
      {"brightness 1", [](EnhanceOptions& o) { o.light.brightness = 1; }, true},
      {"exposure 5", [](EnhanceOptions& o) { o.light.exposure = 5; }, true},
      {"light counts without any switch", [](EnhanceOptions& o) { o.light.shadows = -20; }, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EnhanceOptions o;
    o.enabled = true;
    row.edit(o);
    EXPECT_EQ(o.is_active(), row.active);
    // The same edits with the main switch off must give false, whatever the row expects when it is
    // on.
    o.enabled = false;
    EXPECT_FALSE(o.is_active());
  }
  EnhanceOptions all;
  all.automatic.enabled = all.sharpen.enabled = all.deblur.enabled = true;
  all.sharpen.amount = 100;
  all.light.brightness = 40;
  EXPECT_FALSE(all.is_active());
}

TEST(EnhanceOptions, ConvertsToFractions) {
  EnhanceOptions o;
  o.enabled = true;
  o.automatic = {true, 30};
  o.light.brightness = 100;
  o.light.exposure = 1.5f;
  o.sharpen = {true, 500, 1.2f, 4};
  o.deblur = {true, false, 2.5f, 70};
  // Sanitising comes first: the sharpen amount of 500 is cut to 200 and then becomes 2.0.
  // Converted directly, it would be 5.0. Percentages are divided by 100, while exposure, radius
  // and sigma keep their units.
  const Params p = Params::from_options(o.sanitized());
  // Stages are optional values, and an empty one means the stage is off. The assertion must stop
  // the test here because the lines below dereference all three.
  ASSERT_TRUE(p.automatic && p.sharpen && p.deblur);
  EXPECT_FLOAT_EQ(*p.automatic, 0.3f);
  EXPECT_EQ(p.tone.brightness, 1.0f);
  EXPECT_EQ(p.tone.exposure, 1.5f);
  EXPECT_EQ(p.sharpen->amount, 2.0f);
  EXPECT_EQ(p.sharpen->radius, 1.2f);
  EXPECT_EQ(p.deblur->mode, DeblurMode::fixed(2.5f));
  EXPECT_FLOAT_EQ(p.deblur->strength, 0.7f);
  // The options used here have no black or white point, so both keep their neutral positions.
  EXPECT_EQ(p.tone.black, 0.0f);
  EXPECT_EQ(p.tone.white, 1.0f);
}

TEST(EnhanceOptions, ToneClampKeepsWhiteAboveBlack) {
  ToneParams t;
  t.black = 0.5f;
  t.white = 0.55f;
  t.contrast = kNaN;
  t.exposure = 7.0f;
  // White is held at least 0.1 above black, so 0.55 next to a black of 0.5 moves up to 0.6. This
  // keeps the span between them from shrinking towards zero.
  const ToneParams c = t.clamped();
  EXPECT_EQ(c.white, 0.6f);
  EXPECT_EQ(c.contrast, 0.0f);
  EXPECT_EQ(c.exposure, 3.0f);
  EXPECT_TRUE(Params{}.is_noop());
}

TEST(SrgbTables, EndPointsAndBranches) {
  const auto s8 = srgb8_to_linear();
  const auto s12 = srgb_to_linear();
  const auto lin = linear_to_srgb();
  ASSERT_EQ(s8.size(), 256u);
  ASSERT_EQ(s12.size(), 4096u);
  // The way back to sRGB needs the finest table because the curve is steepest near black. There
  // one step of 1/16383 in linear light is 12.92/16383 in sRGB, about a fifth of an 8-bit level.
  ASSERT_EQ(lin.size(), 16384u);
  EXPECT_EQ(s8[0], 0.0f);
  EXPECT_NEAR(s8[255], 1.0f, 1e-6f);
  EXPECT_EQ(s12[0], 0.0f);
  EXPECT_NEAR(s12[4095], 1.0f, 1e-6f);
  EXPECT_EQ(lin[0], 0.0f);
  EXPECT_NEAR(lin[16383], 1.0f, 1e-6f);
  // 0.04045 is where the two branches of the curve meet. The exact comparison pins it to the
  // straight part, a division by 12.92.
  EXPECT_EQ(srgb_decode(0.04045f), 0.04045f / 12.92f);
  EXPECT_NEAR(s8[128], 0.2158605f, 1e-6f);
  // Interpolated lookup clamps its argument.
  EXPECT_EQ(lookup(lin, -1.0f), lin[0]);
  EXPECT_EQ(lookup(lin, 2.0f), lin[16383]);
  // NaN has to be caught before it is turned into an index, as converting it to an integer is
  // undefined.
  EXPECT_EQ(lookup(lin, kNaN), lin[0]);
  // 0.5 decodes to about 0.2140, which is position 3506.6 in the table, so this also exercises the
  // blending between two neighbouring entries.
  EXPECT_NEAR(lookup(lin, srgb_decode(0.5f)), 0.5f, 1e-4f);
}

TEST(GaussianKernel, TapsAreNormalisedAndSymmetric) {
  for (float sigma : {0.3f, 1.0f, 2.5f, 4.0f}) {
    const auto k = gaussian_kernel(sigma);
    // The kernel reaches three sigmas to each side, rounded up, and at least one pixel: sigma 0.3
    // gives 3 taps, 1.0 gives 7, 2.5 gives 17 and 4.0 gives 25.
    const auto r = static_cast<std::size_t>(std::max(1.0f, std::ceil(3.0f * sigma)));
    ASSERT_EQ(k.size(), 2 * r + 1);
    float sum = 0.0f;
    for (std::size_t i = 0; i < k.size(); ++i) {
      sum += k[i];
      EXPECT_EQ(k[i], k[k.size() - 1 - i]);
    }
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
  }
  // A NaN sigma yields a kernel that returns the plane as it is, instead of spreading NaN over the
  // picture.
  EXPECT_EQ(gaussian_kernel(kNaN), (std::vector<float>{0.0f, 1.0f, 0.0f}));
}

// Every kernel variant and thread count must give the reference's bits, on
// widths around the vector tiles.
TEST(ConvolveSeparable, MatchesReferenceBitForBit) {
  // A fixed seed, so that a failure can be repeated.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(0.0f, 1.0f);
  // With sigma 4 the kernel reaches 12 pixels to each side, further than the narrow planes are
  // wide, so border handling is tested on both sides at once. The heights 1 and 5 also leave some
  // of the eight threads without a row.
  for (std::size_t width : {1u, 7u, 8u, 9u, 31u, 32u, 33u, 100u}) {
    for (std::size_t height : {1u, 5u, 130u}) {
      std::vector<float> plane(width * height);
      for (float& v : plane) v = dist(rng);
      for (float sigma : {0.3f, 1.0f, 4.0f}) {
        const auto kernel = gaussian_kernel(sigma);
        const auto expected = convolve_separable_reference(plane, width, height, kernel);
        for (bool scalar : {true, false}) {
          rows::force_scalar(scalar);
          for (std::size_t threads : {1u, 3u, 8u}) {
            SCOPED_TRACE(testing::Message() << width << "x" << height << " sigma " << sigma << " threads "
                                            << threads << (scalar ? " scalar" : " vector"));
            const auto got = convolve_separable(plane, width, height, kernel, threads);
            ASSERT_EQ(got.size(), expected.size());
            // Compared as raw bytes because float equality would accept 0.0 for -0.0.
            EXPECT_EQ(std::memcmp(got.data(), expected.data(), got.size() * sizeof(float)), 0);
          }
        }
        rows::force_scalar(false);
      }
    }
  }
}

TEST(ConvolveSeparable, ConstantPlaneStaysConstant) {
  const std::vector<float> plane(40 * 30, 0.25f);
  const auto out = convolve_separable(plane, 40, 30, gaussian_kernel(2.0f), 4);
  // This holds at the rim only if samples beyond the border repeat picture values; counting them
  // as zero would darken it. The tolerance covers taps that sum to 1 only within rounding.
  for (float v : out) EXPECT_NEAR(v, 0.25f, 1e-6f);
}

TEST(RowKernels, AddToBytesVariantsAgree) {
  const auto* avx2 = rows::avx2_kernels();
  if (avx2 == nullptr) GTEST_SKIP() << "no AVX2";
  std::vector<std::uint8_t> bytes(300);
  std::vector<float> deltas(300);
  for (std::size_t j = 0; j < bytes.size(); ++j) {
    bytes[j] = static_cast<std::uint8_t>(j * 37);
    // The deltas run from about -145 to 145 and some end in exactly one half, such as -144.5 at
    // index 0, so both variants must round halves the same way.
    deltas[j] = static_cast<float>(static_cast<int>(j % 41) - 20) * 7.25f + (j % 3 == 0 ? 0.5f : 0.0f);
  }
  // Far outside the byte range, to force clamping at both ends. Both indexes lie in the first
  // eight values, so the vector code meets them too.
  deltas[5] = 1000.0f;
  deltas[6] = -1000.0f;
  // An AVX2 register holds eight floats; these counts cover fewer than eight, exactly eight, and
  // eights with a remainder.
  for (std::size_t count : {1u, 7u, 8u, 9u, 33u, 300u}) {
    auto a = bytes, b = bytes;
    rows::scalar_kernels().add_to_bytes(a.data(), deltas.data(), count);
    avx2->add_to_bytes(b.data(), deltas.data(), count);
    EXPECT_EQ(a, b) << count;
  }
  auto one = bytes;
  rows::scalar_kernels().add_to_bytes(one.data(), deltas.data(), 7);
  EXPECT_EQ(one[5], 255);
  EXPECT_EQ(one[6], 0);
  // Byte 7 is 259 wrapped to 3 and its delta is -94.25, so an overrun would show as 0.
  EXPECT_EQ(one[7], bytes[7]);  // past the count
}
