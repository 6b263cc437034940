/*
 * Exercises the codec's decoders and encoders on pictures built in memory: test support code or
 * the encoders turn them into PNG, JPEG or WebP bytes, and the decoded result is compared with
 * what went in. Two small helpers wrap decode_bytes, one for inputs that must decode and one for
 * inputs that must be refused, so that tests can work on plain values. Lossless paths are compared
 * byte for byte, JPEG colours only within a tolerance. Some tests go through an in-memory file
 * system instead, to cover stream handling, injected read errors and the agreement between probe
 * and decode.
 */
#include "codec/codec.hpp"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "support/test_support.hpp"

using namespace vanteq_core;
using namespace vanteq_test;
using codec::Decoded;

namespace {

// A function that returns a value cannot use ASSERT, so a failed decode is only recorded and the
// caller carries on with an empty picture. A test that indexes pixels should therefore assert the
// size first.
Decoded decoded(const ByteVec& bytes) {
  auto r = codec::decode_bytes(bytes);
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  return r ? std::move(*r) : Decoded{Picture{}, ImageFormat::Jpeg};
}

// If the input decodes after all, the failure is recorded and a default EngineError comes back, so
// the caller's checks on kind and message still have something to read.
EngineError decode_error(const ByteVec& bytes) {
  auto r = codec::decode_bytes(bytes);
  EXPECT_FALSE(r);
  return r ? EngineError{} : r.error();
}

// A 3 × 2 picture of six distinct 8-bit RGB pixels: value = 10 * (index + 1).
Picture six_pixels() {
  // The last pixel, x = 2 and y = 1, has index 5 and so gets 60, 61, 62. Adding the channel number
  // keeps red, green and blue apart, and red / 10 gives the 1-based index back.
  return make_picture(3, 2, Layout::Rgb8,
                      [](std::uint32_t x, std::uint32_t y, std::size_t k) { return 10.0 * (y * 3 + x + 1) + k; });
}
// Steps three bytes a pixel, so it is right for Rgb8 pictures only.
std::uint8_t red_at(const Picture& p, std::uint32_t x, std::uint32_t y) { return p.row(y)[x * 3]; }

// Number of components of a JPEG, read from its SOF segment.
int jpeg_components(const ByteVec& jpeg) {
  // Starts at 2 to skip the start-of-image marker, then goes from segment to segment. The bound i
  // + 9 covers the furthest byte read in the loop, so a cut file ends in -1 and not in a read past
  // the end.
  for (std::size_t i = 2; i + 9 < jpeg.size();) {
    const std::uint8_t m = jpeg[i + 1];
    // These are the baseline, extended and progressive frame headers. After the marker (2 bytes)
    // come length (2), precision (1), height (2) and width (2), which puts the component count at
    // offset 9.
    if (m == 0xC0 || m == 0xC1 || m == 0xC2) return jpeg[i + 9];
    // The big-endian length counts its own two bytes but not the marker, hence the extra 2: a
    // length of 0x0010 moves i on by 18.
    i += 2 + ((std::size_t{jpeg[i + 2]} << 8) | jpeg[i + 3]);
  }
  return -1;
}
// Colour type byte of a PNG's IHDR.
int png_color_type(const ByteVec& png) { return png.size() > 25 ? png[25] : -1; }
// The signature takes 8 bytes, the chunk length and type 4 each, and width and height 4 each, so
// the bit depth is at byte 24 and the colour type right after it.
int png_bit_depth(const ByteVec& png) { return png.size() > 24 ? png[24] : -1; }

}  // namespace

