// Scaled JPEG decodes: the size rule, and the pipeline, previews and
// thumbnails taking the reduced path with the right crop, orientation,
// reservation and output size (compared with the full-size path of the same
// pixels stored as PNG, which never decodes reduced).
#include <gtest/gtest.h>

#include <cmath>

#include "batch/decode_scale.hpp"
#include "batch/pipeline.hpp"
#include "batch/reservation.hpp"
#include "batch/preview.hpp"
#include "codec/codec.hpp"
#include "geometry/resample.hpp"
#include "masks/session.hpp"
#include "support/test_support.hpp"

namespace vb = vanteq_core::batch;
using vanteq_core::ImageFormat;
using vanteq_core::MemoryBudget;
using vanteq_core::Picture;
using vanteq_test::MemFs;

namespace {

// Smooth, position-dependent content: a misplaced crop or a turned picture
// shows as a large difference, the reduced decode itself as a tiny one.
Picture waves(std::uint32_t w, std::uint32_t h) {
  // Red changes only along x, green only along y and blue along both, so a shift on either axis or
  // a swap of axes shows. The values stay within 28 to 228, so nothing is clipped.
  return vanteq_test::make_picture(w, h, vanteq_core::Layout::Rgb8, [](std::uint32_t x, std::uint32_t y, std::size_t k) {
    if (k == 0) return 128 + 100 * std::sin(x / 37.0);
    if (k == 1) return 128 + 100 * std::cos(y / 23.0);
    return 128 + 90 * std::sin((x + 2.0 * y) / 51.0);
  });
}

// Peak signal-to-noise ratio in decibels over all channel bytes. A size mismatch gives 0, which
// fails the caller's lower bound and keeps the loop from reading past b; identical pictures give
// 99 instead of a division by zero. A bound of 36 allows a mean squared error of about 16, or
// roughly 4 levels per byte.
double psnr(const Picture& a, const Picture& b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.layout, b.layout);
  if (a.data.size() != b.data.size() || a.data.empty()) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < a.data.size(); ++i) {
    const double d = double(a.data[i]) - double(b.data[i]);
    sum += d * d;
  }
  const double mse = sum / double(a.data.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The box limits both sides and the picture keeps its proportions: 800 × 600 in a box of 100 comes
// out as 100 × 75.
vanteq_core::resize::ResizeOptions fit(std::uint32_t box) {
  vanteq_core::resize::ResizeOptions r;
  r.width = box;
  r.height = box;
  r.format = vanteq_core::resize::FormatChoice::Png;  // lossless out, so only the decode path differs
  return r;
}

// The rectangle is in fractions of the upright picture, so one crop serves both the turned JPEG
// and its PNG twin. On a width of 800, x = 0.25 starts at pixel 200.
vanteq_core::crop::CropOptions crop(double x, double y, double w, double h) {
  vanteq_core::crop::CropOptions c;
  c.enabled = true;
  c.rect = {x, y, w, h};
  return c;
}

// A JPEG of `pic` (with an EXIF orientation when not 1) at /in/p.jpg, and its
// full-size upright decode as PNG at /in/p.png.
void add_pair(MemFs& fs, const Picture& pic, std::uint16_t orientation) {
  auto jpeg = vanteq_test::jpeg_bytes(pic, 92);
  if (orientation != 1) jpeg = vanteq_test::jpeg_with_orientation(jpeg, orientation);
  // The PNG is made from the decoded JPEG, not from pic, so both files carry the same compression
  // loss and a comparison shows only what the reduced decode adds.
  auto full = vanteq_core::codec::decode_bytes(jpeg);
  ASSERT_TRUE(full);
  fs.add_file("/in/p.jpg", jpeg);
  fs.add_file("/in/p.png", vanteq_test::png_bytes(full->picture));
}

vb::EditedPicture edit(MemFs& fs, MemoryBudget& budget, const std::string& path, std::uint32_t box,
                       const vanteq_core::edit::EditOptions& e) {
  const std::atomic<bool> cancel{false};
  auto r = vb::edit_picture(fs, budget, cancel, fit(box), e, nullptr, path);
  EXPECT_TRUE(std::holds_alternative<vb::EditedPicture>(r));
  if (!std::holds_alternative<vb::EditedPicture>(r)) return {};
  return std::move(std::get<vb::EditedPicture>(r));
}

// What edit_picture reserves for the JPEG at `path` decoded at `eighths`.
std::uint64_t reserved_for(MemFs& fs, const std::string& path, std::uint8_t eighths, std::uint64_t out_px,
                           const vanteq_core::edit::EditOptions& e) {
  // The output size enters through out_px; the box of 1 in fit(1) must not affect the sum. Tests
  // compare the result with a permit for equality, which tells them which scale was decoded.
  const auto info = vanteq_core::formats::probe(fs, path);
  EXPECT_TRUE(info.has_value());
  if (!info) return 0;
  return vb::picture_reservation(*info, eighths, out_px, vb::chosen_format(fit(1).format, info->format), fit(1), e);
}

}  // namespace

