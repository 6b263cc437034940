// codec/decode_cost.cpp: the decode peaks, measured per path by
// bench/reserve_bench.cpp and checked against the allocator by
// core/tests/codec/decode_cost_test.cpp.
#include "codec/decode_cost.hpp"

#include <algorithm>

namespace vanteq_core::codec {
namespace {

std::uint64_t scaled_side(std::uint32_t side, std::uint8_t eighths) {
  return (std::uint64_t{side} * eighths + 7) / 8;
}

}  // namespace

std::uint32_t decoded_bytes_per_pixel(ImageFormat format, const PixelFacts& facts) {
  if (format == ImageFormat::Jpeg) return facts.channels == 1 ? 1 : 3;  // CMYK becomes RGB
  if (format == ImageFormat::Webp) return facts.animated || facts.channels == 4 ? 4 : 3;
  return std::uint32_t{facts.channels} * facts.sample_bytes;
}

std::uint64_t decode_peak_bytes(ImageFormat format, const PixelFacts& facts, std::uint32_t width,
                                std::uint32_t height, std::uint64_t file_bytes, std::uint8_t eighths) {
  const std::uint8_t e = format == ImageFormat::Jpeg ? std::clamp<std::uint8_t>(eighths, 1, 8) : 8;
  const std::uint64_t full_px = std::uint64_t{width} * height;
  const std::uint64_t px = scaled_side(width, e) * scaled_side(height, e);
  const std::uint64_t picture = px * decoded_bytes_per_pixel(format, facts);
  std::uint64_t bytes = facts.turned ? 2 * picture : picture;
  switch (format) {
    case ImageFormat::Jpeg:
      // One 16-bit coefficient per sample, kept whole across the scans and
      // not reduced by DCT scaling.
      if (facts.progressive) bytes += full_px * 2 * facts.channels;
      break;
    case ImageFormat::Png: break;  // libpng holds a few rows
    case ImageFormat::Webp:
      bytes += file_bytes;  // the chunks read into memory
      // A lossless frame decodes into 32-bit pixels of libwebp's own; an
      // animation composites frames on a canvas beside the previous one
      // (frames may be lossless, so that picture is counted as well).
      if (facts.animated) bytes += 12 * full_px;
      else if (facts.lossless) bytes += 4 * full_px;
      break;
  }
  return bytes;
}

std::uint64_t decode_peak_bytes(const ImageInfo& info, std::uint8_t eighths) {
  return decode_peak_bytes(info.format, info.pixels, info.width, info.height, info.size_bytes, eighths);
}

}  // namespace vanteq_core::codec
