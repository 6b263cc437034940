/*
 * Checks the way a cut-out subject is found and placed in the middle of a canvas. detect turns
 * alpha into a bounding box, joining opaque runs into parts and dropping specks; core_threshold
 * raises the alpha limit so that a soft shadow does not count as subject. placement turns the box
 * into a size and position, and apply draws the subject on the chosen background or reports in a
 * note why it used the whole picture or found nothing. size_stage and planned_size choose between
 * this path and the ordinary resize, so both must follow the same canvas rules.
 */
#include "masks/autocenter.hpp"

#include "base/bands.hpp"
#include "segment/sha256.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vanteq_core;
using namespace vanteq_core::autocenter;

namespace {

// Transparent white RGBA picture.
Picture clear_rgba(std::uint32_t w, std::uint32_t h) {
  // Zeroing leaves alpha at 0, and the loop sets only the three colour bytes. White hidden under
  // alpha 0 lets a test notice when the colour of transparent pixels leaks into the result.
  Picture p = Picture::zeroed(w, h, Layout::Rgba8);
  for (std::size_t i = 0; i < p.pixel_count(); ++i) p.data[4 * i] = p.data[4 * i + 1] = p.data[4 * i + 2] = 255;
  return p;
}

// Replaces pixels, alpha included, and does not blend, so a later rectangle wins where two
// overlap. The rectangle must lie inside the picture.
void fill_rect(Picture& p, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
               std::array<std::uint8_t, 4> px) {
  for (std::uint32_t j = y; j < y + h; ++j)
    for (std::uint32_t i = x; i < x + w; ++i) std::copy(px.begin(), px.end(), p.row(j) + 4 * std::size_t{i});
}

std::array<std::uint8_t, 4> pixel(const Picture& p, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* d = p.row(y) + 4 * std::size_t{x};
  return {d[0], d[1], d[2], d[3]};
}

// A side of 0 stands for the picture's own side. Padding, background and upscaling stay at their
// defaults until a test sets them.
AutoCenterOptions canvas(std::uint32_t w, std::uint32_t h) {
  AutoCenterOptions o;
  o.enabled = true;
  o.width = w;
  o.height = h;
  return o;
}

constexpr std::array<std::uint8_t, 4> kRed{200, 20, 10, 255};

}  // namespace