TEST(Codec, OrientationsTable) {
  // Stored 3 × 2 (indices 1 2 3 / 4 5 6); expected upright rows as indices.
  struct Row { std::uint16_t orientation; std::uint32_t w, h; std::vector<int> upright; };
  // Orientations 5 to 8 swap the sides. For 6, a quarter turn clockwise, the new top row is the
  // stored left column read upwards, which gives 4, 1, then 5, 2 and 6, 3.
  const Row rows[] = {
      {1, 3, 2, {1, 2, 3, 4, 5, 6}},
      {2, 3, 2, {3, 2, 1, 6, 5, 4}},
      {3, 3, 2, {6, 5, 4, 3, 2, 1}},
      {4, 3, 2, {4, 5, 6, 1, 2, 3}},
      {5, 2, 3, {1, 4, 2, 5, 3, 6}},
      {6, 2, 3, {4, 1, 5, 2, 6, 3}},
      {7, 2, 3, {6, 3, 5, 2, 4, 1}},
      {8, 2, 3, {3, 6, 2, 5, 1, 4}},
      {9, 3, 2, {1, 2, 3, 4, 5, 6}},  // out of range: ignored
  };
  for (const auto& row : rows) {
    // The EXIF block may come in either TIFF byte order, and both must lead to the same turn.
    for (bool big_endian : {false, true}) {
      const ByteVec png = png_bytes(six_pixels(), PngExtras::with_exif(exif_tiff(row.orientation, big_endian)));
      const Decoded d = decoded(png);
      // Sizes are asserted because the loops below read row.w by row.h pixels, and a smaller
      // picture would be read out of bounds.
      ASSERT_EQ(d.picture.width, row.w) << row.orientation;
      ASSERT_EQ(d.picture.height, row.h) << row.orientation;
      std::vector<int> got;
      for (std::uint32_t y = 0; y < row.h; ++y)
        for (std::uint32_t x = 0; x < row.w; ++x) got.push_back(red_at(d.picture, x, y) / 10);
      EXPECT_EQ(got, row.upright) << "orientation " << row.orientation;
    }
  }
}

TEST(Codec, OrientationKeepsEveryLayout) {
  // The turn moves whole pixels whatever their size.
  for (Layout l : {Layout::L8, Layout::La8, Layout::Rgb16, Layout::Rgba16, Layout::Rgba32F}) {
    // These fractions, 0.01 to 0.06 plus a little for each channel, suit the float layout.
    Picture p = make_picture(3, 2, l, [](std::uint32_t x, std::uint32_t y, std::size_t k) {
      return (y * 3 + x + 1) * 0.01 + k * 0.001;
    });
    // Integer samples cannot hold fractions this small, and pixels that ended up equal would hide
    // a wrong turn. Layouts with 1 or 2 bytes a sample therefore get 10 to 60 plus the channel
    // number.
    if (pixels::bytes_per_sample(l) != 4) {
      p = make_picture(3, 2, l, [](std::uint32_t x, std::uint32_t y, std::size_t k) { return (y * 3 + x + 1) * 10.0 + k; });
    }
    // Orientations 6 and 8 are opposite quarter turns, so one undoes the other. 5 and 7 are
    // mirrored turns that undo themselves, which is why each of them is applied twice below.
    Picture once = codec::apply_orientation(Picture(p), 6);
    Picture back = codec::apply_orientation(std::move(once), 8);
    EXPECT_EQ(back.data, p.data);
    Picture t = codec::apply_orientation(codec::apply_orientation(Picture(p), 5), 5);
    EXPECT_EQ(t.data, p.data);
    Picture v = codec::apply_orientation(codec::apply_orientation(Picture(p), 7), 7);
    EXPECT_EQ(v.data, p.data);
  }
}

