// Crop resolution, size planning and carrying a plan out.
#include "geometry/resize.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geometry/crop.hpp"
#include "geometry/resample.hpp"

using namespace vanteq_core;
using resize::PlanMode;

namespace {

// A side of 0 means "not given": plan works it out from the other side, and refuses the request
// when both are 0. Fields not set here, keep_aspect among them, stay at their defaults, so a test
// that needs another value sets it on the returned object.
ResizeOptions box(std::uint32_t w, std::uint32_t h, FitMode mode = FitMode::Fit, bool upscale = false) {
  ResizeOptions o;
  o.width = w;
  o.height = h;
  o.mode = mode;
  o.allow_upscale = upscale;
  return o;
}

// The picture starts uninitialised, so the loop has to write every pixel. The copy of four bytes
// and the stride of four both rest on the Rgba8 layout.
Picture solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> rgba) {
  Picture p = Picture::uninit(w, h, Layout::Rgba8);
  for (std::size_t i = 0; i < p.pixel_count(); ++i) std::memcpy(p.data.data() + i * 4, rgba.data(), 4);
  return p;
}

}  // namespace

// Plans are written as canvas width and height, then content width and height, then mode. Fit
// takes the smaller of the two scales: 4000 × 3000 into 1200 × 1200 gives min(0.3, 0.4) = 0.3, so
// 1200 × 900. Pad keeps that content on the full box, while Fill takes the larger scale, 0.4, and
// gets 1600 × 1200 behind a 1200 × 1200 canvas.
TEST(ResizePlan, Table) {
  // With the aspect ratio off, a side left at 0 keeps the source's length instead of following the
  // other side: 4000 × 3000 with width 800 stays 3000 high.
  ResizeOptions width_only_free = box(800, 0);
  width_only_free.keep_aspect = false;
  ResizeOptions both_free = box(300, 200);
  both_free.keep_aspect = false;
  struct Row {
    const char* what;
    std::uint32_t sw, sh;
    ResizeOptions o;
    ResizePlan want;
  };
  // Without upscaling, Fill keeps a 600 × 400 source at its own size and shrinks the square box to
  // 400 × 400, so the canvas is still covered. A side that would round to nothing is raised to 1:
  // 20000 × 1 at width 100 would be 0.005 high.
  const Row rows[] = {
      {"fit shrinks", 4000, 3000, box(1200, 1200), {1200, 900, 1200, 900, PlanMode::Plain}},
      {"fit keeps a small source", 600, 400, box(1200, 1200), {600, 400, 600, 400, PlanMode::Plain}},
      {"fit upscales when allowed", 600, 400, box(1200, 1200, FitMode::Fit, true),
       {1200, 800, 1200, 800, PlanMode::Plain}},
      {"pad", 4000, 3000, box(1200, 1200, FitMode::Pad), {1200, 1200, 1200, 900, PlanMode::Pad}},
      {"fill", 4000, 3000, box(1200, 1200, FitMode::Fill), {1200, 1200, 1600, 1200, PlanMode::Fill}},
      {"fill shrinks the box for a small source", 600, 400, box(1200, 1200, FitMode::Fill),
       {400, 400, 600, 400, PlanMode::Fill}},
      {"width only, aspect off", 4000, 3000, width_only_free, {800, 3000, 800, 3000, PlanMode::Plain}},
      {"both, aspect off", 4000, 3000, both_free, {300, 200, 300, 200, PlanMode::Plain}},
      {"width only keeps aspect", 4000, 3000, box(1000, 0), {1000, 750, 1000, 750, PlanMode::Plain}},
      {"height only, no upscale", 400, 300, box(0, 600), {400, 300, 400, 300, PlanMode::Plain}},
      {"a side never rounds to 0", 20000, 1, box(100, 0), {100, 1, 100, 1, PlanMode::Plain}},
      {"fill content may pass the side limit: only the canvas is made", 4000, 3000,
       box(18000, 18000, FitMode::Fill, true), {18000, 18000, 24000, 18000, PlanMode::Fill}},
      {"at the limit", 1000, 1000, box(20000, 20000, FitMode::Fit, true),
       {20000, 20000, 20000, 20000, PlanMode::Plain}},
  };
  for (const Row& r : rows) {
    const auto got = resize::plan(r.sw, r.sh, r.o);
    // Stops the test at the first refused plan, because the next lines read the value.
    ASSERT_TRUE(got.has_value()) << r.what << ": " << got.error().message;
    EXPECT_EQ(*got, r.want) << r.what << ": got canvas " << got->canvas_width << "x" << got->canvas_height
                            << " content " << got->content_width << "x" << got->content_height;
  }
}