// The reduced crop must be at least twice the output on both axes, and the picture sides and crop
// offset must land on whole pixels at that scale. The smallest of 1, 2 and 4 eighths that meets
// this is taken, else 8. For 6000 × 4000 into 1200 × 800, a half gives 3000 × 2000, enough for
// 2400 × 1600, while a quarter gives a width of 1500, too few.
TEST(DecodeScale, SizeRule) {
  using vanteq_core::crop::PixelRect;
  struct Row {
    const char* what;
    ImageFormat format;
    std::uint32_t w, h;
    PixelRect rect;
    std::uint32_t out_w, out_h;
    bool full_needed;
    std::uint8_t expected;
  };
  // In the 6004 row an eighth would be 750.5 pixels, but a quarter is 1501. An offset of 802 is
  // 200.5 at a quarter and 401 at a half, so 4 is expected although fewer pixels would do.
  const Row rows[] = {
      {"24 MP into 1200: a half keeps twice the output", ImageFormat::Jpeg, 6000, 4000, {0, 0, 6000, 4000}, 1200, 800, false, 4},
      {"small output: an eighth", ImageFormat::Jpeg, 6000, 4000, {0, 0, 6000, 4000}, 300, 200, false, 1},
      {"a quarter", ImageFormat::Jpeg, 6000, 4000, {0, 0, 6000, 4000}, 600, 400, false, 2},
      {"output above a quarter: full size", ImageFormat::Jpeg, 6000, 4000, {0, 0, 6000, 4000}, 1600, 1066, false, 8},
      {"one axis above half: full size", ImageFormat::Jpeg, 6000, 4000, {0, 0, 6000, 4000}, 1000, 2100, false, 8},
      {"PNG: full size", ImageFormat::Png, 6000, 4000, {0, 0, 6000, 4000}, 300, 200, false, 8},
      {"WebP: full size", ImageFormat::Webp, 6000, 4000, {0, 0, 6000, 4000}, 300, 200, false, 8},
      {"mask or auto-centre: full size", ImageFormat::Jpeg, 6000, 4000, {0, 0, 6000, 4000}, 300, 200, true, 8},
      {"side not a multiple of 8: the next exact scale", ImageFormat::Jpeg, 6004, 4000, {0, 0, 6004, 4000}, 300, 200, false, 2},
      {"odd side: full size", ImageFormat::Jpeg, 6001, 4000, {0, 0, 6001, 4000}, 300, 200, false, 8},
      {"crop on eighth-pixel bounds", ImageFormat::Jpeg, 6000, 4000, {800, 400, 2400, 1600}, 150, 100, false, 1},
      {"crop offset on half-pixel bounds only", ImageFormat::Jpeg, 6000, 4000, {802, 400, 2400, 1600}, 150, 100, false, 4},
      {"crop offset odd: full size", ImageFormat::Jpeg, 6000, 4000, {801, 400, 2400, 1600}, 150, 100, false, 8},
      {"the crop decides the ratio", ImageFormat::Jpeg, 6000, 4000, {0, 0, 1200, 800}, 400, 266, false, 8},
      {"empty output: full size", ImageFormat::Jpeg, 6000, 4000, {0, 0, 6000, 4000}, 0, 0, false, 8},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(vb::decode_eighths({r.format, r.w, r.h, r.rect, r.out_w, r.out_h, r.full_needed}), r.expected);
  }
  EXPECT_EQ(vb::scaled_rect({800, 400, 2400, 1600}, 2), (PixelRect{200, 100, 600, 400}));
}

