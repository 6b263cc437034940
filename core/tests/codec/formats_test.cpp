/*
 * Checks how a file is recognised and measured from its bytes: the signature match, the probe for
 * format, upright size and file details, the test for a complete JPEG, and the extension rules.
 * Most probe tests hand their bytes to a helper that puts them in a fresh in-memory file system,
 * while tests that need injected errors set up their own. JPEG completeness is judged twice for
 * each input, by the quick check of the file's tail and by the full probe, which also accepts a
 * picture whose end marker lies further in.
 */
#include "codec/formats.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

using namespace vanteq_core;
using namespace vanteq_test;

namespace {

ByteVec small_jpeg() { return jpeg_bytes(blocks_rgb8(3, 2), 90); }
ByteVec small_png() { return png_bytes(gradient_rgb8(5, 3)); }

// The fixed time 1234 is what the test of the modified field expects. The default path ends in
// .jpg whatever the bytes are, which does no harm because probe goes by content.
Result<ImageInfo> probe_bytes(const ByteVec& bytes, const std::string& path = "/p/photo.jpg") {
  MemFs fs;
  fs.add_file(path, bytes, 1234);
  return formats::probe(fs, path);
}

// Pads with zeros up to total. The max keeps a head that is already longer from being cut.
ByteVec with_bytes(ByteVec head, std::size_t total) {
  head.resize(std::max(head.size(), total), 0);
  return head;
}

}  // namespace