// Results are width, height, x, y. Padding is a percentage taken off at each side: 8 % of 1000
// leaves 840, so 200 × 100 grows to 840 × 420 at (80, 290). It is limited to 0 to 40, so at least
// a fifth of the canvas remains, and NaN falls back to 8.
TEST(AutoCenterPlacement, Examples) {
  struct Row {
    const char* name; std::uint32_t bw, bh, cw, ch; float pad; bool up; Placement want;
  } rows[] = {
      {"no upscale keeps size", 200, 100, 1000, 1000, 8, false, {200, 100, 400, 450}},
      {"upscale to the padded box", 200, 100, 1000, 1000, 8, true, {840, 420, 80, 290}},
      {"padding 40 leaves a fifth", 2000, 1000, 1000, 1000, 40, false, {200, 100, 400, 450}},
      {"padding 55 counts as 40", 2000, 1000, 1000, 1000, 55, false, {200, 100, 400, 450}},
      {"NaN padding counts as 8", 2000, 1000, 1000, 1000, std::numeric_limits<float>::quiet_NaN(), false,
       {840, 420, 80, 290}},
      {"negative padding counts as 0", 2000, 1000, 1000, 1000, -5, false, {1000, 500, 0, 250}},
      {"a sliver keeps one pixel", 100000, 1, 100, 100, 0, false, {100, 1, 0, 49}},
      {"odd remainder rounds the position down", 3, 3, 10, 10, 0, false, {3, 3, 3, 3}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    AutoCenterOptions o = canvas(r.cw, r.ch);
    o.padding_pct = r.pad;
    o.allow_upscale = r.up;
    EXPECT_EQ(placement(r.bw, r.bh, r.cw, r.ch, o), r.want);
  }
}

// A part must fail both tests to be dropped. 300 pixels are below min_area, but beside a product
// of 20,000 pixels, 1 % is 200 and the part stays; beside 200,000 pixels, 1 % is 2000 and it goes.
TEST(AutoCenterDetect, SpecksAreLeftOut) {
  // 2000 × 2000 gives min_area 400. A speck is smaller than that and below 1 % of the largest part.
  struct Row {
    const char* name; std::uint32_t product_w, product_h; std::uint32_t part_w, part_h; bool part_kept;
  } rows[] = {
      {"dust next to a large product", 500, 400, 2, 5, false},
      {"300 px part next to a 200,000 px product", 500, 400, 20, 15, false},
      {"300 px part next to a 20,000 px product", 200, 100, 20, 15, true},
      {"a part of min_area is kept", 500, 400, 20, 20, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Picture p = clear_rgba(2000, 2000);
    fill_rect(p, 700, 800, r.product_w, r.product_h, kRed);
    fill_rect(p, 100, 100, r.part_w, r.part_h, kRed);
    const Detection d = detect(p, 8);
    EXPECT_EQ(d.status, DetectStatus::Found);
    // Dropped specks still count as opaque here: transparent_count is taken from alpha alone,
    // before any part is left out.
    EXPECT_EQ(d.transparent_count, 4'000'000u - r.product_w * r.product_h - r.part_w * r.part_h);
    const Detection product_only{700, 800, r.product_w, r.product_h, d.transparent_count, DetectStatus::Found};
    // The box that covers both parts starts at the part's corner and ends at the product's far
    // corner. For the 500 × 400 product that is 1100 × 1100 from (100, 100).
    const Detection with_part{100, 100, 700 + r.product_w - 100, 800 + r.product_h - 100, d.transparent_count,
                              DetectStatus::Found};
    EXPECT_EQ(d, r.part_kept ? with_part : product_only);
  }
}

TEST(AutoCenterDetect, ThresholdAndEmpty) {
  Picture p = clear_rgba(40, 30);
  EXPECT_EQ(detect(p, 1).status, DetectStatus::Nothing);
  fill_rect(p, 5, 6, 10, 4, {0, 0, 0, 100});
  // The threshold is inclusive: alpha 100 counts as opaque at 100 and as transparent at 101. The
  // 40 subject pixels are missing from the transparent count of 1200.
  EXPECT_EQ(detect(p, 100), (Detection{5, 6, 10, 4, 1200 - 40, DetectStatus::Found}));
  EXPECT_EQ(detect(p, 101).status, DetectStatus::Nothing);
}

TEST(AutoCenterDetect, DiagonalLineJoinsAcrossRowBands) {
  // Large enough to be labelled in bands. The 1-pixel diagonal is one
  // component only if runs touching diagonally are joined, across the band
  // seams too; then the 10-pixel speck is below 1 % of it and left out.
  const std::uint32_t n = 1600;
  Picture p = clear_rgba(n, n);
  const std::uint32_t line = 1200;
  // Neighbouring pixels of this line touch only at their corners. Joined they make 1200 pixels, 1
  // % of which is 12, just above the speck's 10.
  for (std::uint32_t i = 0; i < line; ++i) fill_rect(p, i, i, 1, 1, kRed);
  fill_rect(p, 1590, 1590, 10, 1, kRed);
  const Detection d = detect(p, 8);
  EXPECT_EQ(d, (Detection{0, 0, line, line, std::uint64_t{n} * n - line - 10, DetectStatus::Found}));
}

TEST(AutoCenterDetect, RefusedThreadsGiveTheSameDetection) {
  // Banded labelling with no helper thread to be had runs on the caller
  // alone: same result, and the process is not taken down.
  const std::uint32_t n = 1600;
  Picture p = clear_rgba(n, n);
  fill_rect(p, 100, 200, 900, 700, kRed);
  const Detection threaded = detect(p, 8);
  // The switch acts on the whole process, so it has to be turned off again straight after the
  // call, or later tests would run without helper threads too.
  bands::refuse_threads_for_testing(true);
  const Detection alone = detect(p, 8);
  bands::refuse_threads_for_testing(false);
  EXPECT_EQ(alone, threaded);
  EXPECT_EQ(alone.status, DetectStatus::Found);
}

TEST(AutoCenterDetect, LabelLimitFallsBackToTheOpaqueBox) {
  // An alpha checkerboard has one run per opaque pixel: 2000 × 2000 gives exactly
  // 2,000,000 runs (still labelled), two more rows exceed the limit.
  for (const auto& [rows, status] : {std::pair{2000u, DetectStatus::Found}, std::pair{2002u, DetectStatus::AllOpaqueBox}}) {
    SCOPED_TRACE(rows);
    Picture p = clear_rgba(2000, rows);
    // Odd rows start one column later, which leaves 1000 single-pixel runs in each row: 2000 rows
    // make 2,000,000 runs and 2002 rows make 2,002,000.
    for (std::uint32_t y = 0; y < rows; ++y)
      for (std::uint32_t x = (y & 1); x < 2000; x += 2) p.row(y)[4 * std::size_t{x} + 3] = 255;
    const Detection d = detect(p, 8);
    // The box covers the full picture either way, so only the status shows whether the parts were
    // labelled or the plain box of opaque pixels was used.
    EXPECT_EQ(d.status, status);
    EXPECT_EQ(d.transparent_count, std::uint64_t{2000} * rows / 2);
    EXPECT_EQ(d.w, 2000u);
    EXPECT_EQ(d.h, rows);
  }
}

// The core threshold is half the median alpha of the pixels at or above t, but never below t. Of
// 6400 such pixels 3600 are solid, so the median is 255 and the result 127. At alpha 12, half
// would be 6, so t = 8 stands.
TEST(AutoCenterDetect, CoreThresholdSkipsHaze) {
  Picture p = clear_rgba(100, 100);
  fill_rect(p, 10, 10, 80, 80, {0, 0, 0, 30});  // soft shadow
  fill_rect(p, 30, 30, 60, 60, {0, 0, 0, 255});  // solid body, more than half of the shadowed area
  EXPECT_EQ(core_threshold(p, 8), 127);
  EXPECT_EQ(core_threshold(clear_rgba(10, 10), 8), 8) << "no pixel at or above t";
  Picture faint = clear_rgba(10, 10);
  fill_rect(faint, 0, 0, 10, 10, {0, 0, 0, 12});
  EXPECT_EQ(core_threshold(faint, 8), 8) << "half the median below t gives t";
}

// Both directions round to the nearest value, so a round trip can be off by a little: 200 at alpha
// 128 becomes 100, and 100 · 255 / 128 = 199.2 comes back as 199. At alpha 0 the colour is lost
// and stays 0.
TEST(AutoCenterPremultiply, RoundTripRules) {
  Picture p = Picture::zeroed(4, 1, Layout::Rgba8);
  p.data = {200, 100, 50, 255, 200, 100, 50, 128, 200, 100, 50, 0, 255, 255, 255, 1};
  premultiply(p);
  EXPECT_EQ(p.data, (pixels::Bytes{200, 100, 50, 255, 100, 50, 25, 128, 0, 0, 0, 0, 1, 1, 1, 1}));
  unpremultiply(p);
  EXPECT_EQ(p.data, (pixels::Bytes{200, 100, 50, 255, 199, 100, 50, 128, 0, 0, 0, 0, 255, 255, 255, 1}));
}

// With nothing transparent there is no subject to find, so the whole picture is placed and a note
// says so. A picture that is transparent throughout gets a different note and is still a
// successful result.
TEST(AutoCenterApply, NotesAndWholePictures) {
  Picture opaque = Picture::zeroed(300, 200, Layout::Rgb8);
  Picture solid = clear_rgba(300, 200);
  fill_rect(solid, 0, 0, 300, 200, kRed);
  struct Row {
    const char* name; const Picture* pic; std::optional<AutoCenterNote> note;
  } rows[] = {
      {"no alpha channel", &opaque, AutoCenterNote::WholeImage},
      {"alpha 255 everywhere", &solid, AutoCenterNote::WholeImage},
  };
  Picture clear = clear_rgba(300, 200);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto out = apply(*r.pic, canvas(1000, 1000), ImageFormat::Png);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->note, r.note);
    EXPECT_EQ(out->picture.width, 1000u);
    // Whole picture kept at its size in the middle (no upscale).
    EXPECT_EQ(pixel(out->picture, 350, 400), pixel(pixels::to_rgba8(*r.pic), 0, 0));
    EXPECT_EQ(pixel(out->picture, 349, 400), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  }
  auto none = apply(clear, canvas(1000, 1000), ImageFormat::Png);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->note, AutoCenterNote::NoObject);
  EXPECT_EQ(note_text(AutoCenterNote::NoObject), "ac-no-object");
  EXPECT_EQ(note_text(AutoCenterNote::WholeImage), "ac-whole-image");
}