TEST(Codec, JpegOrientationSixAndEight) {
  // 3 × 2 blocks of 8 px: the stored left column is blocks 0 (top) and 3.
  const ByteVec jpeg = jpeg_bytes(blocks_rgb8(3, 2), 95);
  const auto& pal = block_palette();
  // JPEG does not keep colours exactly, so each channel may be off by up to 12 levels.
  auto near = [](const std::uint8_t* px, const std::array<std::uint8_t, 3>& c) {
    for (int k = 0; k < 3; ++k) if (std::abs(px[k] - c[k]) > 12) return false;
    return true;
  };
  const Decoded six = decoded(jpeg_with_orientation(jpeg, 6));
  // The stored picture is 24 × 16 px, so a quarter turn makes it 16 × 24.
  ASSERT_EQ(six.picture.width, 16u);
  ASSERT_EQ(six.picture.height, 24u);
  // Top row = stored left column read bottom to top: block 3, then block 0.
  EXPECT_TRUE(near(six.picture.row(4) + 4 * 3, pal[3]));
  // Pixels 4 and 12 of row 4 lie in the middle of the first and second 8 px block, away from the
  // block borders.
  EXPECT_TRUE(near(six.picture.row(4) + 12 * 3, pal[0]));
  const Decoded eight = decoded(jpeg_with_orientation(jpeg, 8, true));
  // Top row = stored right column read top to bottom: block 2, then block 5.
  EXPECT_TRUE(near(eight.picture.row(4) + 4 * 3, pal[2]));
  EXPECT_TRUE(near(eight.picture.row(4) + 12 * 3, pal[5]));
}

TEST(Codec, WebpExifOrientation) {
  const ByteVec webp = webp_bytes(six_pixels(), WebpExtras::with_exif(exif_tiff(6)));
  const Decoded d = decoded(webp);
  EXPECT_EQ(d.format, ImageFormat::Webp);
  ASSERT_EQ(d.picture.width, 2u);
  // Orientation 6 brings the stored bottom left pixel, number 4, to the top left corner.
  EXPECT_EQ(red_at(d.picture, 0, 0) / 10, 4);
  MemFs fs;
  fs.add_file("/w.webp", webp);
  // Probe must report the size after the turn, 2 × 3, just as decode delivers it.
  auto info = formats::probe(fs, "/w.webp");
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->width, 2u);
  EXPECT_EQ(info->height, 3u);
}

TEST(Codec, DecodeLayouts) {
  struct Row { std::string name; ByteVec bytes; Layout layout; };
  // The high and low bytes of these samples differ, so a wrong byte order shows up: 1007 is
  // 0x03EF, which would read as 61187 with its bytes swapped.
  const Picture grey16 = make_picture(4, 3, Layout::L16, [](auto x, auto y, auto) { return 1000.0 * (x + 4 * y) + 7; });
  // Only four distinct colours, from 0 to 150 in steps of 50, all at alpha 100. The picture thus
  // fits a small palette, and its transparency has to survive as Rgba8.
  const Picture rgba8 = make_picture(4, 3, Layout::Rgba8, [](auto x, auto, auto k) { return k == 3 ? 100.0 : x * 50.0; });
  // Palette images are expected to come out expanded to RGB, or to RGBA if the palette carries
  // transparency. Greyscale and 16-bit sources keep their channel count and depth.
  const Row rows[] = {
      {"png L8", png_bytes(solid(4, 3, Layout::L8, {9})), Layout::L8},
      {"png La8", png_bytes(solid(4, 3, Layout::La8, {9, 200})), Layout::La8},
      {"png Rgb8", png_bytes(gradient_rgb8(4, 3)), Layout::Rgb8},
      {"png Rgba8", png_bytes(rgba8), Layout::Rgba8},
      {"png L16", png_bytes(grey16), Layout::L16},
      {"png La16", png_bytes(solid(4, 3, Layout::La16, {40000, 30000})), Layout::La16},
      {"png Rgb16", png_bytes(solid(4, 3, Layout::Rgb16, {1, 2, 65535})), Layout::Rgb16},
      {"png Rgba16", png_bytes(solid(4, 3, Layout::Rgba16, {1, 2, 3, 4})), Layout::Rgba16},
      {"png palette", png_bytes(gradient_rgb8(4, 3), PngExtras::palette(16)), Layout::Rgb8},
      {"png palette+tRNS", png_bytes(rgba8, PngExtras::palette(16)), Layout::Rgba8},
      {"png interlaced", png_bytes(gradient_rgb8(9, 7), PngExtras::interlaced()), Layout::Rgb8},
      {"jpeg grey", jpeg_bytes(solid(8, 8, Layout::L8, {128})), Layout::L8},
      {"jpeg rgb", jpeg_bytes(gradient_rgb8(8, 8)), Layout::Rgb8},
      {"jpeg progressive", jpeg_bytes(gradient_rgb8(20, 12), 90, {}, true), Layout::Rgb8},
      {"webp rgb", webp_bytes(gradient_rgb8(4, 3)), Layout::Rgb8},
      {"webp rgba", webp_bytes(rgba8), Layout::Rgba8},
      {"webp lossy", webp_bytes(gradient_rgb8(16, 16), WebpExtras::lossy_encoding()), Layout::Rgb8},
  };
  for (const auto& row : rows) {
    // Catches a test encoder that produced nothing, which would otherwise look like a decoding
    // fault.
    ASSERT_FALSE(row.bytes.empty()) << row.name;
    const Decoded d = decoded(row.bytes);
    EXPECT_EQ(d.picture.layout, row.layout) << row.name;
  }
  // 16-bit samples come back exactly, in native order.
  EXPECT_EQ(decoded(png_bytes(grey16)).picture.data, grey16.data);
  // Byte equality can be asked of PNG and lossless WebP. The JPEG and lossy WebP rows above are
  // checked for their layout only.
  EXPECT_EQ(decoded(png_bytes(rgba8)).picture.data, rgba8.data);
  EXPECT_EQ(decoded(png_bytes(gradient_rgb8(9, 7), PngExtras::interlaced())).picture.data, gradient_rgb8(9, 7).data);
  EXPECT_EQ(decoded(webp_bytes(rgba8)).picture.data, rgba8.data);
}