TEST(Formats, SignatureTable) {
  struct Row { ByteVec head; std::string_view name; std::optional<ImageFormat> accepted; };
  // A known format has a name even if the engine does not take it; accepted is filled for PNG,
  // JPEG and WebP only. Probe can therefore say which unsupported format it met.
  const Row rows[] = {
      {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, "Png", ImageFormat::Png},
      {{0xFF, 0xD8, 0xFF, 0xE0}, "Jpeg", ImageFormat::Jpeg},
      {bytes_of("GIF89a..."), "Gif", std::nullopt},
      {bytes_of("GIF87a"), "Gif", std::nullopt},
      {bytes_of("RIFF\x12\x34\x56\x78WEBPVP8 "), "WebP", ImageFormat::Webp},  // any RIFF length
      {{'M', 'M', 0, 0x2A}, "Tiff", std::nullopt},
      {{'I', 'I', 0x2A, 0}, "Tiff", std::nullopt},
      {bytes_of("DDS |"), "Dds", std::nullopt},
      {bytes_of("BM6"), "Bmp", std::nullopt},
      {{0, 0, 1, 0, 1}, "Ico", std::nullopt},
      {bytes_of("#?RADIANCE\n"), "Hdr", std::nullopt},
      {{0, 0, 0x12, 0x34, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f'}, "Avif", std::nullopt},  // bytes 2-3 free
      {{0x76, 0x2F, 0x31, 0x01}, "OpenExr", std::nullopt},
      {bytes_of("qoif"), "Qoi", std::nullopt},
      {bytes_of("P1 "), "Pnm", std::nullopt},
      {bytes_of("P7"), "Pnm", std::nullopt},
      {bytes_of("farbfeld"), "Farbfeld", std::nullopt},
  };
  for (const auto& row : rows) {
    const formats::Sniffed s = formats::sniff(row.head);
    EXPECT_TRUE(s.matched) << row.name;
    EXPECT_EQ(s.name, row.name);
    EXPECT_EQ(s.accepted, row.accepted) << row.name;
  }
  // Near misses: a signature must be there in full, and a RIFF file counts only if WEBP follows
  // its length field.
  const ByteVec unmatched[] = {
      bytes_of("RIFF\x12\x34\x56\x78WAVEfmt "),         // a WAV file
      {0, 1, 0, 0, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f'},  // bytes 0-1 must be zero
      {0x89, 'P', 'N', 'G'},                             // shorter than the signature
      {0xFF, 0xD8},
      bytes_of("P8"),
      bytes_of("hello world"),
      {},
  };
  for (const auto& head : unmatched) EXPECT_FALSE(formats::sniff(head).matched) << head.size();
}

TEST(Formats, ProbeMessages) {
  struct Row { ByteVec bytes; std::string message; ErrorKind kind; };
  // Unsupported covers both a known but unaccepted format and unknown content. An empty file and a
  // zero side are Corrupt instead.
  const Row rows[] = {
      {{}, "File is empty (0 bytes)", ErrorKind::Corrupt},
      {bytes_of("GIF89a\x01\x00\x01\x00"), "Unsupported format: Gif (JPG, PNG, WebP only)", ErrorKind::Unsupported},
      {with_bytes(bytes_of("BM"), 64), "Unsupported format: Bmp (JPG, PNG, WebP only)", ErrorKind::Unsupported},
      {bytes_of("just some text\n"), "Not a recognised image file", ErrorKind::Unsupported},
      {with_bytes(bytes_of("RIFF\0\0\0\0WAVE"), 64), "Not a recognised image file", ErrorKind::Unsupported},
      {png_header_only(0, 10), "Image has zero size", ErrorKind::Corrupt},
      {png_header_only(10, 0), "Image has zero size", ErrorKind::Corrupt},
  };
  for (const auto& row : rows) {
    auto r = probe_bytes(row.bytes);
    ASSERT_FALSE(r) << row.message;
    EXPECT_EQ(r.error().message, row.message);
    EXPECT_EQ(r.error().kind, row.kind) << r.error().message;
  }
}

TEST(Formats, PanoramasPastLibpngsOwnSideLimitProbe) {
  // 1,500,000 × 100 is 150 MP: inside the engine's limit, though libpng's
  // default refuses any side above 1,000,000 px.
  auto wide = probe_bytes(png_header_only(1'500'000, 100), "/p/pano.png");
  ASSERT_TRUE(wide) << wide.error().message;
  EXPECT_EQ(wide->width, 1'500'000u);
  // The tall case is 100 × 1,999,999 = 199,999,900 pixels, just inside the 200 MP limit, so a long
  // side alone must not cause a refusal in either direction.
  auto tall = probe_bytes(png_header_only(100, 1'999'999), "/p/pano.png");
  ASSERT_TRUE(tall) << tall.error().message;
}

TEST(Formats, ProbeReadsContentNotName) {
  // Name and content disagree on purpose: the format must come from the bytes, while name and path
  // are reported as given.
  auto png = probe_bytes(small_png(), "/in/photo.jpg");
  ASSERT_TRUE(png) << png.error().message;
  EXPECT_EQ(png->format, ImageFormat::Png);
  EXPECT_EQ(png->width, 5u);
  EXPECT_EQ(png->height, 3u);
  EXPECT_EQ(png->name, "photo.jpg");
  EXPECT_EQ(png->path, "/in/photo.jpg");
  EXPECT_EQ(png->modified, 1234u);
  EXPECT_EQ(png->size_bytes, small_png().size());

  auto jpg = probe_bytes(small_jpeg(), "/in/photo.png");
  ASSERT_TRUE(jpg) << jpg.error().message;
  EXPECT_EQ(jpg->format, ImageFormat::Jpeg);
  // Three blocks of 8 px make 24.
  EXPECT_EQ(jpg->width, 24u);

  // A path without an extension must probe just as well.
  auto webp = probe_bytes(webp_bytes(gradient_rgb8(7, 4)), "/in/x");
  ASSERT_TRUE(webp) << webp.error().message;
  EXPECT_EQ(webp->format, ImageFormat::Webp);
  EXPECT_EQ(webp->width, 7u);
  EXPECT_EQ(webp->height, 4u);
  EXPECT_EQ(webp->name, "x");
}

TEST(Formats, ProbeModifiedIsZeroWhenUnknownAndNameIsLossy) {
  MemFs fs;
  // The byte E9 is not valid UTF-8 here. The file must still be found under its raw path, while
  // the reported name has the replacement character U+FFFD, bytes EF BF BD, in its place.
  const std::string path = "/in/caf\xe9.png";
  fs.add_file(path, small_png());
  // A modification time that cannot be read is no reason to fail the probe; the field becomes 0.
  fs.fail(path, FsOp::ModifiedSecs, IoKind::PermissionDenied);
  auto r = formats::probe(fs, path);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->modified, 0u);
  EXPECT_EQ(r->name, "caf\xef\xbf\xbd.png");
}

TEST(Formats, ProbeUprightSizeAndPixelLimit) {
  struct Row { ByteVec bytes; std::uint32_t w, h; std::string error; };
  // Orientations 6 and 8 swap the sides, 3 does not. The limit is inclusive: 20000 × 10000 passes,
  // and one more row adds 20,000 pixels and fails. The error names the upright size, so a stored
  // 10001 × 20000 with orientation 6 reads 20000×10001.
  const Row rows[] = {
      {jpeg_with_orientation(jpeg_with_claimed_size(small_jpeg(), 4000, 3000), 6), 3000, 4000, ""},
      {jpeg_with_orientation(jpeg_with_claimed_size(small_jpeg(), 4000, 3000), 3, true), 4000, 3000, ""},
      {png_header_only(20000, 10000), 20000, 10000, ""},  // exactly 200,000,000 pixels
      {png_header_only(20000, 10001), 0, 0, "Image too large: 20000\u00d710001 (limit 200 MP)"},
      {png_header_only(10001, 20000, 2, 8, exif_tiff(6)), 0, 0, "Image too large: 20000\u00d710001 (limit 200 MP)"},
      {png_header_only(300, 200, 0, 16, exif_tiff(8, true)), 200, 300, ""},
  };
  for (const auto& row : rows) {
    auto r = probe_bytes(row.bytes);
    if (row.error.empty()) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->width, row.w);
      EXPECT_EQ(r->height, row.h);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, row.error);
      EXPECT_EQ(r.error().kind, ErrorKind::TooLarge);
    }
  }
}

