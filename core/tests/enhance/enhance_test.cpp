/*
 * Checks the whole enhancement path from options to finished picture bytes. apply() takes options
 * and returns a new picture, process() works in place on a buffer with ready-made Params, and
 * tone(), analyze(), auto_adjust() and apply_stages() are tested alone as steps of that path.
 * Helpers build flat or photo-like pictures and the option sets. Many tests also demand that
 * something changed, since a path that did nothing would otherwise pass. The scalar and vector
 * comparisons switch shared state through force_scalar() and set it back before the vector run.
 */
#include "enhance/enhance.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "enhance/core_rows.hpp"

using namespace vanteq_core;
using enhance::EnhanceOptions;
using enhance::Params;
using enhance::ToneParams;

namespace {

Picture filled(std::uint32_t w, std::uint32_t h, Layout layout, std::initializer_list<std::uint8_t> px) {
  Picture p = Picture::zeroed(w, h, layout);
  // The given bytes repeat over the buffer, so a full pixel gives a flat colour and a single value
  // such as {128} fills all channels alike. This works on bytes and therefore suits 8-bit layouts.
  // The list must not be empty, as its size is the divisor.
  for (std::size_t i = 0; i < p.data.size(); ++i) p.data[i] = px.begin()[i % px.size()];
  return p;
}

// Something photo-like: gradients, hard shapes, noise, and (with alpha) a
// transparent border and a soft alpha ramp.
Picture synthetic(std::uint32_t w, std::uint32_t h, Layout layout, unsigned seed) {
  Picture p = Picture::zeroed(w, h, layout);
  const std::size_t ch = p.channels();
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-12, 12);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // The row offset is computed as size_t, so that it does not wrap at 32 bits.
      std::uint8_t* px = p.data.data() + (std::size_t{y} * w + x) * ch;
      const bool block = ((x / 23) + (y / 17)) % 3 == 0;
      // One ramp across, one block pattern and one ramp down. At width 301 the first runs from 20
      // to 219. Grey layouts use only this first one, because the loop below then covers a single
      // colour channel.
      const int base[3] = {static_cast<int>(x * 200 / w) + 20, block ? 220 : 60, static_cast<int>(y * 180 / h) + 30};
      const std::size_t colours = ch >= 3 ? 3 : 1;
      for (std::size_t c = 0; c < colours; ++c) px[c] = static_cast<std::uint8_t>(std::clamp(base[c] + noise(rng), 0, 255));
      if (ch == 2 || ch == 4) {
        // Covers five columns on the left, four rows at the top and five columns on the right.
        // Writing x + 6 > w instead of subtracting from w avoids unsigned wrap on very narrow
        // pictures.
        const bool outside = x < 5 || y < 4 || x + 6 > w;
        // Alpha climbs by 4 per column from 60 and reaches 255 at column 49, which leaves many
        // partly transparent pixels to the left of it.
        px[ch - 1] = outside ? 0 : static_cast<std::uint8_t>(std::min<std::uint32_t>(255, 60 + x * 4));
      }
    }
  }
  return p;
}

// Only the main switch is on, which by itself changes nothing; each test adds the stage it is
// about.
EnhanceOptions enabled() {
  EnhanceOptions o;
  o.enabled = true;
  return o;
}

EnhanceOptions everything() {
  EnhanceOptions o = enabled();
  o.automatic = {true, 80};
  // The values follow the field order of the struct: the third is saturation and the fourth
  // exposure, the latter on a scale of -3 to 3 rather than in percent.
  o.light = {10, 25, 30, 0.3f, -20, 15};
  o.sharpen = {true, 150, 1.5f, 2};
  o.deblur = {true, false, 2.0f, 80};
  return o;
}

}  // namespace

TEST(Enhance, ExposurePlusOneOnMidGrey) {
  EnhanceOptions o = enabled();
  o.light.exposure = 1.0f;
  const Picture out = enhance::apply(filled(4, 4, Layout::Rgb8, {128}), o);
  // One step of exposure doubles linear light. Level 128 is 0.2159 linear; doubled to 0.4317 and
  // encoded again it is 0.6885, or 175.6 of 255, which rounds to 176.
  for (std::uint8_t v : out.data) EXPECT_EQ(v, 176);
}

