// batch/reservation.hpp: the bytes a picture reserves from the MemoryBudget
// before it is decoded, sized by what probing read in its header. The
// per-path figures are measured by bench/reserve_bench.cpp and checked
// against the allocator by core/tests/batch/reservation_test.cpp.
#pragma once

#include <cstdint>

#include "batch/edit_options.hpp"
#include "codec/formats.hpp"
#include "geometry/resize.hpp"

namespace vanteq_core::batch {

// Pixels of the picture of `info` decoded at `eighths` (each side rounded up).
[[nodiscard]] std::uint64_t decoded_pixels(const ImageInfo& info, std::uint8_t eighths);

// Bytes one encoder holds beside the picture it is given (whose layout has
// `picture_bytes_per_pixel`), for `output_px` pixels: the layout conversion
// to 8 bits (and the flattened copy for JPEG), the encoder's own buffers
// (libjpeg's whole-picture coefficients for optimised Huffman tables,
// libwebp's lossless search) and the encoded bytes.
[[nodiscard]] std::uint64_t encode_peak_bytes(ImageFormat output, std::uint32_t picture_bytes_per_pixel,
                                              std::uint64_t output_px);

// Bytes of the edit's working pictures beside the decoded one. A plain
// crop and size step (no padding, enhancing, watermark, mask or auto-centre)
// holds at most the crop's cut (when the crop leaves out part of the
// picture) and the sized picture, both in the decoded layout; anything else
// takes memory_estimate of the decoded pixels, less its fixed share.
[[nodiscard]] std::uint64_t working_bytes(const ImageInfo& info, std::uint8_t eighths, std::uint64_t output_px,
                                          const resize::ResizeOptions& resize, const edit::EditOptions& edit);

// Bytes reserved for the picture of `info` decoded at `eighths`
// (batch/decode_scale.hpp) that becomes `output_px` planned pixels encoded
// as `output` with `resize` and `edit`: the decoded picture, and beside it
// the larger of what the decode holds besides (codec::decode_peak_bytes less
// the picture) and the working pictures with the encoder's peak, which come
// after the decode; plus kPictureOverheadBytes for the codecs' own state.
[[nodiscard]] std::uint64_t picture_reservation(const ImageInfo& info, std::uint8_t eighths, std::uint64_t output_px,
                                                ImageFormat output, const resize::ResizeOptions& resize,
                                                const edit::EditOptions& edit);

}  // namespace vanteq_core::batch
