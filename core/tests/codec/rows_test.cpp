// Row-by-row JPEG reading: the same rows, profile and errors as a whole decode.
#include "codec/rows.hpp"

#include <gtest/gtest.h>

#include "codec/codec.hpp"
#include "codec/decode_cost.hpp"
#include "support/test_support.hpp"

using namespace vanteq_core;
using namespace vanteq_test;

namespace {

// Every row of the file through the row decoder, then finish().
Result<Picture> read_all(const FileSystem& fs, const std::string& path, std::uint8_t eighths = 8,
                         std::uint64_t reserved = 0) {
  // The result holds an owning pointer to the decoder, hence the double dereference. `rows` refers
  // into `opened`, so `opened` must stay alive until the last call.
  auto opened = codec::open_rows(fs, path, nullptr, eighths, reserved);
  if (!opened) return std::unexpected(opened.error());
  codec::RowDecoder& rows = **opened;
  Picture pic = Picture::uninit(rows.format().width, rows.format().height, rows.format().layout);
  // The picture starts uninitialised, so each row has to be filled before it is compared. Rows are
  // asked for from the top down and land straight in the picture's own buffer.
  for (std::uint32_t y = 0; y < pic.height; ++y) {
    if (auto ok = rows.read_row(pic.row(y)); !ok) return std::unexpected(ok.error());
  }
  // Checked even though all rows have arrived, so that an error reported only at the end is not
  // lost.
  if (auto ok = rows.finish(); !ok) return std::unexpected(ok.error());
  pic.icc = rows.format().icc;
  return pic;
}

ByteVec cmyk_samples(std::uint32_t w, std::uint32_t h) {
  ByteVec cmyk;
  // The casts wrap modulo 256: sample 37 gets 37 * 7 = 259, stored as 3. The third and fourth
  // channels stay at 90 and 200.
  for (std::uint32_t i = 0; i < w * h; ++i)
    cmyk.insert(cmyk.end(), {static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i * 3), 90, 200});
  return cmyk;
}

}  // namespace

TEST(JpegRows, GiveTheRowsAndProfileOfAWholeDecode) {
  const Picture rgb = gradient_rgb8(67, 45);
  const Picture grey = make_picture(40, 33, Layout::L8, [](std::uint32_t x, std::uint32_t y, std::size_t) {
    return (x * 5 + y * 3) % 256;
  });
  struct Case { std::string name; ByteVec bytes; std::uint8_t eighths; };
  // None of the heights is a multiple of 8, so the last row of JPEG blocks is only partly used in
  // the full-size cases.
  const Case cases[] = {
      {"rgb", jpeg_bytes(rgb, 90, minimal_icc()), 8},
      {"rgb at a quarter", jpeg_bytes(rgb, 90), 2},
      {"grey", jpeg_bytes(grey, 90), 8},
      {"progressive", jpeg_bytes(rgb, 90, {}, true), 8},
      {"cmyk", jpeg_cmyk_bytes(24, 20, cmyk_samples(24, 20)), 8},
      {"ycck", jpeg_cmyk_bytes(24, 20, cmyk_samples(24, 20), true), 8},
  };
  for (const Case& c : cases) {
    MemFs fs;
    fs.add_file("/p.jpg", c.bytes);
    // The same scale goes to both decoders; otherwise the sizes would already differ for the
    // quarter-size case.
    auto whole = codec::decode(fs, "/p.jpg", nullptr, c.eighths);
    ASSERT_TRUE(whole) << c.name;
    auto rows = read_all(fs, "/p.jpg", c.eighths);
    ASSERT_TRUE(rows) << c.name << ": " << rows.error().message;
    EXPECT_EQ(rows->width, whole->picture.width) << c.name;
    EXPECT_EQ(rows->height, whole->picture.height) << c.name;
    EXPECT_EQ(rows->layout, whole->picture.layout) << c.name;
    EXPECT_EQ(rows->data, whole->picture.data) << c.name;
    EXPECT_EQ(rows->icc, whole->picture.icc) << c.name;
    // Two empty profiles would also compare equal, so the case with a profile must show that one
    // really came through.
    if (c.name == "rgb") EXPECT_FALSE(rows->icc.empty());
  }
}

