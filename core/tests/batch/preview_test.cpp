// Previews, cached thumbnails and batch estimates.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "batch/pipeline.hpp"
#include "batch/cache.hpp"
#include "codec/codec.hpp"
#include "support/test_support.hpp"
#include "batch/preview.hpp"

namespace vt = vanteq_core::thumb;
using vanteq_core::ImageFormat;
using vanteq_core::Layout;
using vanteq_core::MemoryBudget;
using vanteq_test::FsOp;
using vanteq_test::MemFs;

namespace {

constexpr std::uint64_t kBudget = 1ull << 30;

// The remaining options keep their defaults, under which the aspect is kept: 100x80 in a box of 50
// becomes 50x40. A box of 0 leaves both sides unset, which planning refuses.
vanteq_core::resize::ResizeOptions fit(std::uint32_t box) {
  vanteq_core::resize::ResizeOptions o;
  o.width = o.height = box;
  return o;
}

// Bytes that don't decode give 0x0, which matches no size expected here, so a broken preview fails
// the size comparison instead of crashing the test.
std::pair<std::uint32_t, std::uint32_t> size_of(const std::vector<std::uint8_t>& bytes) {
  auto d = vanteq_core::codec::decode_bytes(bytes);
  return d ? std::pair{d->picture.width, d->picture.height} : std::pair{0u, 0u};
}

}  // namespace

TEST(Previews, OriginalIsScaledToTheEdgeAndTransparencyShowsAsPng) {
  MemFs fs;
  MemoryBudget budget(kBudget);
  fs.add_file("/big.jpg", vanteq_test::jpeg_bytes(vanteq_test::gradient_rgb8(400, 300)));
  fs.add_file("/small.png", vanteq_test::png_bytes(vanteq_test::gradient_rgb8(100, 80)));
  fs.add_file("/clear.png", vanteq_test::png_bytes(vanteq_test::solid(20, 20, Layout::Rgba8, {10, 20, 30, 100})));

  auto p = vt::preview_original(fs, budget, "/big.jpg", 160);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->mime, "image/jpeg");
  // The edge limits the longer side: 400 becomes 160, and 300 × 160 / 400 = 120.
  EXPECT_EQ(size_of(p->bytes), (std::pair{160u, 120u}));
  EXPECT_EQ(p->src_width, 400u);
  // The reported output size is that of the original, not of the scaled picture sent for display.
  EXPECT_EQ(p->out_width, 400u);

  p = vt::preview_original(fs, budget, "/small.png", 160);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->mime, "image/jpeg");  // opaque PNG is shown as JPEG
  // A picture smaller than the edge is not enlarged.
  EXPECT_EQ(size_of(p->bytes), (std::pair{100u, 80u}));

  p = vt::preview_original(fs, budget, "/clear.png", 160);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->mime, "image/png");
  EXPECT_EQ(budget.in_use(), 0u);
}

TEST(Previews, ResizedRefusesUnplannableOptionsBeforeDecoding) {
  MemFs fs;
  MemoryBudget budget(kBudget);
  fs.add_file("/a.png", vanteq_test::png_bytes(vanteq_test::gradient_rgb8(100, 80)));
  // The probe has to come first because planning needs the source size; a refusal at that point
  // spares the full decode.
  auto p = vt::preview_resized(fs, budget, "/a.png", fit(0), 256);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message, "Enter a width, a height, or both");
  EXPECT_EQ(fs.calls(FsOp::OpenRead), 1u);  // the probe's only

  p = vt::preview_resized(fs, budget, "/a.png", fit(50), 256);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->src_width, 100u);
  EXPECT_EQ(p->out_width, 50u);
  EXPECT_EQ(p->out_height, 40u);
  // The edge of 256 is larger than the 50x40 result, so the preview holds the result at its real
  // size.
  EXPECT_EQ(size_of(p->bytes), (std::pair{50u, 40u}));
}

