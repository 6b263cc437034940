/*
 * Checks how edit::encode_final picks a JPEG quality under a byte target and what it reports back.
 * Most tests hand it fake encoders whose output size is a plain function of quality, so the right
 * answer can be worked out by hand and the number of encodings counted. The rest cover the
 * background colour passed to the JPEG encoder, PNG and WebP, an encoder that fails midway, and
 * one run with the real codec.
 */
#include "geometry/encode.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace vanteq_core;

namespace {

// A fake JPEG encoder whose file size per quality comes from a function; it
// records every call so the search can be checked.
struct FakeJpeg {
  // File size in bytes for a given quality. The search is only predictable if this never falls as
  // quality rises, which holds for the functions used here.
  std::function<std::size_t(std::uint8_t)> size_at;
  std::vector<std::uint8_t> qualities;
  std::vector<std::array<std::uint8_t, 3>> backgrounds;

  // The jpeg callback captures this, so the fake must stay alive and in place for as long as the
  // returned Encoders are used.
  edit::Encoders encoders() {
    edit::Encoders e;
    e.jpeg = [this](const Picture&, std::uint8_t q, std::array<std::uint8_t, 3> bg)
        -> Result<std::vector<std::uint8_t>> {
      qualities.push_back(q);
      backgrounds.push_back(bg);
      // Count first, then value: size_at(q) bytes, each equal to q.
      return std::vector<std::uint8_t>(size_at(q), q);
    };
    e.png = [](const Picture&, codec::PngLevel level) -> Result<std::vector<std::uint8_t>> {
      // Each byte carries the level, so a test can read back from the output which level was
      // passed on.
      return std::vector<std::uint8_t>(100000, static_cast<std::uint8_t>(level));
    };
    e.webp = [](const Picture&) -> Result<std::vector<std::uint8_t>> { return std::vector<std::uint8_t>(100000, 7); };
    return e;
  }
};

ResizeOptions with_quality(std::uint8_t q) {
  ResizeOptions o;
  o.width = 100;
  o.quality = q;
  return o;
}

}  // namespace

TEST(EncodeFinal, ByteTargetSearchTable) {
  // 80,000 bytes at 90 and 40,000 at 20, linear in between: 50,000 fits up to 37.
  auto linear = [](std::uint8_t q) { return static_cast<std::size_t>(40000 + (q - 20) * 40000 / 70); };
  struct Row {
    const char* what;
    std::uint8_t quality;
    std::optional<std::uint64_t> target;
    std::function<std::size_t(std::uint8_t)> size_at;
    std::uint8_t want_quality;
    bool want_missed;
    std::size_t max_encodings;
  };
  // A limit of 9 leaves room for one try at the asked quality, one at the floor of 20, and seven
  // halvings of the 69 values between 20 and 90. When even 20 is too big, two encodings must
  // settle it, and the smallest file is still returned with target_missed set. An asked quality
  // under 20 leaves nothing lower to try, hence a single encoding.
  const Row rows[] = {
      {"fits at once", 90, 100000, linear, 90, false, 1},
      {"search", 90, 50000, linear, 37, false, 9},
      {"even 20 is too big", 90, 50000, [](std::uint8_t q) { return q == 20 ? 60000u : 80000u; }, 20, true, 2},
      {"a quality below 20 is its own floor", 10, 1000, [](std::uint8_t) { return 5000u; }, 10, true, 1},
      {"no target", 90, std::nullopt, linear, 90, false, 1},
      {"target 0 is no target", 90, 0, linear, 90, false, 1},
      {"quality 0 is reported as 1", 0, std::nullopt, linear, 1, false, 1},
      {"quality above 100 is reported as 100", 255, std::nullopt, linear, 100, false, 1},
      {"exact fit at the boundary", 90, 80000, linear, 90, false, 1},
  };
  const Picture pic = Picture::zeroed(2, 2, Layout::Rgb8);
  for (const Row& r : rows) {
    FakeJpeg fake{r.size_at, {}, {}};
    const auto got =
        edit::encode_final(pic, ImageFormat::Jpeg, with_quality(r.quality), CompressOptions{r.target}, fake.encoders());
    ASSERT_TRUE(got) << r.what;
    EXPECT_EQ(got->quality_used, r.want_quality) << r.what;
    EXPECT_EQ(got->target_missed, r.want_missed) << r.what;
    EXPECT_LE(fake.qualities.size(), r.max_encodings) << r.what;
    // The bytes returned are those of the reported quality.
    EXPECT_EQ(got->bytes.size(), r.size_at(r.want_quality)) << r.what;
    // A target of 0 means no limit, and a missed target is by definition exceeded, so neither can
    // be held to the size check.
    if (r.target && *r.target && !r.want_missed) {
      EXPECT_LE(got->bytes.size(), *r.target) << r.what;
    }
  }
}

