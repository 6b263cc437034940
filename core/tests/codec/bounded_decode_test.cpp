// Decodes that hostile files cannot stretch: compressed data past the end
// of the picture is never read, scans are limited, and a cancel is seen
// while the decoder runs.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>

#include "codec/detail.hpp"
#include "support/test_support.hpp"

#include <jpeglib.h>

using namespace vanteq_core;
using namespace vanteq_test;
namespace cd = vanteq_core::codec::detail;

namespace {

// A stream over bytes that counts what was read and can raise a cancel flag
// once `cancel_after` bytes have gone by (the decoder is then mid-picture).
class WatchedStream final : public ReadSeek {
 public:
  WatchedStream(const ByteVec& bytes, std::atomic<bool>* cancel = nullptr, std::uint64_t cancel_after = 0)
      : bytes_(bytes), cancel_(cancel), cancel_after_(cancel_after) {}
  IoResult<std::size_t> read(std::span<std::uint8_t> buf) override {
    const std::size_t n = std::min<std::size_t>(buf.size(), bytes_.size() - std::min(pos_, bytes_.size()));
    std::memcpy(buf.data(), bytes_.data() + pos_, n);
    pos_ += n;
    read_bytes += n;
    if (cancel_ != nullptr && read_bytes >= cancel_after_) cancel_->store(true);
    return n;
  }
  IoResult<std::uint64_t> seek(platform::SeekFrom from, std::int64_t offset) override {
    const std::int64_t base = from == platform::SeekFrom::Start ? 0
                              : from == platform::SeekFrom::End ? static_cast<std::int64_t>(bytes_.size())
                                                                : static_cast<std::int64_t>(pos_);
    pos_ = static_cast<std::size_t>(std::max<std::int64_t>(base + offset, 0));
    return pos_;
  }
  std::uint64_t read_bytes = 0;

 private:
  const ByteVec& bytes_;
  std::size_t pos_ = 0;
  std::atomic<bool>* cancel_;
  std::uint64_t cancel_after_;
};

void put_chunk(ByteVec& out, const char* type, const ByteVec& data) {
  const auto be32 = [&](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
  };
  be32(static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  be32(static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(data.size() + 4))));
}

// A 16 × 16 grey PNG whose one zlib stream goes on, after the picture's
// rows, with `tail_bytes` of zeros: valid to libpng, tiny on disk, huge
// when inflated.
ByteVec png_with_inflating_tail(std::uint64_t tail_bytes) {
  constexpr std::uint32_t kSide = 16;
  ByteVec raw;
  for (std::uint32_t y = 0; y < kSide; ++y) {
    raw.push_back(0);  // filter: none
    for (std::uint32_t x = 0; x < kSide; ++x) raw.push_back(static_cast<std::uint8_t>(x * 16 + y));
  }
  z_stream z{};
  deflateInit(&z, 9);
  ByteVec packed;
  std::vector<std::uint8_t> out(1 << 16);
  const auto pump = [&](const std::uint8_t* in, std::size_t len, int flush) {
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(len);
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      packed.insert(packed.end(), out.data(), out.data() + (out.size() - z.avail_out));
    } while (z.avail_out == 0);
  };
  pump(raw.data(), raw.size(), Z_NO_FLUSH);
  const std::vector<std::uint8_t> zeros(1 << 20, 0);
  for (std::uint64_t left = tail_bytes; left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
    pump(zeros.data(), n, Z_NO_FLUSH);
    left -= n;
  }
  pump(nullptr, 0, Z_FINISH);
  deflateEnd(&z);

  ByteVec png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  const ByteVec ihdr = {0, 0, 0, kSide, 0, 0, 0, kSide, 8, 0, 0, 0, 0};
  put_chunk(png, "IHDR", ihdr);
  put_chunk(png, "IDAT", packed);
  put_chunk(png, "IEND", {});
  return png;
}

// A grey progressive JPEG of `scans` valid scans: the DC scan, then AC
// coefficients 1..scans-1 one per scan, then (when scans < 64) the rest in one.
ByteVec jpeg_with_scans(int scans) {
  const Picture grey = make_picture(64, 48, Layout::L8,
                                    [](std::uint32_t x, std::uint32_t y, std::size_t) { return (x * 7 + y * 13) % 256; });
  std::vector<jpeg_scan_info> script;
  script.push_back({1, {0, 0, 0, 0}, 0, 0, 0, 0});
  for (int k = 1; k < std::min(scans, 64); ++k) script.push_back({1, {0, 0, 0, 0}, k, k, 0, 0});
  if (scans < 64) script.push_back({1, {0, 0, 0, 0}, scans, 63, 0, 0});
  return detail::jpeg_compress(
      grey.width, grey.height, 1, JCS_GRAYSCALE, {},
      [&](jpeg_compress_struct& c) {
        c.scan_info = script.data();
        c.num_scans = static_cast<int>(script.size());
      },
      [&](JDIMENSION y) { return grey.row(y); });
}