TEST(Enhance, ContrastMinus100IsALinearSquash) {
  ToneParams t;
  t.contrast = -1.0f;
  // The line turns about the middle: 0 goes to 0.3, 0.5 stays and 1 goes to 0.7. tone() takes
  // fractions, so -1 here is the -100 of the options.
  for (float x : {0.0f, 0.25f, 0.5f, 0.8f, 1.0f}) EXPECT_NEAR(enhance::tone(t, x), 0.4f * x + 0.3f, 1e-6f);
}

TEST(Enhance, ToneCurveIsIdentityWhenNeutralAndMonotonic) {
  ToneParams neutral;
  ToneParams busy;
  busy.shadows = 0.5f;
  busy.highlights = -0.6f;
  busy.brightness = 0.3f;
  busy.contrast = 0.4f;
  busy.black = 0.05f;
  busy.white = 0.95f;
  float previous = 0.0f;
  for (int i = 0; i <= 64; ++i) {
    const float x = static_cast<float>(i) / 64.0f;
    // Exact equality is asked for, so a neutral curve may not even add rounding noise.
    EXPECT_EQ(enhance::tone(neutral, x), x);
    const float y = enhance::tone(busy, x);
    // With all the controls pulling at once the curve may flatten but not fall, or a brighter
    // input would come out darker than its neighbour.
    EXPECT_GE(y, previous);
    previous = y;
  }
}

TEST(Enhance, GreyStaysGrey) {
  EnhanceOptions o = enabled();
  o.light.saturation = 100;
  o.light.contrast = 30;
  o.automatic.enabled = true;
  o.sharpen = {true, 120, 1, 0};
  Picture rgb = Picture::zeroed(40, 30, Layout::Rgb8);
  Picture grey = Picture::zeroed(40, 30, Layout::L8);
  for (std::size_t i = 0; i < grey.data.size(); ++i) {
    // 37 and 251 share no factor, so the values pass through all levels from 0 to 250 before
    // repeating, and the 1200 pixels cover them several times.
    const auto v = static_cast<std::uint8_t>((i * 37) % 251);
    grey.data[i] = v;
    rgb.data[3 * i] = rgb.data[3 * i + 1] = rgb.data[3 * i + 2] = v;
  }
  const Picture rgb_out = enhance::apply(rgb, o);
  const Picture grey_out = enhance::apply(grey, o);
  ASSERT_EQ(grey_out.layout, Layout::L8);
  bool changed = false;
  for (std::size_t i = 0; i < grey.data.size(); ++i) {
    EXPECT_EQ(rgb_out.data[3 * i], rgb_out.data[3 * i + 1]);
    EXPECT_EQ(rgb_out.data[3 * i], rgb_out.data[3 * i + 2]);
    // A grey picture must give the same levels in either layout. Saturation is at its maximum
    // here, but with equal channels there is no colour for it to amplify.
    EXPECT_EQ(rgb_out.data[3 * i], grey_out.data[i]);
    changed |= grey_out.data[i] != grey.data[i];
  }
  EXPECT_TRUE(changed);
}

TEST(Enhance, SaturationMovesColourAwayFromGrey) {
  EnhanceOptions o = enabled();
  o.light.saturation = 60;
  const Picture out = enhance::apply(filled(2, 2, Layout::Rgb8, {150, 110, 100}), o);
  EXPECT_GT(out.data[0], 150);
  EXPECT_LT(out.data[2], 100);
  o.light.saturation = -100;  // full desaturation gives grey
  const Picture grey = enhance::apply(filled(2, 2, Layout::Rgb8, {150, 110, 100}), o);
  // Rounding each channel to a byte may leave them one level apart.
  EXPECT_NEAR(grey.data[0], grey.data[1], 1);
  EXPECT_NEAR(grey.data[1], grey.data[2], 1);
}

TEST(Enhance, TransparentPixelsAreNeverTouched) {
  EnhanceOptions o = everything();
  // Leaves light, automatic adjustment and sharpening to run on a picture that is transparent
  // throughout.
  o.deblur.enabled = false;
  Picture clear = filled(20, 20, Layout::Rgba8, {90, 140, 30, 0});
  EXPECT_EQ(enhance::apply(clear, o).data, clear.data);
}