// Runs every possible answer from the floor of 20 up to the asked 95, where an off-by-one at
// either end of the search would show. Sizes are a step, 100 bytes up to the threshold and 200
// above it, so a target of 150 separates them exactly.
TEST(EncodeFinal, SearchFindsTheHighestFittingQualityForAnyThreshold) {
  const Picture pic = Picture::zeroed(1, 1, Layout::Rgb8);
  for (std::uint8_t threshold = 20; threshold <= 95; ++threshold) {
    FakeJpeg fake{[&](std::uint8_t q) { return q <= threshold ? 100u : 200u; }, {}, {}};
    const auto got = edit::encode_final(pic, ImageFormat::Jpeg, with_quality(95), CompressOptions{150}, fake.encoders());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->quality_used, threshold);
    EXPECT_LE(fake.qualities.size(), 9u);
  }
}

TEST(EncodeFinal, BackgroundAndOtherFormats) {
  const Picture pic = Picture::zeroed(1, 1, Layout::Rgba8);
  ResizeOptions o = with_quality(80);
  // Set while the mode is still the default one, so the first encoding must ignore it and use
  // white. Only FitMode::Pad brings the colour in.
  o.pad_color = {1, 2, 3};
  FakeJpeg fake{[](std::uint8_t) { return 10u; }, {}, {}};
  ASSERT_TRUE(edit::encode_final(pic, ImageFormat::Jpeg, o, {}, fake.encoders()));
  o.mode = FitMode::Pad;
  ASSERT_TRUE(edit::encode_final(pic, ImageFormat::Jpeg, o, {}, fake.encoders()));
  ASSERT_EQ(fake.backgrounds.size(), 2u);
  EXPECT_EQ(fake.backgrounds[0], (std::array<std::uint8_t, 3>{255, 255, 255}));
  EXPECT_EQ(fake.backgrounds[1], (std::array<std::uint8_t, 3>{1, 2, 3}));

  // PNG and WebP ignore a byte target and report no quality.
  o.png_level = codec::PngLevel::Smallest;
  // The fake returns 100,000 bytes against a target of 10, yet target_missed must stay false
  // because no search applies to this format.
  const auto png = edit::encode_final(pic, ImageFormat::Png, o, CompressOptions{10}, fake.encoders());
  ASSERT_TRUE(png);
  EXPECT_EQ(png->bytes.at(0), static_cast<std::uint8_t>(codec::PngLevel::Smallest));
  EXPECT_FALSE(png->quality_used);
  EXPECT_FALSE(png->target_missed);
  const auto webp = edit::encode_final(pic, ImageFormat::Webp, o, CompressOptions{10}, fake.encoders());
  ASSERT_TRUE(webp);
  EXPECT_EQ(webp->bytes.size(), 100000u);
  EXPECT_FALSE(webp->quality_used);
}

TEST(EncodeFinal, EncoderErrorsPassThrough) {
  const Picture pic = Picture::zeroed(1, 1, Layout::Rgb8);
  int calls = 0;
  edit::Encoders e;
  e.jpeg = [&](const Picture&, std::uint8_t, std::array<std::uint8_t, 3>) -> Result<std::vector<std::uint8_t>> {
    // The first encoding succeeds with 1,000 bytes, far over the target of 10, which forces a
    // second one. The failure therefore arises inside the search, and its kind and message must
    // reach the caller unchanged.
    if (++calls == 2) return fail(ErrorKind::Internal, "encoder broke");
    return std::vector<std::uint8_t>(1000);
  };
  const auto got = edit::encode_final(pic, ImageFormat::Jpeg, with_quality(90), CompressOptions{10}, e);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "encoder broke");
  EXPECT_EQ(got.error().kind, ErrorKind::Internal);
}

// With the real JPEG encoder, a reachable target is met and the file decodes.
TEST(EncodeFinal, RealEncoderMeetsAReachableTarget) {
  Picture pic = Picture::uninit(96, 64, Layout::Rgb8);
  // A repeatable, busy pattern, so that the compressed size really depends on the quality.
  for (std::size_t i = 0; i < pic.data.size(); ++i) pic.data[i] = static_cast<std::uint8_t>((i * 37) ^ (i >> 5));
  // Using the size at quality 60 as the target guarantees that at least one quality under 95 fits.
  const auto at60 = codec::encode_jpeg(pic, 60, {255, 255, 255});
  ASSERT_TRUE(at60);
  const auto got = edit::encode_final(pic, ImageFormat::Jpeg, with_quality(95), CompressOptions{at60->size()});
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->target_missed);
  EXPECT_LE(got->bytes.size(), at60->size());
  EXPECT_GE(*got->quality_used, 20);
  EXPECT_LT(*got->quality_used, 95);
  EXPECT_TRUE(codec::decode_bytes(got->bytes));
}