TEST(AutoCenterApply, SubjectDrawnExactlyOnEachBackground) {
  // The subject of 200 × 100 keeps its size and lands at (400, 450), ending at (599, 549).
  // Unscaled pixels are copied without a filter, so the colours can be compared exactly.
  Picture p = clear_rgba(500, 300);
  fill_rect(p, 100, 50, 200, 100, kRed);
  // Overwrites the subject's first pixel. It is the only one that shows how each background
  // blends: on the custom colour, blue gives 128 + 3 · 127 / 255 = 129.49, cut to 129.
  fill_rect(p, 100, 50, 1, 1, {0, 0, 255, 128});  // one half-transparent corner pixel
  struct Row {
    const char* name; Background bg; ImageFormat fmt; std::array<std::uint8_t, 4> outside, corner;
  } rows[] = {
      // Float overlay, truncated: 255·(1 − 128/255) comes out just below 127.
      {"white", Background::White, ImageFormat::Png, {255, 255, 255, 255}, {126, 126, 255, 255}},
      {"transparent", Background::Transparent, ImageFormat::Png, {255, 255, 255, 0}, {0, 0, 255, 128}},
      {"transparent as JPEG is white", Background::Transparent, ImageFormat::Jpeg, {255, 255, 255, 255},
       {126, 126, 255, 255}},
      {"custom", Background::Custom, ImageFormat::Webp, {1, 2, 3, 255}, {0, 0, 129, 255}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    AutoCenterOptions o = canvas(1000, 1000);
    o.ignore_haze = false;
    o.background = r.bg;
    o.color = {1, 2, 3};
    auto out = apply(p, o, r.fmt);
    ASSERT_TRUE(out.has_value());
    EXPECT_FALSE(out->note.has_value());
    // The four probes sit on both sides of the subject's left and right edges, so a shift by one
    // column fails.
    EXPECT_EQ(pixel(out->picture, 399, 450), r.outside);
    EXPECT_EQ(pixel(out->picture, 400, 450), r.corner);
    EXPECT_EQ(pixel(out->picture, 599, 549), kRed);
    EXPECT_EQ(pixel(out->picture, 600, 549), r.outside);
  }
}

TEST(AutoCenterApply, HazeCoreSetsScaleAndCentre) {
  // A solid body (most of the subject) off-centre in a wide soft shadow. With
  // haze ignored the body sets scale and centre: 300 × 150 into the 80 × 80
  // padded box of a 100 × 100 canvas; the shadow stays visible around it and
  // is cut at the canvas edge (the window lands at x = -1, clipped).
  Picture p = clear_rgba(420, 220);
  fill_rect(p, 10, 10, 400, 200, {0, 0, 0, 30});
  fill_rect(p, 100, 50, 300, 150, kRed);
  AutoCenterOptions o = canvas(100, 100);
  o.padding_pct = 10;
  o.allow_upscale = true;
  o.background = Background::White;
  auto out = apply(p, o, ImageFormat::Png);
  ASSERT_TRUE(out.has_value());
  EXPECT_FALSE(out->note.has_value());
  const Picture& c = out->picture;
  const std::array<std::uint8_t, 4> shadow{225, 225, 225, 255};  // (255·225 + 127) / 255, integer blend
  const std::array<std::uint8_t, 4> white{255, 255, 255, 255};
  // The body of 300 × 150 is scaled by 80 / 300 to 80 × 40 and covers columns 10 to 89 and rows 30
  // to 69. These three probes lie inside it.
  EXPECT_EQ(pixel(c, 50, 50), kRed);
  EXPECT_EQ(pixel(c, 15, 50), kRed);
  EXPECT_EQ(pixel(c, 85, 50), kRed);
  EXPECT_EQ(pixel(c, 5, 50), shadow);
  // The shadow reaches 40 source rows above the body, about 10.7 rows after scaling, so row 22 is
  // still shadow and row 10 is plain background.
  EXPECT_EQ(pixel(c, 50, 22), shadow);
  EXPECT_EQ(pixel(c, 50, 10), white);

  o.ignore_haze = false;  // the whole shadow is the subject now: 400 × 200 → 80 × 40
  auto plain = apply(p, o, ImageFormat::Png);
  ASSERT_TRUE(plain.has_value());
  // Now the shadow fills columns 10 to 89, and the body begins only near column 28, so the same
  // probe shows shadow where it showed the body before.
  EXPECT_EQ(pixel(plain->picture, 15, 50), (std::array<std::uint8_t, 4>{225, 225, 225, 255}));
  // The shadow's box starts at row 30, so row 29 must be untouched background.
  EXPECT_EQ(pixel(plain->picture, 50, 29), white);
}

TEST(AutoCenterApply, UpscaledCorePlacesTheSamePixelsWhateverFallsOffTheCanvas) {
  // A small body in a haze wider than the canvas reaches, scaled up 25
  // times: only what lands on the canvas is resampled, and those pixels are
  // the ones a whole-window resample would give (digest taken from it).
  Picture p = clear_rgba(400, 300);
  for (std::uint32_t y = 20; y < 280; ++y) {
    for (std::uint32_t x = 20; x < 380; ++x) {
      // Colour follows the position, so a shift of a single pixel changes the digest. Columns
      // above 255 wrap around in the cast, which adds sharp steps for the resampling filter.
      fill_rect(p, x, y, 1, 1, {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 90, 40});
    }
  }
  for (std::uint32_t y = 140; y < 156; ++y) {
    for (std::uint32_t x = 190; x < 214; ++x) {
      fill_rect(p, x, y, 1, 1, {static_cast<std::uint8_t>(x * 3), static_cast<std::uint8_t>(y * 5), 20, 255});
    }
  }
  AutoCenterOptions o = canvas(640, 480);
  o.padding_pct = 0;
  o.allow_upscale = true;
  o.ignore_haze = true;
  o.background = Background::White;
  auto out = apply(p, o, ImageFormat::Png);
  ASSERT_TRUE(out.has_value());
  // The digest covers every byte of the canvas, so any change to scaling, blending or rounding
  // fails here, even one too small to see.
  const auto digest = ai_bgremove::sha256::digest(out->picture.data);
  EXPECT_EQ(ai_bgremove::sha256::to_hex(digest), "fe1822f74d376fff0561dc0d11f422cff7264731e1fb6e3ce799267baa523b34");
}

TEST(AutoCenterApply, CanvasSizeRules) {
  Picture p = clear_rgba(64, 48);
  fill_rect(p, 10, 10, 5, 5, kRed);
  // Both sides at 0 take the picture's own 64 × 48 as the canvas.
  auto own = apply(p, canvas(0, 0), ImageFormat::Png);
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->picture.width, 64u);
  EXPECT_EQ(own->picture.height, 48u);
  // Each side is checked by itself: a canvas of few pixels is still refused when one side passes
  // 20000. apply and canvas_size must give the same error, so that a size preview and the real run
  // agree.
  for (auto [w, h] : {std::pair{20001u, 10u}, std::pair{10u, 20001u}}) {
    auto big = apply(p, canvas(w, h), ImageFormat::Png);
    ASSERT_FALSE(big.has_value());
    EXPECT_EQ(big.error(), (EngineError{"Maximum output size is 20000 px per side", ErrorKind::InvalidOptions}));
    EXPECT_EQ(canvas_size(64, 48, canvas(w, h)).error(), big.error());
  }
  auto zero = apply(Picture{}, canvas(0, 10), ImageFormat::Png);
  EXPECT_EQ(zero.error(), (EngineError{"Source has zero size", ErrorKind::Corrupt}));
  auto empty_fixed = apply(Picture{}, canvas(10, 10), ImageFormat::Png);
  EXPECT_EQ(empty_fixed.error().kind, ErrorKind::Corrupt) << "an empty picture has nothing to place";
}

