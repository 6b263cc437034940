// codec/codec.hpp: decodes JPEG, PNG and WebP files into upright pictures and
// encodes pictures as PNG, JPEG or lossless WebP in memory. Probing without
// decoding lives in codec/formats.hpp; writing files in geometry/naming.hpp.
#pragma once

#include <atomic>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "codec/formats.hpp"
#include "base/pixels.hpp"
#include "base/platform.hpp"

namespace vanteq_core::codec {

// How a codec library failed. Each case has one ErrorKind: Decoding → Corrupt,
// Encoding → Internal, Parameter → InvalidOptions, Limits → TooLarge,
// Unsupported → Unsupported, Io → Corrupt for a stream that ended early, else Io.
enum class CodecFailure : std::uint8_t { Decoding, Encoding, Parameter, Limits, Unsupported, Io };

struct CodecError {
  CodecFailure failure = CodecFailure::Decoding;
  std::string message;  // the library's text, shown to users
  platform::IoKind io_kind = platform::IoKind::Other;  // for CodecFailure::Io
};

[[nodiscard]] EngineError to_engine_error(const CodecError& err);

// PNG compression effort.
enum class PngLevel : std::uint8_t { Fast, Balanced, Smallest };

struct Decoded {
  Picture picture;  // upright; carries the file's ICC profile, if any
  ImageFormat format;
  std::uint8_t eighths = 8;  // a JPEG decoded at eighths/8 of its size; 8 for every full-size decode
};

// Decodes the file at `path`; the caller has reserved the memory already.
// A set `cancel` flag ends a JPEG or PNG decode within a fraction of a
// second with Cancelled "Cancelled". `jpeg_eighths` below 8 (1, 2 or 4)
// decodes a JPEG at that many eighths of its size by libjpeg's DCT scaling
// (each side rounded up); other formats ignore it and decode at full size.
// `reserved_bytes` above 0 is what the caller reserved for the decode
// (codec::decode_peak_bytes of the probed picture): a file that changed
// since probing and now needs more is refused with Io "The file changed
// while it was being read" before its pixels are allocated.
[[nodiscard]] Result<Decoded> decode(const FileSystem& fs, std::string_view path,
                                     const std::atomic<bool>* cancel = nullptr, std::uint8_t jpeg_eighths = 8,
                                     std::uint64_t reserved_bytes = 0);
// Decodes bytes already in memory with the same checks (used by fuzzing and logo uploads).
[[nodiscard]] Result<Decoded> decode_bytes(std::span<const std::uint8_t> bytes);

// 8-bit RGB, or 8-bit RGBA when an alpha sample is below 255.
[[nodiscard]] Result<std::vector<std::uint8_t>> encode_png(const Picture& picture, PngLevel level);
// Baseline 4:4:4 JPEG; quality 0 → 1, above 100 → 100; alpha flattened onto `background` (RGB).
[[nodiscard]] Result<std::vector<std::uint8_t>> encode_jpeg(const Picture& picture, std::uint8_t quality,
                                                            std::array<std::uint8_t, 3> background);
// Lossless WebP; RGBA only when an alpha sample is below 255.
[[nodiscard]] Result<std::vector<std::uint8_t>> encode_webp(const Picture& picture);

// The picture turned upright for an EXIF orientation: 2 mirror left-right,
// 3 rotate 180°, 4 mirror top-bottom, 5 transpose, 6 rotate 90° clockwise,
// 7 transverse, 8 rotate 270° clockwise; 1 and anything else unchanged.
[[nodiscard]] Picture apply_orientation(Picture&& picture, std::uint16_t orientation);

// True when the layout has alpha and some pixel's 8-bit alpha is below 255.
[[nodiscard]] bool has_visible_alpha(const Picture& picture);

}  // namespace vanteq_core::codec