TEST(Previews, EditReportsQualityTargetAndWatermarkBox) {
  MemFs fs;
  MemoryBudget budget(kBudget);
  fs.add_file("/a.jpg", vanteq_test::jpeg_bytes(vanteq_test::gradient_rgb8(200, 100)));
  auto resize = fit(100);
  resize.format = vanteq_core::resize::FormatChoice::Jpeg;
  resize.quality = 90;
  vanteq_core::edit::EditOptions edit;
  edit.compress.target_bytes = 1;  // impossible: the lowest quality is kept and the miss reported
  auto p = vt::preview_edit(fs, budget, "/a.jpg", resize, edit, 256);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->format, ImageFormat::Jpeg);
  // Quality 90 was asked for, but the byte target overrides it and the search stops at 20 even
  // though the file is still too big.
  EXPECT_EQ(p->quality_used, 20);
  EXPECT_TRUE(p->target_missed);
  EXPECT_EQ(p->src_width, 200u);
  EXPECT_EQ(p->out_width, 100u);
  EXPECT_EQ(p->out_height, 50u);
  EXPECT_GT(p->output_bytes, 1u);
  EXPECT_EQ(p->input_bytes, fs.file("/a.jpg")->size());
  EXPECT_FALSE(p->watermark_box);

  // The target of 1 byte is still set, but PNG has no quality to lower, so neither a quality nor a
  // miss is reported.
  resize.format = vanteq_core::resize::FormatChoice::Png;
  edit.watermark.enabled = true;
  edit.watermark.text.content = "Vanteq";
  edit.watermark.mode = vanteq_core::watermark::WmMode::Tiled;
  p = vt::preview_edit(fs, budget, "/a.jpg", resize, edit, 256);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->format, ImageFormat::Png);
  EXPECT_FALSE(p->quality_used);
  EXPECT_FALSE(p->target_missed);
  ASSERT_TRUE(p->watermark_box);
  // The box is given as fractions of the picture, in the order left, top, width, height; a tiled
  // mark covers all of it.
  EXPECT_EQ(*p->watermark_box, (std::array<float, 4>{0, 0, 1, 1}));

  edit.watermark.mode = vanteq_core::watermark::WmMode::Single;
  p = vt::preview_edit(fs, budget, "/a.jpg", resize, edit, 256);
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->watermark_box);
  const auto [left, top, width, height] = *p->watermark_box;
  // Where a single mark lands depends on its text and size, so the test asks only that the box has
  // some width and stays within the right and bottom edges.
  EXPECT_GT(width, 0.0f);
  EXPECT_LE(left + width, 1.0f);
  EXPECT_LE(top + height, 1.0f);
}

// Both inputs are wrong at once, which makes the order of the checks visible: the picture's error
// must win over the logo's.
TEST(Previews, EditReportsABadPictureBeforeAMissingLogo) {
  MemFs fs;
  MemoryBudget budget(kBudget);
  fs.add_file("/broken.jpg", vanteq_test::bytes_of("not a picture"));
  vanteq_core::edit::EditOptions edit;
  edit.watermark.enabled = true;
  edit.watermark.kind = vanteq_core::watermark::WmKind::Image;
  edit.watermark.image.path = "/missing-logo.png";
  auto p = vt::preview_edit(fs, budget, "/broken.jpg", fit(100), edit, 256);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message, "Not a recognised image file");
}