// When the format follows the source, a transparent canvas turns JPEG into PNG, because JPEG has
// no alpha. A format chosen by the user is kept, and the canvas becomes white instead.
TEST(AutoCenterSizeStage, FormatAndResizePath) {
  Picture p = clear_rgba(64, 48);
  fill_rect(p, 10, 10, 20, 10, kRed);
  AutoCenterOptions o = canvas(100, 100);
  o.background = Background::Transparent;
  struct Row {
    const char* name; resize::FormatChoice choice; ImageFormat in, out; std::uint8_t corner_alpha;
  } rows[] = {
      {"source JPEG with a transparent canvas becomes PNG", resize::FormatChoice::Source, ImageFormat::Jpeg,
       ImageFormat::Png, 0},
      {"chosen JPEG stays JPEG on white", resize::FormatChoice::Jpeg, ImageFormat::Jpeg, ImageFormat::Jpeg, 255},
      {"source WebP stays WebP", resize::FormatChoice::Source, ImageFormat::Webp, ImageFormat::Webp, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    resize::ResizeOptions ro;
    ro.format = r.choice;
    auto out = size_stage(p, ro, r.in, o);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->format, r.out);
    // The top left pixel lies outside the centred subject, so its alpha is that of the background
    // alone.
    EXPECT_EQ(pixel(out->picture, 0, 0)[3], r.corner_alpha);
    EXPECT_EQ(out->picture.width, 100u);
  }

  // Off: the ordinary resize, its plan and its errors.
  resize::ResizeOptions ro;
  ro.width = 32;
  // Default options mean auto-centring is off, and the width of 32 leads to an ordinary resize of
  // 64 × 48 to 32 × 24. planned_size has to name the same size without making a picture.
  auto resized = size_stage(p, ro, ImageFormat::Png, AutoCenterOptions{});
  ASSERT_TRUE(resized.has_value());
  EXPECT_EQ(resized->picture.width, 32u);
  EXPECT_EQ(resized->picture.height, 24u);
  EXPECT_FALSE(resized->note.has_value());
  EXPECT_EQ(planned_size(64, 48, ro, AutoCenterOptions{}).value(), (std::array<std::uint32_t, 2>{32, 24}));
  // With centring off and no side given, the ordinary resize has nothing to work with and its
  // error comes through.
  EXPECT_EQ(size_stage(p, resize::ResizeOptions{}, ImageFormat::Png, AutoCenterOptions{}).error().kind,
            ErrorKind::InvalidOptions);

  // With centring on, the canvas decides and the resize width of 32 is ignored. The side left at 0
  // comes from the source, giving 64 × 90.
  EXPECT_EQ(planned_size(64, 48, ro, canvas(0, 90)).value(), (std::array<std::uint32_t, 2>{64, 90}));
  EXPECT_EQ(planned_size(64, 48, ro, canvas(20001, 90)).error(),
            (EngineError{"Maximum output size is 20000 px per side", ErrorKind::InvalidOptions}));
  EXPECT_EQ(planned_size(0, 48, ro, canvas(0, 90)).error().message, "Source has zero size");
}
