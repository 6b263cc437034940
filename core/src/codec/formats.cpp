// codec/formats.cpp: the signature table, header-only probing, the JPEG
// completeness checks and the extension test.
#include "codec/formats.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "codec/detail.hpp"
#include "base/text.hpp"

namespace vanteq_core::formats {
namespace {

// Identifies image files by their first bytes and gathers what can be known without decoding
// pixels. probe() drives the rest: it opens the file, has sniff_stream() match the signature
// table, passes the stream to the header reader of that format, then applies the orientation and
// the size limits. A JPEG must also show its end marker, looked for in the file's tail first and
// by a walk over its markers if that fails. The stream position is the state these steps share, so
// sniffing puts it back before a header is parsed.
constexpr std::size_t kSniffBytes = 16;
constexpr std::size_t kTailBytes = 4096;

struct Signature {
  std::string_view bytes;
  std::string_view mask;  // covers the first positions only; the rest compare whole
  std::string_view name;
  std::optional<ImageFormat> accepted;
};

using namespace std::string_view_literals;
// The first match wins. An entry without an accepted format is still recognised, which lets
// probe() name the format it refuses. No signature is longer than the kSniffBytes that sniff()
// looks at.
const std::array<Signature, 22> kSignatures{{
    {"\x89PNG\r\n\x1a\n"sv, ""sv, "Png"sv, ImageFormat::Png},
    {"\xff\xd8\xff"sv, ""sv, "Jpeg"sv, ImageFormat::Jpeg},
    {"GIF89a"sv, ""sv, "Gif"sv, std::nullopt},
    {"GIF87a"sv, ""sv, "Gif"sv, std::nullopt},
    {"RIFF\0\0\0\0WEBP"sv, "\xff\xff\xff\xff\0\0\0\0"sv, "WebP"sv, ImageFormat::Webp},
    {"MM\x00\x2a"sv, ""sv, "Tiff"sv, std::nullopt},
    {"II\x2a\x00"sv, ""sv, "Tiff"sv, std::nullopt},
    {"DDS "sv, ""sv, "Dds"sv, std::nullopt},
    {"BM"sv, ""sv, "Bmp"sv, std::nullopt},
    {"\0\0\x01\0"sv, ""sv, "Ico"sv, std::nullopt},
    {"#?RADIANCE"sv, ""sv, "Hdr"sv, std::nullopt},
    {"\0\0\0\0ftypavif"sv, "\xff\xff\0\0"sv, "Avif"sv, std::nullopt},
    {"\x76\x2f\x31\x01"sv, ""sv, "OpenExr"sv, std::nullopt},
    {"qoif"sv, ""sv, "Qoi"sv, std::nullopt},
    {"P1"sv, ""sv, "Pnm"sv, std::nullopt},
    {"P2"sv, ""sv, "Pnm"sv, std::nullopt},
    {"P3"sv, ""sv, "Pnm"sv, std::nullopt},
    {"P4"sv, ""sv, "Pnm"sv, std::nullopt},
    {"P5"sv, ""sv, "Pnm"sv, std::nullopt},
    {"P6"sv, ""sv, "Pnm"sv, std::nullopt},
    {"P7"sv, ""sv, "Pnm"sv, std::nullopt},
    {"farbfeld"sv, ""sv, "Farbfeld"sv, std::nullopt},
}};

bool matches(const Signature& sig, std::span<const std::uint8_t> head) {
  if (head.size() < sig.bytes.size()) return false;
  for (std::size_t i = 0; i < sig.bytes.size(); ++i) {
    // The mask is applied to the file's byte only, so a signature must hold zero wherever its mask
    // does. For WebP, bytes 4 to 7 (the RIFF size) may be anything, while bytes 8 to 11 lie past
    // the mask and must equal WEBP.
    const auto mask = i < sig.mask.size() ? static_cast<std::uint8_t>(sig.mask[i]) : std::uint8_t{0xFF};
    if ((head[i] & mask) != static_cast<std::uint8_t>(sig.bytes[i])) return false;
  }
  return true;
}

EngineError io(const platform::IoError& e) { return platform::to_engine_error(e); }

// A byte-at-a-time reader with a large buffer, for the marker walk.
class ByteReader {
 public:
  // Reading starts wherever the stream stands, and the stream runs ahead of the bytes handed out
  // by up to a buffer.
  explicit ByteReader(ReadSeek& in) : in_(in), buf_(64 * 1024) {}
  // The next byte, nothing at the end, or the I/O error.
  platform::IoResult<std::optional<std::uint8_t>> next() {
    if (pos_ == len_) {
      auto n = in_.read(buf_);
      if (!n) return std::unexpected(n.error());
      if (*n == 0) return std::optional<std::uint8_t>{};
      pos_ = 0;
      len_ = *n;
    }
    return std::optional<std::uint8_t>{buf_[pos_++]};
  }
  // Skips to the next FF byte and consumes it; false at the end.
  platform::IoResult<bool> skip_past_ff() {
    while (true) {
      if (pos_ < len_) {
        const void* ff = std::memchr(buf_.data() + pos_, 0xFF, len_ - pos_);
        if (ff != nullptr) {
          // One past the FF, so that next() returns the byte after it, the marker code.
          pos_ = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - buf_.data()) + 1;
          return true;
        }
      }
      auto n = in_.read(buf_);
      if (!n) return std::unexpected(n.error());
      if (*n == 0) return false;
      pos_ = 0;
      len_ = *n;
    }
  }