TEST(Codec, CmykAndYcckJpegBecomeRgb) {
  // Adobe-style inverted CMYK: (255, 0, 255, 255) is full magenta ink only.
  ByteVec cmyk;
  for (int i = 0; i < 16 * 16; ++i) cmyk.insert(cmyk.end(), {255, 0, 255, 255});
  // The same ink goes in directly as CMYK and by way of YCCK, and both must give the same RGB.
  // With inverted values red is 255 × 255 / 255 = 255 and green 0 × 255 / 255 = 0.
  for (bool ycck : {false, true}) {
    const Decoded d = decoded(jpeg_cmyk_bytes(16, 16, cmyk, ycck));
    ASSERT_EQ(d.picture.layout, Layout::Rgb8) << ycck;
    const std::uint8_t* px = d.picture.row(8) + 8 * 3;
    EXPECT_NEAR(px[0], 255, 6) << ycck;
    EXPECT_NEAR(px[1], 0, 6) << ycck;
    EXPECT_NEAR(px[2], 255, 6) << ycck;
  }
}

TEST(Codec, DecodeFailures) {
  const ByteVec jpeg = jpeg_bytes(gradient_rgb8(64, 64));
  const ByteVec png = png_bytes(gradient_rgb8(64, 64));
  const ByteVec webp = webp_bytes(gradient_rgb8(64, 64));
  ByteVec png_bad_crc = png;
  // XOR with a non-zero value is sure to change the byte, so the chunk no longer matches its
  // checksum.
  png_bad_crc[png_bad_crc.size() / 2] ^= 0x55;  // inside IDAT
  ByteVec webp_garbled = webp;
  // The first 30 bytes stay as they are, so the file is still recognised as WebP and fails in the
  // decoder, not in the format check. The fixed pattern keeps the result the same on each run.
  for (std::size_t i = 30; i < webp_garbled.size(); ++i) webp_garbled[i] = static_cast<std::uint8_t>(i * 13);
  ByteVec jpeg_cut_marked(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
  jpeg_cut_marked.insert(jpeg_cut_marked.end(), {0xFF, 0xD9});  // passes the tail test, data ends early

  struct Row { std::string name; ByteVec bytes; ErrorKind kind; std::string message_part; };
  // The size rows are just over the limit, 20000 × 10001 being 200,020,000 pixels, and must be
  // refused on the header alone, since the pixel data is absent or belongs to a smaller picture.
  // Decode names the stored size, so the turned PNG is reported as 10001×20000, whereas probe
  // names the upright size.
  const Row rows[] = {
      {"empty", {}, ErrorKind::Corrupt, "File is empty (0 bytes)"},
      {"gif", bytes_of("GIF89a\x01\x00\x01\x00"), ErrorKind::Unsupported, "Unsupported format (JPG, PNG, WebP only)"},
      {"text", bytes_of("hello"), ErrorKind::Unsupported, "Not a recognised image file"},
      {"jpeg truncated", ByteVec(jpeg.begin(), jpeg.end() - 50), ErrorKind::Corrupt,
       "JPEG appears truncated (end-of-image marker missing)"},
      {"jpeg premature end", jpeg_cut_marked, ErrorKind::Corrupt, "JPEG decoding error"},
      {"png cut short", ByteVec(png.begin(), png.begin() + png.size() / 2), ErrorKind::Corrupt, "PNG decoding error"},
      {"png bad crc", png_bad_crc, ErrorKind::Corrupt, "PNG decoding error"},
      {"webp cut short", ByteVec(webp.begin(), webp.begin() + webp.size() / 2), ErrorKind::Corrupt, "WebP decoding error"},
      {"webp garbled", webp_garbled, ErrorKind::Corrupt, "WebP decoding error"},
      {"png too large", png_header_only(20000, 10001), ErrorKind::TooLarge, "Image too large: 20000\u00d710001"},
      {"png too large turned", png_header_only(10001, 20000, 2, 8, exif_tiff(6)), ErrorKind::TooLarge,
       "Image too large: 10001\u00d720000"},
      {"jpeg too large", jpeg_with_claimed_size(jpeg, 20000, 10001), ErrorKind::TooLarge, "Image too large: 20000\u00d710001"},
  };
  for (const auto& row : rows) {
    const EngineError e = decode_error(row.bytes);
    EXPECT_EQ(e.kind, row.kind) << row.name << ": " << e.message;
    EXPECT_NE(e.message.find(row.message_part), std::string::npos) << row.name << ": " << e.message;
    // Other messages may carry further detail around the expected part. The size message must
    // match in full, without the limit that probe adds to its own.
    if (row.message_part.starts_with("Image too large")) {
      EXPECT_EQ(e.message, row.message_part);
    }
  }
}

TEST(Codec, DecodeThroughFileSystem) {
  MemFs fs;
  const ByteVec jpeg = jpeg_bytes(gradient_rgb8(16, 8));
  ByteVec trailer = jpeg;
  // The extra 5000 bytes push the end-of-image marker out of reach of the quick tail check, yet
  // the picture is complete and has to decode.
  trailer.resize(jpeg.size() + 5000, 0x42);
  fs.add_file("/a.jpg", trailer);
  auto d = codec::decode(fs, "/a.jpg");
  ASSERT_TRUE(d) << d.error().message;
  EXPECT_EQ(d->picture.width, 16u);
  EXPECT_EQ(fs.calls(FsOp::OpenRead), 2u);  // the completeness check has its own stream

  fs.add_file("/b.png", png_bytes(gradient_rgb8(64, 64)));
  // A failing device must come back as an Io error with its own message, not as a Corrupt PNG,
  // although the PNG decoder is what runs into it.
  fs.fail("/b.png", FsOp::Read, platform::io_error(platform::IoKind::Other, "device gone"), 100);
  auto broken = codec::decode(fs, "/b.png");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, ErrorKind::Io);
  EXPECT_EQ(broken.error().message, "device gone");
  EXPECT_EQ(codec::decode(fs, "/missing.png").error().kind, ErrorKind::Io);
}