TEST(DecodeScale, CodecDecodesEighthsAndTurnsAfterwards) {
  const Picture pic = waves(96, 64);
  const auto turned = vanteq_test::jpeg_with_orientation(vanteq_test::jpeg_bytes(pic, 92), 6);
  auto full = vanteq_core::codec::decode_bytes(turned);
  ASSERT_TRUE(full);
  MemFs fs;
  fs.add_file("/t.jpg", turned);
  fs.add_file("/t.png", vanteq_test::png_bytes(pic));
  // Both stored sides divide by 8, so each scale is exact; at 1 the upright result is 8 × 12.
  for (const std::uint8_t e : {1, 2, 4}) {
    SCOPED_TRACE(int(e));
    auto d = vanteq_core::codec::decode(fs, "/t.jpg", nullptr, e);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->eighths, e);
    EXPECT_EQ(d->picture.width, 64u * e / 8);  // upright: the stored 96 × 64 turned on its side
    EXPECT_EQ(d->picture.height, 96u * e / 8);
    const Picture reduced = vanteq_core::resample::resize_exact(full->picture, d->picture.width, d->picture.height,
                                                                vanteq_core::resample::Filter::Box);
    EXPECT_GT(psnr(d->picture, reduced), 30.0);
  }
  // A PNG ignores the requested scale, so callers must go by the eighths in the result, not by
  // what they asked for.
  auto png = vanteq_core::codec::decode(fs, "/t.png", nullptr, 2);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->eighths, 8);
  EXPECT_EQ(png->picture.width, 96u);
}

TEST(DecodeScale, PipelineMatchesTheFullSizePath) {
  struct Row {
    const char* what;
    std::uint16_t orientation;
    vanteq_core::crop::CropOptions crop;
    std::uint32_t box;
    // Follows from the size rule: the exact crop is 400 × 300 at (200, 120) with output 48 × 36,
    // so a quarter, 100 × 75, still covers the needed 96 × 72.
    std::uint8_t eighths;
  };
  // The picture is 800 × 600 stored; orientations 6 and 8 make it 600 × 800.
  const Row rows[] = {
      {"whole picture at a quarter", 1, {}, 100, 2},
      {"whole picture at a half", 1, {}, 200, 4},
      {"exact crop", 1, crop(0.25, 0.2, 0.5, 0.5), 48, 2},
      {"crop off the scaled grid takes the full size", 1, crop(201.0 / 800, 0.2, 0.5, 0.5), 48, 8},
      {"turned picture, exact crop", 6, crop(0.5, 0.25, 0.5, 0.5), 40, 2},
      {"turned picture, whole", 8, {}, 100, 2},
      {"output above half the crop", 1, crop(0.25, 0.25, 0.5, 0.5), 250, 8},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    MemFs fs;
    add_pair(fs, waves(800, 600), r.orientation);
    MemoryBudget budget(1ull << 30);
    vanteq_core::edit::EditOptions e;
    e.crop = r.crop;
    const vb::EditedPicture got = edit(fs, budget, "/in/p.jpg", r.box, e);
    const vb::EditedPicture want = edit(fs, budget, "/in/p.png", r.box, e);
    ASSERT_TRUE(got.permit);
    const std::uint64_t out_px = std::uint64_t{got.picture.width} * got.picture.height;
    // A full decode would also pass the picture comparison, so the permit's size is what shows
    // that the reduced path was taken.
    EXPECT_EQ(got.permit->bytes(), reserved_for(fs, "/in/p.jpg", r.eighths, out_px, e));
    // The PNG run reports its full decoded size; a reduced JPEG decode must report the same, not
    // its own smaller one.
    EXPECT_EQ(got.decoded_width, want.decoded_width);
    EXPECT_EQ(got.decoded_height, want.decoded_height);
    EXPECT_GT(psnr(got.picture, want.picture), 36.0);
  }
}