// Two kinds of size error are kept apart. A requested side above 20000 is InvalidOptions, as the
// caller typed it; a side that only becomes too long through the source's shape is TooLarge, and
// its message names the size that was worked out.
TEST(ResizePlan, Refusals) {
  ResizeOptions tall = box(20000, 0);
  tall.keep_aspect = false;  // 1 × 100000 source: 20000 × 100000 would be 2 gigapixels
  // Covering 20000 × 20000 from a source 1 wide and 200,000,000 high needs a scale of 20000, so
  // the content would be 4,000,000,000,000 high. That does not fit the plan's 32-bit sides and
  // must be refused, although Fill content merely longer than 20000 is accepted in the table
  // above.
  ResizeOptions fill_thin = box(20000, 20000, FitMode::Fill, true);
  struct Row {
    const char* what;
    std::uint32_t sw, sh;
    ResizeOptions o;
    ErrorKind kind;
    const char* message;
  };
  // In the last row only the width is requested: 1000 to 10000 is a scale of 10, which turns the
  // height of 4000 into 40000.
  const Row rows[] = {
      {"zero source", 0, 10, box(10, 10), ErrorKind::Corrupt, "Source has zero size"},
      {"no side", 10, 10, box(0, 0), ErrorKind::InvalidOptions, "Enter a width, a height, or both"},
      {"width over the limit", 10, 10, box(20001, 0), ErrorKind::InvalidOptions,
       "Maximum output size is 20000 px per side"},
      {"height over the limit", 10, 10, box(5, 20001), ErrorKind::InvalidOptions,
       "Maximum output size is 20000 px per side"},
      {"planned side over the limit", 1, 100000, tall, ErrorKind::TooLarge,
       "The planned output of 20000\u00d7100000 px is larger than the maximum of 20000 px per side"},
      {"fill content beyond 32 bits", 1, 200000000, fill_thin, ErrorKind::TooLarge,
       "The planned output of 20000\u00d74000000000000 px is larger than the maximum of 20000 px per side"},
      {"upscale past the limit", 1000, 4000, box(10000, 0, FitMode::Fit, true), ErrorKind::TooLarge,
       "The planned output of 10000\u00d740000 px is larger than the maximum of 20000 px per side"},
  };
  for (const Row& r : rows) {
    const auto got = resize::plan(r.sw, r.sh, r.o);
    ASSERT_FALSE(got.has_value()) << r.what;
    EXPECT_EQ(got.error().kind, r.kind) << r.what;
    // The whole text is compared, so the reported numbers must be the true sizes and not values
    // cut down to 32 bits.
    EXPECT_EQ(got.error().message, r.message) << r.what;
  }
}