TEST(Codec, IccProfileTravels) {
  const ByteVec icc = minimal_icc("RGB ", 0xABCD1234);
  const Picture pic = gradient_rgb8(8, 8);
  const ByteVec sources[] = {png_bytes(pic, PngExtras::with_icc(icc)), jpeg_bytes(pic, 90, icc), webp_bytes(pic, WebpExtras::with_icc(icc))};
  for (const auto& src : sources) {
    Decoded d = decoded(src);
    ASSERT_EQ(d.picture.icc, icc) << static_cast<int>(d.format);
    const auto png = codec::encode_png(d.picture, codec::PngLevel::Fast);
    const auto jpg = codec::encode_jpeg(d.picture, 90, {255, 255, 255});
    const auto webp = codec::encode_webp(d.picture);
    // Three sources times three encoders make nine round trips, each of which must return the
    // profile byte for byte.
    for (const auto* out : {&png, &jpg, &webp}) {
      ASSERT_TRUE(*out) << out->error().message;
      EXPECT_EQ(decoded(**out).picture.icc, icc);
    }
  }
  // A grey profile does not describe the RGB output and is left out.
  Picture grey = solid(8, 8, Layout::L8, {50});
  grey.icc = minimal_icc("GRAY");
  EXPECT_TRUE(decoded(codec::encode_jpeg(grey, 90, {0, 0, 0}).value()).picture.icc.empty());
  // A source without a profile leaves the field empty; no default profile is filled in.
  EXPECT_TRUE(decoded(png_bytes(pic)).picture.icc.empty());
}