// A product cut out onto a transparent background: the blur ignores the
// background, so the product's edge gets no halo and the background keeps
// its bytes.
TEST(Enhance, NoHaloAtTransparentEdge) {
  Picture p = filled(32, 32, Layout::Rgba8, {7, 7, 7, 0});
  for (std::uint32_t y = 8; y < 24; ++y) {
    for (std::uint32_t x = 8; x < 24; ++x) {
      std::uint8_t* px = p.row(y) + 4 * x;
      px[0] = px[1] = px[2] = 100;
      px[3] = 255;
    }
  }
  EnhanceOptions o = enabled();
  // The threshold is 0 so that even a slight leak counts. The visible square is flat, so its
  // pixels equal their blur unless the 7s of the background get mixed in.
  o.sharpen = {true, 200, 2, 0};
  EXPECT_EQ(enhance::apply(p, o).data, p.data);
}

TEST(Enhance, ThresholdLeavesGradientsAlone) {
  Picture p = Picture::zeroed(64, 16, Layout::Rgb8);
  for (std::uint32_t y = 0; y < 16; ++y) {
    for (std::uint32_t x = 0; x < 64; ++x) {
      // A ramp rising two levels per pixel. Inside it a symmetric blur gives each pixel its own
      // value back, so only the left and right borders, where edge samples repeat, differ from
      // their blur.
      std::fill_n(p.row(y) + 3 * x, 3, static_cast<std::uint8_t>(2 * x));
    }
  }
  EnhanceOptions o = enabled();
  o.sharpen = {true, 200, 3, 30};
  EXPECT_EQ(enhance::apply(p, o).data, p.data);
  o.sharpen.threshold = 0;
  EXPECT_NE(enhance::apply(p, o).data, p.data);  // the clamped borders do differ from their blur
}

TEST(Enhance, SharpeningSteepensAnEdgeWithinTheSoftLimit) {
  Picture p = Picture::zeroed(16, 8, Layout::L8);
  // Each row is 50 up to column 7 and 200 from column 8, so those two pixels are the ones next to
  // the edge.
  for (std::uint32_t y = 0; y < 8; ++y) std::fill_n(p.row(y) + 8, 8, 200);
  for (std::uint32_t y = 0; y < 8; ++y) std::fill_n(p.row(y), 8, 50);
  EnhanceOptions o = enabled();
  o.sharpen = {true, 100, 1, 0};
  const Picture out = enhance::apply(p, o);
  EXPECT_LT(out.row(3)[7], 50);
  EXPECT_GT(out.row(3)[8], 200);
  EXPECT_GT(out.row(3)[7], 50 - 80);  // a change stays below 80 × amount levels
  // Column 0 is seven pixels from the edge, out of reach for a blur of radius 1.
  EXPECT_EQ(out.row(3)[0], 50);
}

TEST(Enhance, OnePixelPicture) {
  EnhanceOptions o = enabled();
  o.light.brightness = 50;
  const Picture one = filled(1, 1, Layout::Rgb8, {100, 120, 140});
  const Picture brighter = enhance::apply(one, o);
  EXPECT_GT(brighter.data[0], 100);
  EXPECT_GT(brighter.data[2], 140);
  // Brightness goes back to 0 so that only the automatic stage could cause a change.
  o.light.brightness = 0;
  o.automatic = {true, 100};  // one sample weighs 1 < 16: nothing automatic happens
  // Shows that the picture does go through the pipeline and is not simply returned because the
  // options are inactive.
  EXPECT_TRUE(o.is_active());
  EXPECT_EQ(enhance::apply(one, o).data, one.data);
}

TEST(Enhance, AnalyzeMeasuresHistogram) {
  Picture p = Picture::zeroed(100, 100, Layout::Rgb8);
  // A row has 300 bytes, so this turns columns 50 to 99 white and leaves the other half black.
  for (std::uint32_t y = 0; y < 100; ++y) std::fill_n(p.row(y) + 150, 150, 255);
  const enhance::Stats st = enhance::analyze(p.data, 100, 100, Layout::Rgb8);
  EXPECT_EQ(st.weight, 10000.0f);
  EXPECT_EQ(st.low, 0.0f);
  // With exactly half the weight at 0 and half at 1, the median takes the lower side.
  EXPECT_EQ(st.median, 0.0f);
  EXPECT_EQ(st.high, 1.0f);
  // The mean is 0.5 and each pixel lies 0.5 away from it.
  EXPECT_FLOAT_EQ(st.deviation, 0.5f);
  EXPECT_FLOAT_EQ(st.dark_share, 0.5f);
  EXPECT_FLOAT_EQ(st.bright_share, 0.5f);
  EXPECT_FLOAT_EQ(st.clipped_share, 0.5f);
  EXPECT_EQ(st.saturation, 0.0f);
  // One byte too few for the stated size: the result carries zero weight instead of reading past
  // the end.
  EXPECT_EQ(enhance::analyze(std::span(p.data).first(p.data.size() - 1), 100, 100, Layout::Rgb8).weight, 0.0f);
}