TEST(Previews, ThumbnailComesFromTheCacheUntilTheFileChanges) {
  const std::string dir = vanteq_test::fresh_dir("preview/thumbs");
  // The cache lives in a real folder while the pictures are in memory, so the open counts of fs
  // cover only the pictures and not the reads of cached thumbnails.
  const vanteq_core::ThumbCache cache(dir);
  MemFs fs;
  MemoryBudget budget(kBudget);
  const auto bytes = vanteq_test::jpeg_bytes(vanteq_test::gradient_rgb8(300, 200));
  fs.add_file("/p.jpg", bytes, 1'700'000'000);

  auto first = vt::thumbnail_cached(fs, budget, cache, "/p.jpg", 64);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->mime, "image/jpeg");
  // 200 × 64 / 300 is 42.67, rounded to 43.
  EXPECT_EQ(size_of(first->bytes), (std::pair{64u, 43u}));
  const auto reads = fs.calls(FsOp::OpenRead);

  auto again = vt::thumbnail_cached(fs, budget, cache, "/p.jpg", 64);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->bytes, first->bytes);
  EXPECT_EQ(fs.calls(FsOp::OpenRead), reads);  // served without opening the picture

  // The bytes are the same and only the modification time moves on by 100 seconds, so it alone
  // must be enough to make the cached thumbnail stale.
  fs.add_file("/p.jpg", bytes, 1'700'000'100);  // touched
  ASSERT_TRUE(vt::thumbnail_cached(fs, budget, cache, "/p.jpg", 64));
  EXPECT_GT(fs.calls(FsOp::OpenRead), reads);
  // The new thumbnail is stored beside the old one and doesn't replace it.
  EXPECT_EQ(vanteq_core::cache::list_entries(dir).size(), 2u);

  EXPECT_FALSE(vt::thumbnail_cached(fs, budget, cache, "/missing.jpg", 64));
}

TEST(Estimates, SamplesSpreadEvenlyAndScaleToAllFiles) {
  MemFs fs;
  MemoryBudget budget(kBudget);
  const auto good = vanteq_test::jpeg_bytes(vanteq_test::gradient_rgb8(120, 90));
  const auto bad = vanteq_test::bytes_of("not a picture, same sort of length...");
  // Only the pictures at 0, 2, 4, 6 and 8 can be sampled; any other pick would fail.
  std::vector<std::string> paths;
  for (int i = 0; i < 10; ++i) {
    paths.push_back("/in/" + std::to_string(i) + ".jpg");
    fs.add_file(paths.back(), i % 2 == 0 ? good : bad);
  }
  const auto resize = fit(60);
  const vanteq_core::edit::EditOptions edit;
  // All the good files are identical, so this one edit gives the output size of each sampled
  // picture and thus the ratio the estimate should use.
  auto single = vt::preview_edit(fs, budget, paths[0], resize, edit, 256);
  ASSERT_TRUE(single);

  auto e = vt::estimate_batch(fs, budget, paths, resize, edit, 5);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->sampled, 5u);
  EXPECT_EQ(e->files, 10u);
  // The total covers all ten files, including the odd ones that were not sampled: only their
  // lengths are needed, not their contents.
  EXPECT_EQ(e->input_bytes, 5 * good.size() + 5 * bad.size());
  // Five equal samples give the same ratio as one, so output over input for a single file, times
  // the total input, is the whole estimate.
  const double expected = static_cast<double>(single->output_bytes) / static_cast<double>(good.size()) *
                          static_cast<double>(e->input_bytes);
  EXPECT_EQ(e->estimated_bytes, static_cast<std::uint64_t>(std::llround(expected)));
  EXPECT_EQ(e->missed_in_sample, 0u);

  // Three paths and five samples: each path once; an unreadable file counts 0 bytes.
  std::vector<std::string> three = {paths[0], paths[2], "/in/gone.jpg"};
  e = vt::estimate_batch(fs, budget, three, resize, edit, 5);
  ASSERT_TRUE(e);
  // More samples were asked for than there are files, and the missing one drops out, so the
  // estimate rests on the two that could be read and the call still succeeds.
  EXPECT_EQ(e->sampled, 2u);
  EXPECT_EQ(e->input_bytes, 2 * good.size());

  e = vt::estimate_batch(fs, budget, paths, resize, edit, 0);  // 0 asks for one
  ASSERT_TRUE(e);
  EXPECT_EQ(e->sampled, 1u);

  // An empty list is no error: it gives zeros, although there is no sample to take a ratio from.
  e = vt::estimate_batch(fs, budget, {}, resize, edit, 5);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->files, 0u);
  EXPECT_EQ(e->estimated_bytes, 0u);
}