TEST(DecodeScale, SavedMaskOrAutoCentreKeepsTheFullSize) {
  MemFs fs;
  add_pair(fs, waves(800, 600), 1);
  MemoryBudget budget(1ull << 30);

  vanteq_core::edit::EditOptions refine_on;
  refine_on.refine.enabled = true;
  refine_on.refine.dir = "/refine";
  // Refine on without a session: nothing can apply, the reduced decode serves.
  vb::EditedPicture none = edit(fs, budget, "/in/p.jpg", 100, refine_on);
  ASSERT_TRUE(none.permit);
  // The output is 100 × 75, and a quarter of the picture, 200 × 150, is exactly twice that.
  EXPECT_EQ(none.permit->bytes(), reserved_for(fs, "/in/p.jpg", 2, 100 * 75, refine_on));
  EXPECT_EQ(none.refine_note, "refine-missing");

  namespace session = vanteq_core::refine::session;
  // The metadata file is enough to make the session count, so the same edit moves from 2 eighths
  // to 8. It must be added after the run above, which relies on its absence.
  fs.add_file(session::meta_path("/refine", session::session_key("/in/p.jpg")),
              vanteq_test::bytes_of(session::meta_text({800, 600, 1})));
  vb::EditedPicture masked = edit(fs, budget, "/in/p.jpg", 100, refine_on);
  ASSERT_TRUE(masked.permit);
  EXPECT_EQ(masked.permit->bytes(), reserved_for(fs, "/in/p.jpg", 8, 100 * 75, refine_on));

  vanteq_core::edit::EditOptions centred;
  centred.autocenter.enabled = true;
  centred.autocenter.width = 100;
  centred.autocenter.height = 100;
  vb::EditedPicture ac = edit(fs, budget, "/in/p.jpg", 100, centred);
  ASSERT_TRUE(ac.permit);
  // Auto-centring fills the whole 100 × 100 frame, so more output pixels are reserved than for a
  // plain fit.
  EXPECT_EQ(ac.permit->bytes(), reserved_for(fs, "/in/p.jpg", 8, 100 * 100, centred));
}

TEST(DecodeScale, PreviewsAndThumbnailsReportTheFullSize) {
  MemFs fs;
  add_pair(fs, waves(800, 600), 6);
  MemoryBudget budget(1ull << 30);
  std::vector<Picture> shown;
  for (const char* path : {"/in/p.jpg", "/in/p.png"}) {
    SCOPED_TRACE(path);
    auto original = vanteq_core::thumb::preview_original(fs, budget, path, 100);
    ASSERT_TRUE(original);
    EXPECT_EQ(original->src_width, 600u);
    EXPECT_EQ(original->src_height, 800u);
    // The preview is encoded, so it is decoded here to compare the JPEG and PNG sources by their
    // pixels.
    auto display = vanteq_core::codec::decode_bytes(original->bytes);
    ASSERT_TRUE(display);
    shown.push_back(std::move(display->picture));

    auto resized = vanteq_core::thumb::preview_resized(fs, budget, path, fit(100), 1000);
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized->src_width, 600u);
    EXPECT_EQ(resized->src_height, 800u);
    EXPECT_EQ(resized->out_width, 75u);
    EXPECT_EQ(resized->out_height, 100u);
  }
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_GT(psnr(shown[0], shown[1]), 30.0);
  // Every preview must have handed back its reservation by now; one still held would leave less
  // budget for later work.
  EXPECT_EQ(budget.in_use(), 0u);
}
