// codec/decode_cost.hpp: the most memory one decode holds at a time, from
// what probing read in the header. Reservations are sized by it, and each
// decoder refuses a picture that needs more than was reserved (a file that
// changed after probing).
#pragma once

#include <cstdint>

#include "codec/formats.hpp"

namespace vanteq_core::codec {

// Peak bytes of decoding a `width` × `height` picture (stored or upright;
// the product is the same) of `format` and `facts`, decoded at `eighths`/8
// of its size (JPEG only, each side rounded up; 8 for full size), from a
// file of `file_bytes`: the decoded picture, its upright copy when turned,
// and what the library holds beside it (a progressive JPEG's coefficients
// at full size, a WebP's chunks in memory, a lossless WebP's 32-bit
// picture, an animation's canvases). Small fixed codec state is not counted.
[[nodiscard]] std::uint64_t decode_peak_bytes(ImageFormat format, const PixelFacts& facts, std::uint32_t width,
                                              std::uint32_t height, std::uint64_t file_bytes,
                                              std::uint8_t eighths = 8);
// The same for a probed picture.
[[nodiscard]] std::uint64_t decode_peak_bytes(const ImageInfo& info, std::uint8_t eighths = 8);

// Bytes per pixel of the picture a decode hands back (1 to 8).
[[nodiscard]] std::uint32_t decoded_bytes_per_pixel(ImageFormat format, const PixelFacts& facts);

}  // namespace vanteq_core::codec