TEST(Codec, AlphaRules) {
  struct Row { std::string name; Picture pic; bool visible; };
  Picture one_254 = solid(3, 3, Layout::Rgba8, {10, 20, 30, 255});
  // Pixel 4 is the centre of the 3 × 3 picture, and + 3 selects its alpha byte.
  one_254.data[4 * 4 + 3] = 254;
  // Alpha counts as visible only if it is below 255 once rounded to 8 bits. For 16-bit samples the
  // divisor is 257: 65407 / 257 is about 254.502 and rounds to 255, while 65406 / 257 is about
  // 254.498 and rounds to 254.
  const Row rows[] = {
      {"rgba all 255", solid(3, 3, Layout::Rgba8, {10, 20, 30, 255}), false},
      {"rgba one 254", one_254, true},
      {"la8 255", solid(2, 2, Layout::La8, {5, 255}), false},
      {"rgba16 65535", solid(2, 2, Layout::Rgba16, {1, 2, 3, 65535}), false},
      {"rgba16 65407 rounds to 255", solid(2, 2, Layout::Rgba16, {1, 2, 3, 65407}), false},
      {"rgba16 65406 rounds to 254", solid(2, 2, Layout::Rgba16, {1, 2, 3, 65406}), true},
      {"la16 0", solid(2, 2, Layout::La16, {1, 0}), true},
      {"rgba32f 1.0", solid(2, 2, Layout::Rgba32F, {0.1, 0.2, 0.3, 1.0}), false},
      {"rgba32f 0.99", solid(2, 2, Layout::Rgba32F, {0.1, 0.2, 0.3, 0.99}), true},
      {"rgb", solid(2, 2, Layout::Rgb8, {1, 2, 3}), false},
      {"grey", solid(2, 2, Layout::L16, {0}), false},
      {"empty rgba", Picture::zeroed(0, 0, Layout::Rgba8), false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(codec::has_visible_alpha(row.pic), row.visible) << row.name;
    // Recomputes the answer from the converted pixels, so has_visible_alpha and to_rgba8 cannot
    // drift apart in how they round. If they did, an encoder could drop an alpha channel that
    // still matters.
    if (row.pic.has_alpha() && !row.pic.empty()) {  // same answer as the 8-bit conversion
      const Picture rgba = pixels::to_rgba8(row.pic);
      bool below = false;
      for (std::size_t i = 0; i < rgba.pixel_count(); ++i) below = below || rgba.data[i * 4 + 3] < 255;
      EXPECT_EQ(below, row.visible) << row.name;
    }
  }
  // Opaque RGBA is written without alpha; one pixel at 254 makes it RGBA.
  const auto opaque_png = codec::encode_png(rows[0].pic, codec::PngLevel::Balanced).value();
  const auto alpha_png = codec::encode_png(one_254, codec::PngLevel::Balanced).value();
  EXPECT_EQ(png_color_type(opaque_png), PNG_COLOR_TYPE_RGB);
  EXPECT_EQ(png_color_type(alpha_png), PNG_COLOR_TYPE_RGBA);
  // The WebP encoder follows the same rule, so an opaque RGBA picture decodes as Rgb8.
  EXPECT_EQ(decoded(codec::encode_webp(rows[0].pic).value()).picture.layout, Layout::Rgb8);
  const Decoded webp_alpha = decoded(codec::encode_webp(one_254).value());
  EXPECT_EQ(webp_alpha.picture.layout, Layout::Rgba8);
  EXPECT_EQ(webp_alpha.picture.data, one_254.data);
}

TEST(Codec, WebpKeepsColourUnderTransparency) {
  // Fifteen of the sixteen pixels stay fully transparent but carry a colour. A lossless WebP
  // encoder may change such hidden colours unless told to keep them, and the comparison of all
  // bytes would notice.
  Picture p = solid(4, 4, Layout::Rgba8, {200, 100, 50, 0});
  p.data[3] = 255;
  EXPECT_EQ(decoded(codec::encode_webp(p).value()).picture.data, p.data);
}

TEST(Codec, JpegFlatteningAndQuality) {
  struct Row { std::array<std::uint8_t, 4> px; std::array<std::uint8_t, 3> bg; std::array<std::uint8_t, 3> out; };
  // Each channel is blended as (colour × alpha + background × (255 - alpha)) / 255. In the last
  // row red is 255 × 64 / 255 = 64 and blue 255 × 191 / 255 = 191.
  const Row rows[] = {
      {{0, 0, 0, 128}, {255, 255, 255}, {127, 127, 127}},
      {{0, 0, 0, 128}, {0, 0, 0}, {0, 0, 0}},
      {{10, 200, 30, 0}, {1, 128, 250}, {1, 128, 250}},
      {{10, 200, 30, 255}, {1, 128, 250}, {10, 200, 30}},
      {{255, 0, 0, 64}, {0, 0, 255}, {64, 0, 191}},
  };
  for (const auto& row : rows) {
    // The casts are needed because a braced list does not accept a narrowing conversion from
    // integer variables to double.
    const Picture p = solid(8, 8, Layout::Rgba8, {double(row.px[0]), double(row.px[1]), double(row.px[2]), double(row.px[3])});
    const Decoded d = decoded(codec::encode_jpeg(p, 100, row.bg).value());
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(d.picture.data[k], row.out[k], 2) << int(row.px[3]) << " ch " << k;
  }
  const Picture g = gradient_rgb8(32, 32);
  // Quality is clamped to 1 to 100, so 0 must give the same bytes as 1, and 255 the same as 100.
  EXPECT_EQ(codec::encode_jpeg(g, 0, {}).value(), codec::encode_jpeg(g, 1, {}).value());
  EXPECT_EQ(codec::encode_jpeg(g, 255, {}).value(), codec::encode_jpeg(g, 100, {}).value());
  EXPECT_LT(codec::encode_jpeg(g, 10, {}).value().size(), codec::encode_jpeg(g, 90, {}).value().size());
}

TEST(Codec, SixteenBitGreyEncodesAsEightBitRgb) {
  // The largest sample is 7 × 8000 = 56000, which still fits 16 bits.
  const Picture grey16 = make_picture(8, 8, Layout::L16, [](auto x, auto, auto) { return x * 8000.0; });
  const ByteVec png = codec::encode_png(grey16, codec::PngLevel::Smallest).value();
  EXPECT_EQ(png_color_type(png), PNG_COLOR_TYPE_RGB);
  EXPECT_EQ(png_bit_depth(png), 8);
  const Decoded d = decoded(png);
  // The encoder must reduce the depth exactly as to_rgb8 does, so the pixels in the file agree
  // with that conversion.
  EXPECT_EQ(d.picture.data, pixels::to_rgb8(grey16).data);
  EXPECT_EQ(jpeg_components(codec::encode_jpeg(grey16, 90, {}).value()), 3);
}

TEST(Codec, PngLevelsAreLossless) {
  const Picture p = gradient_rgb8(40, 30);
  // The level may change the effort and the file size but never the pixels.
  for (auto level : {codec::PngLevel::Fast, codec::PngLevel::Balanced, codec::PngLevel::Smallest}) {
    EXPECT_EQ(decoded(codec::encode_png(p, level).value()).picture.data, p.data);
  }
}

TEST(Codec, EncoderLimits) {
  // Sides only: the pixels are never touched before the check.
  Picture wide;
  // One pixel more than the 16383 a WebP side can have, with a height of 1 to keep the buffer
  // small.
  wide.width = 16384;
  wide.height = 1;
  wide.layout = Layout::Rgb8;
  wide.data.resize(wide.row_bytes());
  auto webp = codec::encode_webp(wide);
  ASSERT_FALSE(webp);
  EXPECT_EQ(webp.error().kind, ErrorKind::TooLarge);
  EXPECT_EQ(webp.error().message, "Image too large for WebP: 16384\u00d71 (limit 16383 pixels a side)");
  Picture tall;
  tall.width = 1;
  // One row above libjpeg's limit of 65500. At one byte a row the buffer needs just 65501 bytes.
  tall.height = 65501;
  tall.layout = Layout::L8;
  tall.data.resize(65501);
  auto jpg = codec::encode_jpeg(tall, 80, {});
  ASSERT_FALSE(jpg);
  EXPECT_EQ(jpg.error().kind, ErrorKind::TooLarge);
  // A picture without pixels is refused as an invalid request, not as a size problem.
  auto empty = codec::encode_png(Picture{}, codec::PngLevel::Fast);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind, ErrorKind::InvalidOptions);
}

