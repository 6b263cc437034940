// batch/reservation.cpp: the reservation of one picture by its decode and encode paths.
#include "batch/reservation.hpp"

#include <algorithm>

#include "batch/pipeline.hpp"
#include "codec/decode_cost.hpp"
#include "geometry/crop.hpp"

namespace vanteq_core::batch {

namespace {

std::uint64_t scaled_pixels(std::uint32_t width, std::uint32_t height, std::uint8_t eighths) {
  return (std::uint64_t{width} * eighths + 7) / 8 * ((std::uint64_t{height} * eighths + 7) / 8);
}

}  // namespace

std::uint64_t decoded_pixels(const ImageInfo& info, std::uint8_t eighths) {
  return scaled_pixels(info.width, info.height, eighths);
}

std::uint64_t encode_peak_bytes(ImageFormat output, std::uint32_t picture_bytes_per_pixel, std::uint64_t output_px) {
  // Measured per output pixel (core/tests/batch/reservation_test.cpp,
  // bench/reserve_bench.cpp), rounded up.
  const bool eight_bit_colour = picture_bytes_per_pixel == 3 || picture_bytes_per_pixel == 4;
  switch (output) {
    case ImageFormat::Jpeg: {
      // An RGB picture goes in as it is; others become 8-bit RGBA and then
      // flattened RGB. libjpeg keeps 16-bit coefficients of every sample for
      // the optimised Huffman tables, and the file grows in memory.
      const std::uint64_t converted = picture_bytes_per_pixel == 3 ? 0 : 4 + 3;
      return output_px * (converted + 6 + 2);
    }
    case ImageFormat::Png:
      return output_px * ((eight_bit_colour ? 0 : 4) + 2);  // the 8-bit copy, the compressed file
    case ImageFormat::Webp:
      // libwebp's lossless encoder: its ARGB copy, transforms, hash chains
      // and backward references.
      return output_px * ((eight_bit_colour ? 0 : 4) + 64);
  }
  return 0;
}

std::uint64_t working_bytes(const ImageInfo& info, std::uint8_t eighths, std::uint64_t output_px,
                            const resize::ResizeOptions& resize, const edit::EditOptions& edit) {
  const std::uint64_t decoded_px = decoded_pixels(info, eighths);
  const bool plain = resize.mode != resize::FitMode::Pad && !edit.enhance.is_active() &&
                     !edit.watermark.is_active() && !edit.refine.enabled && !edit.autocenter.enabled;
  if (!plain) return memory_estimate(decoded_px, output_px, edit) - kPictureOverheadBytes;
  // A crop and a size step hold at most the crop's cut and the sized picture
  // beside the decoded one, in its layout (the resampler's rows are small).
  const crop::PixelRect rect = crop::resolve(info.width, info.height, edit.crop);
  const bool whole = rect.x == 0 && rect.y == 0 && rect.width == info.width && rect.height == info.height;
  const std::uint64_t cut_px = whole ? 0 : scaled_pixels(rect.width, rect.height, eighths);
  const std::uint32_t bpp = codec::decoded_bytes_per_pixel(info.format, info.pixels);
  return bpp * (cut_px + output_px);
}

std::uint64_t picture_reservation(const ImageInfo& info, std::uint8_t eighths, std::uint64_t output_px,
                                  ImageFormat output, const resize::ResizeOptions& resize,
                                  const edit::EditOptions& edit) {
  const std::uint32_t bpp = codec::decoded_bytes_per_pixel(info.format, info.pixels);
  // What the decode holds beside the picture it hands back (coefficients,
  // the upright copy, libwebp's own picture and the file's chunks) is gone
  // before the edit steps and the encoder begin.
  const std::uint64_t decode = codec::decode_peak_bytes(info, eighths);
  const std::uint64_t picture = std::min(decode, decoded_pixels(info, eighths) * bpp);
  const std::uint64_t after_decode = working_bytes(info, eighths, output_px, resize, edit) +
                                     encode_peak_bytes(output, bpp, output_px);
  return picture + std::max(decode - picture, after_decode) + kPictureOverheadBytes;
}

}  // namespace vanteq_core::batch