// A crop frame is given in fractions of the picture and resolved to whole pixels. A ratio then
// shrinks the frame around its centre: 500 × 400 at (250, 200) with 1:1 becomes 400 × 400, and x
// moves by (500 − 400) / 2 to 300.
TEST(Crop, ResolveTable) {
  // The default aspect leaves the frame free, so rows without a ratio test only the conversion
  // from fractions to pixels.
  auto frame = [](double x, double y, double w, double h, CropAspect a = {}) {
    return CropOptions{true, a, CropRect{x, y, w, h}};
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    const char* what;
    std::uint32_t w, h;
    CropOptions o;
    crop::PixelRect want;
  };
  // 32:18 is reduced to 16:9, and the largest whole step is min(1000 / 16, 800 / 9) = 62, giving
  // 992 × 558 at (4, 121). With 7:5 a frame of 5 × 2 pixels is below one step, so the height of 2
  // is kept and the width is rounded: 2 · 7 / 5 = 2.8 gives 3.
  const Row rows[] = {
      {"frame", 1000, 800, frame(0.25, 0.25, 0.5, 0.5), {250, 200, 500, 400}},
      {"frame with 1:1", 1000, 800, frame(0.25, 0.25, 0.5, 0.5, CropAspect::ratio(1, 1)), {300, 200, 400, 400}},
      {"ratio reduced by its divisor", 1000, 800, frame(0, 0, 1, 1, CropAspect::ratio(32, 18)), {4, 121, 992, 558}},
      {"ratio with a zero side is free", 1000, 800, frame(0.25, 0.25, 0.5, 0.5, CropAspect::ratio(0, 3)),
       {250, 200, 500, 400}},
      {"smaller than one ratio step", 10, 10, frame(0, 0, 0.5, 0.2, CropAspect::ratio(7, 5)), {1, 0, 3, 2}},
      {"non-finite gives the whole picture", 1000, 800, frame(nan, 0.1, 0.5, 0.5), {0, 0, 1000, 800}},
      {"infinite width too", 1000, 800, frame(0.1, 0.1, inf, 0.5), {0, 0, 1000, 800}},
      {"out of range is clamped", 100, 100, frame(-3, 0.5, 10, 10), {0, 50, 100, 50}},
      {"empty frame still gives one pixel", 100, 100, frame(1, 1, 0, 0), {99, 99, 1, 1}},
      {"disabled", 100, 100, CropOptions{false, {}, CropRect{0.5, 0.5, 0.1, 0.1}}, {0, 0, 100, 100}},
      {"empty picture", 0, 5, frame(0.5, 0.5, 0.1, 0.1), {0, 0, 0, 5}},
  };
  for (const Row& r : rows) {
    const crop::PixelRect got = crop::resolve(r.w, r.h, r.o);
    EXPECT_EQ(got, r.want) << r.what << ": got " << got.x << "," << got.y << " " << got.width << "x" << got.height;
  }
}

// Each byte holds its own index, so the result shows which pixels were taken. On 4 × 3 pixels the
// frame resolves to x 1, y 1 and 2 × 2, which is bytes 5, 6 in the second row and 9, 10 in the
// third.
TEST(Crop, ApplyCutsOrKeeps) {
  Picture p = Picture::uninit(4, 3, Layout::L8);
  for (std::size_t i = 0; i < p.data.size(); ++i) p.data[i] = static_cast<std::uint8_t>(i);
  const Picture whole = crop::apply(p, CropOptions{});
  EXPECT_EQ(whole.data, p.data);
  const Picture cut = crop::apply(p, CropOptions{true, {}, CropRect{0.25, 1.0 / 3, 0.5, 2.0 / 3}});
  ASSERT_EQ(cut.width, 2u);
  ASSERT_EQ(cut.height, 2u);
  EXPECT_EQ(cut.data, (pixels::Bytes{5, 6, 9, 10}));
}

TEST(ResizeApply, FillComputesOnlyTheCentreOfTheContent) {
  // 40 × 30 → content 16 × 12, canvas 12 × 12 cut from left 2.
  Picture src = Picture::uninit(40, 30, Layout::Rgb8);
  // The values repeat every 251 bytes, which does not divide evenly into the row length of 120, so
  // a cut that is off by a column or row gives different bytes.
  for (std::size_t i = 0; i < src.data.size(); ++i) src.data[i] = static_cast<std::uint8_t>(i * 7 % 251);
  const ResizeOptions o = box(12, 12, FitMode::Fill);
  const auto p = resize::plan(40, 30, o);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (ResizePlan{12, 12, 16, 12, PlanMode::Fill}));
  const Picture out = resize::apply(src, *p, o, ImageFormat::Png);
  // The slow way serves as the reference: resample the complete 16 × 12 content, then cut out
  // columns 2 to 13. Computing only the centre must give the same bytes, so the filter has to use
  // source pixels beyond the cut as well.
  const Picture full = resample::resize_exact(src, 16, 12, resample::Filter::Lanczos3);
  const Picture want = crop::cut(full, {2, 0, 12, 12});
  EXPECT_EQ(out.width, 12u);
  EXPECT_EQ(out.data, want.data);
}