TEST(Enhance, AutoLeavesBrightProductShotsAlone) {
  // A mostly white picture, with the median near the top and over a third of it clipped. Lifting
  // it further would only wash out the product.
  enhance::Stats white_background;
  white_background.weight = 1000;
  white_background.low = 0.1f;
  white_background.median = 0.95f;
  white_background.high = 1.0f;
  white_background.deviation = 0.3f;
  white_background.bright_share = 0.4f;
  white_background.clipped_share = 0.35f;
  const ToneParams t = enhance::auto_adjust(white_background, 1.0f);
  EXPECT_EQ(t.exposure, 0.0f);
  EXPECT_EQ(t.brightness, 0.0f);
  EXPECT_EQ(t.highlights, 0.0f);
  EXPECT_EQ(t.white, 1.0f);

  // Takes away the large bright area, yet the top of the histogram still reaches 0.85, which is
  // high enough to need no exposure.
  enhance::Stats bright_top = white_background;
  bright_top.bright_share = 0.1f;
  bright_top.high = 0.85f;
  bright_top.median = 0.5f;
  EXPECT_EQ(enhance::auto_adjust(bright_top, 1.0f).exposure, 0.0f);

  // Differs from the previous case only in the lower top value, so the exposure gained comes from
  // that alone. It stays within 1.2 even at full strength.
  enhance::Stats dim = bright_top;
  dim.high = 0.5f;
  const ToneParams lifted = enhance::auto_adjust(dim, 1.0f);
  EXPECT_GT(lifted.exposure, 0.0f);
  EXPECT_LE(lifted.exposure, 1.2f);
  // A NaN strength is treated like 0 and gives neutral settings, so it does not travel into the
  // tone curve.
  EXPECT_TRUE(enhance::auto_adjust(dim, std::nanf("")).is_neutral());
  EXPECT_TRUE(enhance::auto_adjust(dim, 0.0f).is_neutral());
}

TEST(Enhance, DeepPicturesLeaveAsEightBit) {
  EnhanceOptions o = enabled();
  o.sharpen = {true, 100, 1, 3};
  struct Row {
    Layout in, out;
  };
  // Sixteen-bit and float inputs come out with eight bits, and alpha is kept where there was one.
  // Deep grey becomes Rgb8 or Rgba8, not an 8-bit grey layout. An all-black picture is enough,
  // since active options alone trigger the conversion.
  for (const Row row : {Row{Layout::Rgb16, Layout::Rgb8}, Row{Layout::L16, Layout::Rgb8},
                        Row{Layout::La16, Layout::Rgba8}, Row{Layout::Rgba32F, Layout::Rgba8},
                        Row{Layout::Rgb32F, Layout::Rgb8}, Row{Layout::Rgba8, Layout::Rgba8}}) {
    const Picture out = enhance::apply(Picture::zeroed(9, 9, row.in), o);
    EXPECT_EQ(out.layout, row.out);
    EXPECT_EQ(out.data.size(), out.pixel_count() * out.bytes_per_pixel());
  }
  // Not active: even a deep picture is returned as it came.
  EXPECT_EQ(enhance::apply(Picture::zeroed(9, 9, Layout::Rgb16), enabled()).layout, Layout::Rgb16);
}

TEST(Enhance, InconsistentBufferIsLeftUnchanged) {
  Picture p = synthetic(12, 10, Layout::Rgb8, 3);
  const auto before = p.data;
  // process() takes Params, so the sanitising and conversion are done by hand here, in that order.
  const auto params = Params::from_options(everything().sanitized());
  enhance::process(std::span(p.data).first(p.data.size() - 1), 12, 10, Layout::Rgb8, params);
  // The buffer has 12 * 10 * 3 = 360 bytes, while Rgb16 would need 720. A size that does not fit
  // must leave the bytes as they are.
  enhance::process(p.data, 12, 10, Layout::Rgb16, params);
  EXPECT_EQ(p.data, before);
}

