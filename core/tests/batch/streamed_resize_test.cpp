// The size stage done while a JPEG is decoded: the same bytes as decoding,
// cutting and resizing one after another, and the ordinary path wherever the
// file does not fit it.
#include "batch/streamed_resize.hpp"

#include <gtest/gtest.h>

#include "batch/decode_scale.hpp"
#include "batch/pipeline.hpp"
#include "codec/codec.hpp"
#include "support/test_support.hpp"

namespace vb = vanteq_core::batch;
using namespace vanteq_core;
using vanteq_test::MemFs;

namespace {

// Each sample depends on column, row and channel, so a shifted cut, a swapped channel or a
// misplaced row changes the bytes. A flat picture would hide all three.
Picture texture(std::uint32_t w, std::uint32_t h, Layout layout) {
  return vanteq_test::make_picture(w, h, layout, [](std::uint32_t x, std::uint32_t y, std::size_t k) {
    return (x * 7 + y * 13 + k * 50 + (x * y) % 17) % 256;
  });
}

resize::ResizeOptions box(std::uint32_t w, std::uint32_t h, resize::FitMode mode = resize::FitMode::Fit) {
  resize::ResizeOptions r;
  r.width = w;
  r.height = h;
  r.mode = mode;
  r.format = resize::FormatChoice::Png;  // lossless out: any difference is the pipeline's
  return r;
}

// The job keeps a pointer to the resize options given to job_for, so those options must outlive
// it. Here they live in the table of cases.
struct Job {
  vb::StreamedResize job;
  ImageInfo info;
};

// What edit_picture hands the streamed path for this picture and these options.
Job job_for(const FileSystem& fs, const std::string& path, const resize::ResizeOptions& r, const crop::CropOptions& c) {
  auto info = formats::probe(fs, path);
  EXPECT_TRUE(info);
  // The order matters: the plan is made for the cut area, not the whole picture, and the decode
  // scale needs both the area and the planned size.
  const auto rect = crop::resolve(info->width, info->height, c);
  const auto plan = resize::plan(rect.width, rect.height, r);
  EXPECT_TRUE(plan);
  const std::uint8_t eighths = vb::decode_eighths(
      {info->format, info->width, info->height, rect, plan->content_width, plan->content_height, false});
  return {{rect, eighths, 0, *plan, &r, ImageFormat::Png}, *info};
}

// Decode, cut and resize one after another.
Picture one_after_another(const FileSystem& fs, const std::string& path, const Job& j) {
  // Decoded at the same scale as the streamed path. A full-size decode would give the resizer
  // other pixels, and the bytes could not be expected to match.
  auto d = codec::decode(fs, path, nullptr, j.job.eighths);
  EXPECT_TRUE(d);
  // The job's rectangle is in full-size pixels and has to be brought down to the reduced picture
  // before cutting.
  const crop::PixelRect r = vb::scaled_rect(j.job.rect, j.job.eighths);
  Picture cut = d->picture;
  if (r.x != 0 || r.y != 0 || r.width != cut.width || r.height != cut.height) cut = crop::cut(cut, r);
  return resize::apply(std::move(cut), j.job.plan, *j.job.resize, ImageFormat::Png);
}

// The values are fractions of the picture's sides: 0.25, 0.25, 0.5, 0.5 on 800 × 640 asks for 400
// × 320 pixels starting at 200, 160.
crop::CropOptions crop_of(double x, double y, double w, double h) {
  crop::CropOptions c;
  c.enabled = true;
  c.rect = {x, y, w, h};
  return c;
}

}  // namespace