 private:
  ReadSeek& in_;
  std::vector<std::uint8_t> buf_;
  std::size_t pos_ = 0, len_ = 0;
};

}  // namespace

std::string_view extension_of(ImageFormat f) {
  switch (f) {
    case ImageFormat::Jpeg: return "jpg";
    case ImageFormat::Png: return "png";
    case ImageFormat::Webp: return "webp";
  }
  // Reached only by a value outside the enumerators, which is treated as JPEG.
  return "jpg";
}

std::string_view json_name(ImageFormat f) {
  switch (f) {
    case ImageFormat::Jpeg: return "jpeg";
    case ImageFormat::Png: return "png";
    case ImageFormat::Webp: return "webp";
  }
  return "jpeg";
}

Result<Sniffed> sniff_stream(ReadSeek& in) {
  auto start = in.position();
  if (!start) return std::unexpected(io(start.error()));
  std::array<std::uint8_t, kSniffBytes> head{};
  std::size_t got = 0;
  // A read may return fewer bytes than asked for, so it repeats until the head is full or the
  // stream ends. A short file is matched on what it has.
  while (got < head.size()) {
    auto n = in.read(std::span(head).subspan(got));
    if (!n) return std::unexpected(io(n.error()));
    if (*n == 0) break;
    got += *n;
  }
  if (auto back = in.seek(platform::SeekFrom::Start, static_cast<std::int64_t>(*start)); !back) {
    return std::unexpected(io(back.error()));
  }
  return sniff(std::span(head).first(got));
}

Sniffed sniff(std::span<const std::uint8_t> head) {
  head = head.first(std::min(head.size(), kSniffBytes));
  for (const auto& sig : kSignatures) {
    if (matches(sig, head)) return Sniffed{true, sig.accepted, sig.name};
  }
  return Sniffed{};
}

// Looks for FF D9 anywhere in the last kTailBytes, so bytes appended after the marker do not hide
// it. With a size of 10000 it reads from offset 5904; a file shorter than the tail is read whole.
platform::IoResult<bool> jpeg_looks_complete(ReadSeek& stream, std::uint64_t size) {
  if (size < 2) return false;
  const std::uint64_t n = std::min<std::uint64_t>(size, kTailBytes);
  if (auto r = stream.seek(platform::SeekFrom::Start, static_cast<std::int64_t>(size - n)); !r) {
    return std::unexpected(r.error());
  }
  std::array<std::uint8_t, kTailBytes> tail{};
  if (auto r = stream.read_exact(std::span(tail).first(n)); !r) return std::unexpected(r.error());
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (tail[i] == 0xFF && tail[i + 1] == 0xD9) return true;
  }
  return false;
}

// Walks from the start of the stream, whatever its position was. Skipping segments by length
// matters: an FF D9 inside one, such as the end of an embedded thumbnail, must not count as the
// end of the picture.
platform::IoResult<bool> jpeg_reaches_end_marker(ReadSeek& stream) {
  if (auto r = stream.rewind(); !r) return std::unexpected(r.error());
  ByteReader in(stream);
  // Segments are skipped by their length. Entropy-coded data after SOS holds
  // no FF except as FF 00 (a stuffed byte) or RSTn, so any other FF xx there is
  // the next marker; stray bytes between segments are skipped as decoders do.
  while (true) {
    auto found = in.skip_past_ff();
    if (!found) return std::unexpected(found.error());
    if (!*found) return false;
    std::uint8_t marker = 0xFF;
    while (marker == 0xFF) {  // fill bytes
      auto m = in.next();
      if (!m) return std::unexpected(m.error());
      if (!*m) return false;
      marker = **m;
    }
    if (marker == 0xD9) return true;
    // These codes carry no length field: a stuffed byte, TEM, RST0 to RST7 and SOI. Reading a
    // length here would swallow picture data.
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
    std::size_t len = 0;
    for (int i = 0; i < 2; ++i) {
      auto l = in.next();
      if (!l) return std::unexpected(l.error());
      if (!*l) return false;
      len = len << 8 | **l;
    }
    // The big-endian length counts its own two bytes, so less than 2 is malformed. For 00 10 the
    // length is 16 and the loop below skips 14 bytes.
    if (len < 2) return false;
    for (std::size_t i = 2; i < len; ++i) {
      auto s = in.next();
      if (!s) return std::unexpected(s.error());
      if (!*s) return false;
    }
  }
}