TEST(ResizeApply, PadCanvasAndBackground) {
  const Picture src = solid(40, 30, {10, 20, 30, 255});
  ResizeOptions o = box(20, 20, FitMode::Pad);
  o.pad_color = {200, 100, 50};
  const auto p = resize::plan(40, 30, o);
  ASSERT_TRUE(p);
  // Content 20 × 15 on a canvas 20 high leaves 5 rows over: 2 go above and 3 below.
  EXPECT_EQ(*p, (ResizePlan{20, 20, 20, 15, PlanMode::Pad}));

  struct Row {
    bool transparent;
    ImageFormat format;
    std::uint8_t border_alpha;
  };
  // Transparent padding only where the format can hold it.
  for (const Row r : {Row{false, ImageFormat::Png, 255}, Row{true, ImageFormat::Png, 0},
                      Row{true, ImageFormat::Jpeg, 255}}) {
    o.pad_transparent = r.transparent;
    const Picture out = resize::apply(src, *p, o, r.format);
    ASSERT_EQ(out.layout, Layout::Rgba8);
    ASSERT_EQ(out.width, 20u);
    ASSERT_EQ(out.height, 20u);
    const std::uint8_t* border = out.row(0);  // top = (20 - 15) / 2 = 2 rows of padding
    // Row 2 is the first picture row; column 10 is the middle of the width.
    const std::uint8_t* inside = out.row(2) + 4 * 10;
    EXPECT_EQ(border[0], 200);
    EXPECT_EQ(border[1], 100);
    EXPECT_EQ(border[2], 50);
    EXPECT_EQ(border[3], r.border_alpha);
    EXPECT_EQ(out.row(1)[3], r.border_alpha);
    EXPECT_EQ(inside[0], 10);
    EXPECT_EQ(inside[3], 255);
    EXPECT_EQ(out.row(16)[3], 255);  // last picture row
    EXPECT_EQ(out.row(17)[3], r.border_alpha);
  }

  // Semi-transparent content is blended over an opaque canvas.
  const Picture half = solid(20, 10, {0, 0, 0, 128});
  o.pad_transparent = false;
  o.pad_color = {255, 255, 255};
  // Built by hand, not by plan, with content equal to the source size. The picture starts at row
  // (20 − 10) / 2 = 5, so row 10 lies inside it.
  const ResizePlan direct{20, 20, 20, 10, PlanMode::Pad};
  const Picture out = resize::apply(half, direct, o, ImageFormat::Png);
  // Black at alpha 128 over white leaves 255 · (255 − 128) / 255 = 127, and the opaque canvas
  // keeps alpha at 255.
  EXPECT_EQ(out.row(10)[0], 127);
  EXPECT_EQ(out.row(10)[3], 255);
}

TEST(ResizeApply, PlainResamplesOnlyWhenNeeded) {
  const Picture src = solid(8, 6, {1, 2, 3, 4});
  const ResizeOptions o = box(8, 6);
  const Picture same = resize::apply(src, ResizePlan{8, 6, 8, 6, PlanMode::Plain}, o, ImageFormat::Png);
  // A plan of the source's own size must return the bytes unchanged.
  EXPECT_EQ(same.data, src.data);
  const Picture smaller = resize::apply(src, ResizePlan{4, 3, 4, 3, PlanMode::Plain}, o, ImageFormat::Png, 2);
  EXPECT_EQ(smaller.width, 4u);
  EXPECT_EQ(smaller.layout, Layout::Rgba8);
}
