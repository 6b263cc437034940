// codec/detail.hpp: what codec/codec.cpp and codec/formats.cpp share with the library
// glue in codec/jpeg.cpp, codec/png.cpp and codec/webp.cpp. Not for callers
// outside the codec: use codec/codec.hpp and codec/formats.hpp.
#pragma once

#include <atomic>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "codec/codec.hpp"
#include "codec/rows.hpp"

namespace vanteq_core::codec::detail {

// What a header says, before any pixel is decoded.
struct Header {
  std::uint32_t width = 0;   // as stored (before orientation)
  std::uint32_t height = 0;
  std::optional<std::uint16_t> orientation;  // EXIF value 1..8, if readable
  PixelFacts facts;                          // what decoding it costs (turned is left to the caller)
};

// A decoded picture as stored, with its orientation still to apply.
struct Stored {
  Picture picture;
  std::optional<std::uint16_t> orientation;
};

// Most pixels `decode` accepts (stored size, before orientation).
inline constexpr std::uint64_t kMaxPixels = 200'000'000;
// Largest pixel buffer a decoder may allocate.
inline constexpr std::uint64_t kDecodeAllocLimit = 1600ull * 1024 * 1024;

// "Image too large: {}×{}" (TooLarge) above kMaxPixels.
[[nodiscard]] Result<void> check_stored_size(std::uint32_t width, std::uint32_t height);

// Refuses a picture whose decode needs more than the `reserved` bytes
// (0: nothing was reserved, nothing is checked) with Io "The file changed
// while it was being read": the caller reserved for what probing saw.
// Called by each decoder once it has read the header, before it allocates.
[[nodiscard]] Result<void> check_reserved(ImageFormat format, const PixelFacts& facts, std::uint32_t width,
                                          std::uint32_t height, std::uint64_t file_bytes, std::uint8_t eighths,
                                          std::uint64_t reserved);

// Header readers: parse up to the picture data and stop. The stream is left
// anywhere.
[[nodiscard]] Result<Header> jpeg_header(ReadSeek& in);
[[nodiscard]] Result<Header> png_header(ReadSeek& in);
[[nodiscard]] Result<Header> webp_header(ReadSeek& in);

// Full decoders from the start of the stream; each checks the stored size
// with check_stored_size before allocating pixels and keeps the ICC profile.
// A set `cancel` flag ends a JPEG or PNG decode within a fraction of a second
// with Cancelled "Cancelled". A JPEG is decoded at eighths/8 of its stored
// size (1..8; each side rounded up by libjpeg).
// `reserved` goes to check_reserved.
[[nodiscard]] Result<Stored> jpeg_decode(ReadSeek& in, const std::atomic<bool>* cancel = nullptr,
                                         std::uint8_t eighths = 8, std::uint64_t reserved = 0);
// A file and the buffered reader over it, kept together by a decoder that
// outlives the call that opened it.
struct OwnedStream {
  explicit OwnedStream(std::unique_ptr<ReadSeek> f) : file(std::move(f)), in(*file) {}
  std::unique_ptr<ReadSeek> file;
  platform::BufferedReader in;
};
// The row decoder over `stream`, started as jpeg_decode starts.
[[nodiscard]] Result<std::unique_ptr<RowDecoder>> jpeg_rows(std::unique_ptr<OwnedStream> stream,
                                                            const std::atomic<bool>* cancel, std::uint8_t eighths,
                                                            std::uint64_t reserved);
[[nodiscard]] Result<Stored> png_decode(ReadSeek& in, const std::atomic<bool>* cancel = nullptr,
                                        std::uint64_t reserved = 0);
[[nodiscard]] Result<Stored> webp_decode(ReadSeek& in, std::uint64_t reserved = 0);

// Encoders of pictures already in the layout they write: JPEG takes Rgb8;
// PNG and WebP take Rgb8 or Rgba8. `icc` is written when not empty.
[[nodiscard]] Result<std::vector<std::uint8_t>> jpeg_encode(const Picture& rgb, int quality,
                                                            std::span<const std::uint8_t> icc);
[[nodiscard]] Result<std::vector<std::uint8_t>> png_encode(const Picture& rgb_or_rgba, PngLevel level,
                                                           std::span<const std::uint8_t> icc);
[[nodiscard]] Result<std::vector<std::uint8_t>> webp_encode(const Picture& rgb_or_rgba,
                                                            std::span<const std::uint8_t> icc);

[[nodiscard]] inline std::unexpected<EngineError> codec_fail(CodecFailure failure, std::string message) {
  return std::unexpected(to_engine_error(CodecError{failure, std::move(message)}));
}

}  // namespace vanteq_core::codec::detail