// The tail costs one short read and settles the usual case. The walk may read the whole file, so
// it runs only when the tail holds no marker, for instance when more than 4096 bytes follow the
// picture.
Result<void> check_jpeg_complete(ReadSeek& stream, std::uint64_t size) {
  auto tail = jpeg_looks_complete(stream, size);
  if (!tail) return std::unexpected(io(tail.error()));
  if (*tail) return {};
  auto walked = jpeg_reaches_end_marker(stream);
  if (!walked) return std::unexpected(io(walked.error()));
  if (*walked) return {};
  return fail(ErrorKind::Corrupt, "JPEG appears truncated (end-of-image marker missing)");
}

Result<ImageInfo> probe(const FileSystem& fs, std::string_view path) {
  // Opened first: what is opened is checked (a FIFO or a device is refused
  // there), not whatever the path named a moment before.
  auto file = fs.open_read(path);
  if (!file) return std::unexpected(io(file.error()));
  auto size = fs.file_len(path);
  if (!size) return std::unexpected(io(size.error()));
  if (*size == 0) return fail(ErrorKind::Corrupt, "File is empty (0 bytes)");
  // A modification time that cannot be read becomes 0 and does not fail the probe.
  const std::uint64_t modified = fs.modified_secs(path).value_or(0);
  platform::BufferedReader in(**file);
  auto sniffed = sniff_stream(in);
  if (!sniffed) return std::unexpected(sniffed.error());
  if (!sniffed->matched) return fail(ErrorKind::Unsupported, "Not a recognised image file");
  if (!sniffed->accepted) {
    return fail(ErrorKind::Unsupported, fmt::format("Unsupported format: {} (JPG, PNG, WebP only)", sniffed->name));
  }
  const ImageFormat format = *sniffed->accepted;
  Result<codec::detail::Header> header = format == ImageFormat::Jpeg  ? codec::detail::jpeg_header(in)
                                         : format == ImageFormat::Png ? codec::detail::png_header(in)
                                                                      : codec::detail::webp_header(in);
  if (!header) return std::unexpected(header.error());
  // Closes the file that the buffered reader still refers to, so nothing may read from it after
  // this.
  file->reset();

  std::uint32_t w = header->width, h = header->height;
  // Orientations 5 to 8 exchange the sides: a stored 4000×3000 picture with orientation 6 is
  // reported as 3000×4000.
  if (header->orientation && *header->orientation >= 5) std::swap(w, h);
  if (w == 0 || h == 0) return fail(ErrorKind::Corrupt, "Image has zero size");
  // Widened before multiplying, since 65536×65536 would wrap to 0 in 32 bits. Exactly 200,000,000
  // pixels still passes.
  if (std::uint64_t{w} * h > codec::detail::kMaxPixels) {
    return fail(ErrorKind::TooLarge, fmt::format("Image too large: {}\u00d7{} (limit {} MP)", w, h,
                                                 codec::detail::kMaxPixels / 1'000'000));
  }
  if (format == ImageFormat::Jpeg) {
    auto second = fs.open_read(path);
    if (!second) return std::unexpected(io(second.error()));
    if (auto ok = check_jpeg_complete(**second, *size); !ok) return std::unexpected(ok.error());
  }
  const auto name = text::file_name(path);
  return ImageInfo{text::lossy_utf8(path), name ? text::lossy_utf8(*name) : std::string(), w, h, *size, format,
                   modified, header->facts};
}

// Judges the name alone and ignores ASCII case, so "A.JPG" passes whatever the file holds; the
// content is checked by probe().
bool has_supported_extension(std::string_view path) {
  const auto ext = text::extension(path);
  if (!ext || !text::is_valid_utf8(*ext)) return false;
  const std::string lower = text::ascii_lower(*ext);
  return lower == "jpg" || lower == "jpeg" || lower == "png" || lower == "webp";
}

}  // namespace vanteq_core::formats