// A noisy RGB picture: it does not compress, so its rows span many reads.
Picture noise(std::uint32_t side) {
  Picture p = Picture::zeroed(side, side, Layout::Rgb8);
  std::minstd_rand random(7);
  for (auto& v : p.data) v = static_cast<std::uint8_t>(random() >> 8);
  return p;
}

}  // namespace

TEST(BoundedDecode, CompressedDataAfterThePictureIsNeverRead) {
  const ByteVec png = png_with_inflating_tail(256ull << 20);  // 256 MiB of zeros, about 250 KiB on disk
  ASSERT_GT(png.size(), 200'000u);
  WatchedStream in(png);
  auto stored = cd::png_decode(in);
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ(stored->picture.width, 16u);
  EXPECT_EQ(stored->picture.row(3)[5], 5 * 16 + 3);
  EXPECT_LT(in.read_bytes, 160'000u) << "read on past the picture";
}

TEST(BoundedDecode, CancelIsSeenWhileDecoding) {
  // The flag goes up once the decoder has taken its first bytes; it must
  // stop there, long before the end of the file.
  const ByteVec png = png_bytes(noise(512));
  const ByteVec jpeg = jpeg_bytes(noise(512), 95);
  struct Row { const char* name; const ByteVec& bytes; bool is_png; };
  for (const Row& row : {Row{"png", png, true}, Row{"jpeg", jpeg, false}}) {
    std::atomic<bool> cancel{false};
    WatchedStream in(row.bytes, &cancel, 4096);
    auto stored = row.is_png ? cd::png_decode(in, &cancel) : cd::jpeg_decode(in, &cancel);
    ASSERT_FALSE(stored) << row.name << " " << row.bytes.size() << " read " << in.read_bytes;
    EXPECT_EQ(stored.error().kind, ErrorKind::Cancelled) << row.name << ": " << stored.error().message;
    EXPECT_EQ(stored.error().message, "Cancelled") << row.name;
    EXPECT_LT(in.read_bytes, row.bytes.size() / 2) << row.name;
  }
}

TEST(BoundedDecode, ProgressiveScansAreLimited) {
  // One picture is never decoded over and over: a scan limit bounds the
  // work whatever the file says.
  const ByteVec many = jpeg_with_scans(64);
  ASSERT_FALSE(many.empty());
  auto fine = codec::decode_bytes(jpeg_with_scans(20));
  EXPECT_TRUE(fine) << fine.error().message;
  EXPECT_TRUE(codec::decode_bytes(many)) << "64 scans are within the limit";
  ByteVec hostile_bytes = many;
  // Past the limit: the file's scans repeated (libjpeg only warns about a
  // repeated scan).
  std::size_t first_ac = 0;
  for (std::size_t i = 2, sos = 0; i + 1 < many.size(); ++i) {
    if (many[i] == 0xFF && many[i + 1] == 0xDA && ++sos == 2) {
      first_ac = i;
      break;
    }
  }
  ASSERT_GT(first_ac, 0u);
  hostile_bytes.resize(many.size() - 2);
  for (int copy = 0; copy < 2; ++copy) {
    hostile_bytes.insert(hostile_bytes.end(), many.begin() + static_cast<std::ptrdiff_t>(first_ac), many.end() - 2);
  }
  hostile_bytes.insert(hostile_bytes.end(), {0xFF, 0xD9});
  auto hostile = codec::decode_bytes(hostile_bytes);
  ASSERT_FALSE(hostile);
  EXPECT_EQ(hostile.error().message, "JPEG decoding error: too many progressive scans");
}

TEST(BoundedDecode, WebpChunksThePictureDoesNotNeedAreNotRead) {
  // A 32 × 32 picture carrying a 64 MiB chunk of its own kind: memory and
  // reading follow the picture, not the file.
  ByteVec webp = webp_bytes(gradient_rgb8(32, 32));
  const std::uint32_t junk = 64u << 20;
  const ByteVec head = {'J', 'U', 'N', 'K', 0, 0, 0, 4};  // 64 MiB, little-endian
  webp.insert(webp.end(), head.begin(), head.end());
  webp.resize(webp.size() + junk, 0x11);
  const auto riff = static_cast<std::uint32_t>(webp.size() - 8);
  for (int b = 0; b < 4; ++b) webp[4 + b] = static_cast<std::uint8_t>(riff >> (8 * b));
  WatchedStream in(webp);
  auto stored = cd::webp_decode(in);
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ(stored->picture.width, 32u);
  EXPECT_LT(in.read_bytes, 1u << 20);
}

TEST(BoundedDecode, AChunkSizeTheFileDoesNotHoldIsNotTrusted) {
  // A colour-profile chunk claiming nearly 4 GiB in a file of a few hundred
  // bytes: reading takes what is there and the decoder judges it.
  ByteVec webp = webp_bytes(gradient_rgb8(8, 8));
  const ByteVec head = {'I', 'C', 'C', 'P', 0xF0, 0xFF, 0xFF, 0xFF, 1, 2, 3};
  webp.insert(webp.end(), head.begin(), head.end());
  WatchedStream in(webp);
  auto stored = cd::webp_decode(in);
  if (stored) {
    EXPECT_EQ(stored->picture.width, 8u);
  }
  EXPECT_EQ(in.read_bytes, webp.size());
}