TEST(Codec, ProbeAndDecodeAgreeOnDamagedWebpExif) {
  // Fuzz find: an EXIF chunk claiming more bytes than the file holds was read
  // by probe (turning the size) but ignored by decode.
  ByteVec webp = webp_bytes(six_pixels(), WebpExtras::with_exif(exif_tiff(6)));
  const std::size_t at = std::string_view(reinterpret_cast<const char*>(webp.data()), webp.size()).find("EXIF");
  ASSERT_NE(at, std::string_view::npos);
  // The size follows the four-letter name in little-endian order, so offset 7 is its highest byte,
  // and 0x02 there stands for 2 × 16,777,216 = 33,554,432.
  webp[at + 7] = 0x02;  // chunk size now about 33 MB
  MemFs fs;
  fs.add_file("/w.webp", webp);
  auto info = formats::probe(fs, "/w.webp");
  auto d = codec::decode_bytes(webp);
  ASSERT_TRUE(info && d);
  // Whether the damaged chunk still turns the picture is left open; what counts is that both
  // report the same size.
  EXPECT_EQ(info->width, d->picture.width);
  EXPECT_EQ(info->height, d->picture.height);
}

TEST(Codec, AnimatedWebpGivesItsFirstFrame) {
  const Picture first = solid(6, 4, Layout::Rgba8, {250, 10, 10, 255});
  const Picture second = solid(6, 4, Layout::Rgba8, {10, 10, 250, 255});
  const ByteVec anim = webp_animation_bytes({first, second});
  ASSERT_FALSE(anim.empty());
  const Decoded d = decoded(anim);
  // Both frames are opaque, yet the animated path keeps Rgba8, unlike a still WebP written from an
  // opaque picture.
  EXPECT_EQ(d.picture.layout, Layout::Rgba8);
  EXPECT_EQ(d.picture.data, first.data);
}
