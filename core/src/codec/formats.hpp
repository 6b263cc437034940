// codec/formats.hpp: recognises JPEG, PNG and WebP files by content and reads their
// upright size without decoding pixels. Decoding lives in codec/codec.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/platform.hpp"

namespace vanteq_core::formats {

// The accepted formats, in this order; extensions "jpg", "png", "webp".
enum class ImageFormat : std::uint8_t { Jpeg = 0, Png = 1, Webp = 2 };

[[nodiscard]] std::string_view extension_of(ImageFormat f);  // "jpg", "png", "webp"
[[nodiscard]] std::string_view json_name(ImageFormat f);     // "jpeg", "png", "webp"

// What a header says about the pixels a decode makes and the buffers the
// codec library holds meanwhile; memory reservations are sized from it
// (codec/decode_cost.hpp). Not part of any reply.
struct PixelFacts {
  std::uint8_t channels = 3;      // samples per decoded pixel, 1 to 4 (a CMYK JPEG counts 4)
  std::uint8_t sample_bytes = 1;  // 1, or 2 for a 16-bit PNG
  bool turned = false;            // EXIF orientation 5 to 8: the upright copy is a second buffer
  bool progressive = false;       // progressive JPEG: libjpeg keeps every coefficient of the picture
  bool lossless = false;          // lossless WebP: libwebp decodes into a 32-bit picture of its own
  bool animated = false;          // animated WebP: the first frame is composited on its canvas

  bool operator==(const PixelFacts&) const = default;
};

// Header facts of one picture.
struct ImageInfo {
  std::string path;        // the caller's path as text (invalid UTF-8 → U+FFFD)
  std::string name;        // final component, converted the same way; "" if none
  std::uint32_t width = 0;   // upright width (after EXIF orientation)
  std::uint32_t height = 0;  // upright height
  std::uint64_t size_bytes = 0;  // file length, never 0
  ImageFormat format = ImageFormat::Jpeg;
  std::uint64_t modified = 0;  // Unix seconds; 0 when unknown
  PixelFacts pixels;           // for the memory reservation only

  bool operator==(const ImageInfo&) const = default;
};

// Reads the header of the picture at `path`; see the error table in codec/formats.cpp.
[[nodiscard]] Result<ImageInfo> probe(const FileSystem& fs, std::string_view path);

// Whether FF D9 occurs in the last min(size, 4096) bytes of the stream.
[[nodiscard]] platform::IoResult<bool> jpeg_looks_complete(ReadSeek& stream, std::uint64_t size);

// What the first bytes of a file say by the signature table.
struct Sniffed {
  bool matched = false;              // some row of the table matched
  std::optional<ImageFormat> accepted;  // set for JPEG, PNG and WebP
  std::string_view name;             // the row's format name ("Gif", "Bmp", ...)
};
[[nodiscard]] Sniffed sniff(std::span<const std::uint8_t> head);
// Sniffs the next (up to) 16 bytes of the stream and puts its position back;
// I/O errors become engine errors.
[[nodiscard]] Result<Sniffed> sniff_stream(ReadSeek& in);

// Whether the JPEG stream (read from its start) has entropy-coded data that
// reaches an end-of-image marker, walking its segments and scans. Used when
// the tail test fails: data appended after the image (a phone's motion-photo
// video) hides the marker from the last 4,096 bytes.
[[nodiscard]] platform::IoResult<bool> jpeg_reaches_end_marker(ReadSeek& stream);

// The completeness check of probe and decode over a second stream of the
// file: the tail test, else the full walk; "JPEG appears truncated
// (end-of-image marker missing)" (Corrupt) when neither finds the marker.
[[nodiscard]] Result<void> check_jpeg_complete(ReadSeek& stream, std::uint64_t size);

// jpg, jpeg, png or webp in any ASCII case, by the final component's extension.
[[nodiscard]] bool has_supported_extension(std::string_view path);

}  // namespace vanteq_core::formats

namespace vanteq_core {
using formats::ImageFormat;
using formats::ImageInfo;
using formats::PixelFacts;
}  // namespace vanteq_core