TEST(Formats, JpegCompleteness) {
  const ByteVec jpeg = small_jpeg();
  const std::string truncated_msg = "JPEG appears truncated (end-of-image marker missing)";
  auto trailer = [&](std::size_t n) {
    ByteVec b = jpeg;
    // The remainder is at most 250, so the byte FF, which any marker needs, cannot occur in the
    // trailer.
    for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(i * 7 % 251));  // never FF D9
    return b;
  };
  ByteVec cut(jpeg.begin(), jpeg.end() - 40);

  // Larger than the tail window, with an EXIF block that holds an FF D9 of
  // its own (as thumbnails do): the walk must skip it by the segment length.
  const ByteVec big = jpeg_with_exif(jpeg_bytes(gradient_rgb8(160, 120), 98), {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0xFF, 0xD8, 0xFF, 0xD9});
  const ByteVec big_cut(big.begin(), big.end() - 100);
  const ByteVec prog = jpeg_bytes(gradient_rgb8(160, 120), 98, {}, true);
  ByteVec prog_trailer = prog;
  prog_trailer.resize(prog.size() + 6000, 0x11);
  // Makes sure that the large picture really is bigger than the tail window, or the cases built on
  // it would prove nothing about the walk.
  ASSERT_GT(big.size(), 8000u);

  struct Row { ByteVec bytes; bool tail_ok; bool probe_ok; };
  // Where the two flags differ, the tail check misses the end marker and probe finds it by walking
  // the file. With 4094 bytes behind the two-byte marker the tail check must still see it; with
  // 5000 it no longer does.
  const Row rows[] = {
      {big_cut, false, false},
      {prog_trailer, false, true},
      {ByteVec(prog.begin(), prog.end() - 100), false, false},
      {jpeg, true, true},
      {trailer(4094), true, true},
      {trailer(5000), false, true},     // motion-photo style trailer: the walk finds EOI
      {trailer(200000), false, true},
      {cut, false, false},
      {ByteVec(jpeg.begin(), jpeg.begin() + 300), false, false},  // ends inside the headers
  };
  for (const auto& row : rows) {
    MemStream s(row.bytes);
    EXPECT_EQ(formats::jpeg_looks_complete(s, row.bytes.size()).value(), row.tail_ok) << row.bytes.size();
    auto r = probe_bytes(row.bytes);
    EXPECT_EQ(r.has_value(), row.probe_ok) << row.bytes.size();
    // The shortest input ends inside the headers and may fail for another reason, so the
    // truncation message is asked of inputs above 1000 bytes only.
    if (!row.probe_ok && !r && row.bytes.size() > 1000) {
      EXPECT_EQ(r.error().message, truncated_msg);
      EXPECT_EQ(r.error().kind, ErrorKind::Corrupt);
    }
  }
  // One byte cannot hold the two-byte marker, and the answer is a plain false, not an error.
  MemStream tiny(ByteVec{0xFF});
  EXPECT_FALSE(formats::jpeg_looks_complete(tiny, 1).value());
  MemStream short_stream(ByteVec{0xFF, 0xD9});
  auto eof = formats::jpeg_looks_complete(short_stream, 100);  // claims more than it has
  // A stream shorter than its claimed size is a read failure, which must stay distinct from an
  // incomplete JPEG.
  ASSERT_FALSE(eof);
  EXPECT_EQ(eof.error().kind, platform::IoKind::UnexpectedEof);
}