TEST(StreamedResize, GivesTheBytesOfDecodeCutAndResize) {
  struct Case {
    const char* what;
    Picture picture;
    std::uint16_t orientation;
    resize::ResizeOptions resize;
    crop::CropOptions crop;
    bool streamed;
  };
  auto upscale = box(500, 500);
  upscale.allow_upscale = true;
  // The last field says whether the streamed path must take the file. Orientations 3 and 6 need
  // the picture turned, and 100 × 80 already fits its 100 × 100 box, so these three go the
  // ordinary way.
  const Case cases[] = {
      {"fit", texture(640, 480, Layout::Rgb8), 1, box(100, 100), {}, true},
      {"fill", texture(640, 480, Layout::Rgb8), 1, box(90, 120, resize::FitMode::Fill), {}, true},
      {"pad", texture(640, 480, Layout::Rgb8), 1, box(120, 120, resize::FitMode::Pad), {}, true},
      {"crop", texture(640, 480, Layout::Rgb8), 1, box(70, 70), crop_of(0.13, 0.21, 0.5, 0.6), true},
      {"reduced decode with crop", texture(800, 640, Layout::Rgb8), 1, box(60, 60), crop_of(0.25, 0.25, 0.5, 0.5), true},
      {"grey", texture(320, 200, Layout::L8), 1, box(100, 100), {}, true},
      {"enlarging", texture(120, 90, Layout::Rgb8), 1, upscale, {}, true},
      {"mirrored: whole decode", texture(320, 200, Layout::Rgb8), 3, box(100, 100), {}, false},
      {"turned: whole decode", texture(320, 200, Layout::Rgb8), 6, box(100, 100), {}, false},
      {"already the size: whole decode", texture(100, 80, Layout::Rgb8), 1, box(100, 100), {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemFs fs;
    auto jpeg = vanteq_test::jpeg_bytes(c.picture, 90);
    if (c.orientation != 1) jpeg = vanteq_test::jpeg_with_orientation(jpeg, c.orientation);
    fs.add_file("/in/p.jpg", jpeg);
    const Job j = job_for(fs, "/in/p.jpg", c.resize, c.crop);
    const Picture want = one_after_another(fs, "/in/p.jpg", j);

    // Two layers of result: an empty optional means the streamed path did not take the file, while
    // a filled one holds either a picture or a decoding error. Only the first is compared with the
    // table; an error fails the test.
    auto streamed = vb::may_stream(j.info, j.job, false) ? vb::decode_resized(fs, "/in/p.jpg", nullptr, j.info, j.job)
                                                         : std::nullopt;
    EXPECT_EQ(streamed.has_value(), c.streamed);
    if (streamed) {
      ASSERT_TRUE(*streamed) << (*streamed).error().message;
      EXPECT_EQ((*streamed)->data, want.data);
    }

    // The same file again through edit_picture, which chooses the path itself. The bytes must
    // match in every case, streamed or not, so the choice never shows in the output. The budget of
    // 1 GiB is far above what these small pictures need.
    MemoryBudget budget(1ull << 30);
    edit::EditOptions e;
    e.crop = c.crop;
    const std::atomic<bool> cancel{false};
    auto r = vb::edit_picture(fs, budget, cancel, c.resize, e, nullptr, "/in/p.jpg");
    ASSERT_TRUE(std::holds_alternative<vb::EditedPicture>(r));
    const auto& got = std::get<vb::EditedPicture>(r);
    EXPECT_EQ(got.picture.width, want.width);
    EXPECT_EQ(got.picture.height, want.height);
    EXPECT_EQ(got.picture.layout, want.layout);
    EXPECT_EQ(got.picture.data, want.data);
    // The reported decoded size is that of the source file, even when the JPEG was decoded at a
    // reduced scale or cut.
    EXPECT_EQ(got.decoded_width, j.info.width);
    EXPECT_EQ(got.decoded_height, j.info.height);
  }
}

TEST(StreamedResize, ADamagedFileFailsWithTheDecodersError) {
  const auto jpeg = vanteq_test::jpeg_bytes(texture(640, 480, Layout::Rgb8), 90);
  // Keeping the first three quarters leaves the header whole, so the file can still be probed and
  // planned and fails only during decoding.
  std::vector<std::uint8_t> cut(jpeg.begin(), jpeg.begin() + jpeg.size() * 3 / 4);
  cut.insert(cut.end(), {0xFF, 0xD9});  // passes the tail test; the data ends early
  MemFs fs;
  fs.add_file("/in/p.jpg", cut);
  // The ordinary decoder's error is the yardstick: message and kind must be the same whichever
  // path meets the damage.
  auto whole = codec::decode(fs, "/in/p.jpg");
  ASSERT_FALSE(whole);

  MemoryBudget budget(1ull << 30);
  const std::atomic<bool> cancel{false};
  auto r = vb::edit_picture(fs, budget, cancel, box(100, 100), {}, nullptr, "/in/p.jpg");
  ASSERT_TRUE(std::holds_alternative<vb::EditFailure>(r));
  const auto& failure = std::get<vb::EditFailure>(r);
  EXPECT_EQ(failure.error.message, whole.error().message);
  EXPECT_EQ(failure.error.kind, whole.error().kind);
  // What the probe learned survives the failure, so the caller can still report the picture's
  // size.
  ASSERT_TRUE(failure.info);
  EXPECT_EQ(failure.info->width, 640u);
}