TEST(JpegRows, ReportTheOrientationWithoutApplyingIt) {
  MemFs fs;
  // Orientation 6 asks for a quarter turn. Had the decoder applied it, the format would say 20 x
  // 30 instead of the stored 30 x 20.
  fs.add_file("/p.jpg", jpeg_with_orientation(jpeg_bytes(gradient_rgb8(30, 20)), 6));
  auto opened = codec::open_rows(fs, "/p.jpg", nullptr, 8, 0);
  ASSERT_TRUE(opened);
  EXPECT_EQ((*opened)->format().orientation, std::optional<std::uint16_t>(6));
  EXPECT_EQ((*opened)->format().width, 30u);
  EXPECT_EQ((*opened)->format().height, 20u);
}

TEST(JpegRows, FailAsAWholeDecodeFails) {
  const ByteVec jpeg = jpeg_bytes(gradient_rgb8(64, 64));
  ByteVec cut_marked(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
  cut_marked.insert(cut_marked.end(), {0xFF, 0xD9});  // passes the tail test, data ends early
  struct Case { std::string name; ByteVec bytes; };
  const Case cases[] = {
      {"truncated", ByteVec(jpeg.begin(), jpeg.end() - 50)},
      {"premature end", cut_marked},
      {"too large", jpeg_with_claimed_size(jpeg, 20000, 10001)},
      {"png", png_bytes(gradient_rgb8(8, 8))},
  };
  for (const Case& c : cases) {
    MemFs fs;
    fs.add_file("/p.jpg", c.bytes);
    auto rows = read_all(fs, "/p.jpg");
    ASSERT_FALSE(rows) << c.name;
    // For the PNG only the error kind is checked; the loop moves on before the comparison with a
    // whole decode.
    if (c.name == "png") {
      EXPECT_EQ(rows.error().kind, ErrorKind::Unsupported);
      continue;
    }
    auto whole = codec::decode(fs, "/p.jpg");
    ASSERT_FALSE(whole) << c.name;
    EXPECT_EQ(rows.error().message, whole.error().message) << c.name;
    EXPECT_EQ(rows.error().kind, whole.error().kind) << c.name;
  }
}

TEST(JpegRows, RefuseAFileThatNeedsMoreThanWasReserved) {
  MemFs fs;
  fs.add_file("/p.jpg", jpeg_bytes(gradient_rgb8(64, 48)));
  auto info = formats::probe(fs, "/p.jpg");
  ASSERT_TRUE(info);
  // The need is worked out from the probed header. Reserving exactly that much is accepted and one
  // byte less is refused. The 0 passed by the other tests sets no limit, since those files open
  // too.
  const std::uint64_t peak = codec::decode_peak_bytes(*info);
  EXPECT_TRUE(codec::open_rows(fs, "/p.jpg", nullptr, 8, peak));
  auto refused = codec::open_rows(fs, "/p.jpg", nullptr, 8, peak - 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "The file changed while it was being read");
}

TEST(JpegRows, EndCancelledWhenAsked) {
  MemFs fs;
  fs.add_file("/p.jpg", jpeg_bytes(gradient_rgb8(640, 480)));
  const std::atomic<bool> cancel{true};
  auto opened = codec::open_rows(fs, "/p.jpg", &cancel, 8, 0);
  Result<void> read{};
  if (opened) {
    std::vector<std::uint8_t> row(640 * 3);
    for (int y = 0; y < 480 && read; ++y) read = (*opened)->read_row(row.data());
  }
  // The flag is set before opening, so either the opening or a row read may be the step that
  // reports it. The loop above stops at the first failed row and keeps its error.
  const EngineError& e = opened ? read.error() : opened.error();
  EXPECT_EQ(e.kind, ErrorKind::Cancelled);
}