TEST(Formats, PngAndWebpWithMissingEndStillProbe) {
  const ByteVec png = png_bytes(gradient_rgb8(64, 64));
  const ByteVec webp = webp_bytes(gradient_rgb8(64, 64));
  // Only JPEG gets the completeness check. For PNG and WebP the size near the start is enough for
  // probe, and decode is what rejects files cut in half.
  EXPECT_TRUE(probe_bytes(ByteVec(png.begin(), png.begin() + png.size() / 2)));
  EXPECT_TRUE(probe_bytes(ByteVec(webp.begin(), webp.begin() + webp.size() / 2)));
}

TEST(Formats, ProbeIoFailures) {
  MemFs fs;
  fs.add_file("/a.png", small_png());
  auto missing = formats::probe(fs, "/nope.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::Io);
  // An error during reading must keep its own message and not turn into a complaint about the
  // file's content.
  fs.fail("/a.png", FsOp::Read, platform::io_error(platform::IoKind::Other, "device gone"), 8);
  auto broken = formats::probe(fs, "/a.png");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, ErrorKind::Io);
  EXPECT_EQ(broken.error().message, "device gone");

  const StdFs disk;
  // The explicit length of 12 keeps the NUL and the five characters after it in the string.
  // Without it the path would end at /tmp/a.
  auto nul = formats::probe(disk, std::string("/tmp/a\0b.png", 12));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().kind, ErrorKind::Io);
  EXPECT_EQ(nul.error().message, "file name contained an unexpected NUL byte");
}

TEST(Formats, SupportedExtensions) {
  struct Row { std::string_view path; bool ok; };
  // The last path component decides, after a trailing slash or /. is dropped, and case does not
  // matter. A name that is only a dot and an extension, such as .png, counts as having none.
  const Row rows[] = {
      {"B.JPEG", true}, {"x.tar.webp", true}, {"/a/b.Png", true}, {"c.jpg/", true}, {"d.jpeg/.", true},
      {".png", false}, {"png", false}, {"name.", false}, {"x.jfif", false}, {"/a/..", false}, {"/", false},
      {"", false}, {"x.\xff", false},
  };
  for (const auto& row : rows) EXPECT_EQ(formats::has_supported_extension(row.path), row.ok) << row.path;
}

TEST(Formats, ExtensionAndJsonNames) {
  // The two name sets differ for JPEG, jpg as a file extension and jpeg in JSON, so they cannot
  // stand in for each other.
  EXPECT_EQ(formats::extension_of(ImageFormat::Jpeg), "jpg");
  EXPECT_EQ(formats::extension_of(ImageFormat::Webp), "webp");
  EXPECT_EQ(formats::json_name(ImageFormat::Jpeg), "jpeg");
  EXPECT_EQ(formats::json_name(ImageFormat::Png), "png");
}