TEST(Enhance, EmptyPipelinePassesBytesThrough) {
  // A default pipeline has no stages. The three channels come back as floats on the 0 to 255
  // scale, not as fractions.
  const auto c = enhance::apply_stages(enhance::Pipeline{}, 1, 128, 255);
  EXPECT_EQ(c[0], 1.0f);
  EXPECT_EQ(c[1], 128.0f);
  EXPECT_EQ(c[2], 255.0f);
}

// Threads and vector kernels only change speed: the bytes equal those of the
// scalar code on one thread.
TEST(Enhance, ThreadedAndScalarPathsGiveIdenticalBytes) {
  for (Layout layout : {Layout::L8, Layout::La8, Layout::Rgb8, Layout::Rgba8}) {
    for (int variant = 0; variant < 3; ++variant) {
      SCOPED_TRACE(testing::Message() << "layout " << static_cast<int>(layout) << " variant " << variant);
      EnhanceOptions o = everything();
      // Variant 0 uses the fixed sigma, variant 1 measures the blur, and variant 2 keeps the fixed
      // sigma but drops the light and automatic stages.
      o.deblur.automatic = variant == 1;
      if (variant == 2) {  // sharpen and deblur only
        o.light = {};
        o.automatic.enabled = false;
      }
      const Picture src = synthetic(301, 203, layout, 11);
      enhcore::rows::force_scalar(true);
      // The last argument is the thread count. This scalar run on one thread is the yardstick for
      // the other two.
      const Picture reference = enhance::apply(src, o, {1});
      const Picture scalar_threads = enhance::apply(src, o, {4});
      enhcore::rows::force_scalar(false);
      const Picture vector_threads = enhance::apply(src, o, {7});
      EXPECT_NE(reference.data, src.data);
      EXPECT_EQ(scalar_threads.data, reference.data);
      EXPECT_EQ(vector_threads.data, reference.data);
    }
  }
}

// The eight-wide stage code against the scalar one on random colours,
// pure primaries, black and white, under settings that drive every branch
// (gamut fit above and below, dark pixels, saturation both ways).
TEST(Enhance, VectorStagesMatchScalarOnAllBranches) {
  // A width of 67 is eight groups of eight pixels and a rest of three, so both the vector code and
  // its tail run on each row.
  Picture p = Picture::zeroed(67, 64, Layout::Rgb8);
  std::mt19937 rng(23);
  for (std::uint8_t& v : p.data) v = static_cast<std::uint8_t>(rng());
  const std::uint8_t specials[][3] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255},
                                      {1, 0, 0}, {255, 255, 0}, {0, 1, 1}, {128, 128, 128}};
  // The special colours are seven pixels apart, at columns 0 to 56 of the first row. Counted in
  // groups of eight from the row start, their places are 0, 7, 6 and so on down to 1 and 0 again,
  // so each place in a group gets one.
  for (std::size_t i = 0; i < std::size(specials); ++i) std::copy_n(specials[i], 3, p.data.data() + 3 * i * 7);
  struct Row {
    const char* name;
    enhcore::LightSpec light;
    bool automatic;
  };
  // Exposure at 3 multiplies linear light by eight and pushes many colours above the range. The
  // rows with a single kind of control keep the other stages out, so a mismatch points to one of
  // them.
  const Row rows[] = {
      {"exposure up, saturation up", {0, 0, 100, 3, 0, 0}, false},
      {"exposure down, saturation down", {0, 0, -60, -3, 0, 0}, false},
      {"curve only", {40, 70, 0, 0, -50, 60}, false},
      {"curve down", {-80, -100, 0, 0, 80, -90}, false},
      {"saturation only", {0, 0, 55, 0, 0, 0}, false},
      {"auto and manual", {10, 20, 30, 0.5f, -10, 10}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EnhanceOptions o = enabled();
    o.light = row.light;
    // The strength stays at 100 in all rows, but it has no effect while the switch is off.
    o.automatic = {row.automatic, 100};
    enhcore::rows::force_scalar(true);
    const Picture scalar = enhance::apply(p, o);
    enhcore::rows::force_scalar(false);
    const Picture vector = enhance::apply(p, o, {3});
    // Makes sure the settings had an effect; otherwise two untouched pictures would agree
    // trivially.
    EXPECT_NE(scalar.data, p.data);
    EXPECT_EQ(vector.data, scalar.data);
  }
}
