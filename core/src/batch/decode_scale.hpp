// batch/decode_scale.hpp: when a JPEG may be decoded at a fraction of its size
// (libjpeg's DCT scaling) because the output needs far fewer pixels, and how
// the crop rectangle carries over to the reduced picture. Used by the batch
// pipeline, the previews and the thumbnails; the decoding is codec::decode's.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/platform.hpp"
#include "codec/formats.hpp"
#include "geometry/crop.hpp"
#include "masks/apply.hpp"

namespace vanteq_core::batch {

// The reduced picture (after crop) must keep at least this many of its
// pixels per output pixel on each axis, so the Lanczos3 reduction that
// follows still does the filtering. Measured (bench/batch.sh) on 24 and 50 MP
// photographs fitted into 1200 px against an exact reduction of the full-size
// decode: a half (2.5× and 3.6× the output) gives 52.5-61.0 dB, above
// libvips' thumbnail path on every picture (52.0-58.3); a quarter (1.25× and
// 1.8×) falls below it (37.6-57.9).
inline constexpr double kMinOversample = 2.0;

// The scales tried, smallest first: 1/8, 1/4 and 1/2 have libjpeg-turbo's
// fast reduced transforms.
inline constexpr std::uint8_t kScaledEighths[] = {1, 2, 4};

// What the decode plan looks at.
struct ScaleInput {
  ImageFormat format = ImageFormat::Jpeg;
  std::uint32_t width = 0;   // upright source size (probed)
  std::uint32_t height = 0;
  crop::PixelRect rect;      // the crop rectangle in upright source pixels (the whole picture without crop)
  std::uint32_t out_width = 0;   // the size the cropped picture is resampled to
  std::uint32_t out_height = 0;
  bool full_size_needed = false;  // a saved mask or auto-centre wants the full-size picture
};

// Eighths of its size to decode the picture at: 8 (full size) unless it is a
// JPEG whose output is at most half the cropped source on both axes; then the
// smallest of 1, 2 and 4 that keeps kMinOversample and at which the source
// size and every side of the rectangle are whole pixels.
[[nodiscard]] std::uint8_t decode_eighths(const ScaleInput& in);

// `rect` in the pixels of the picture decoded at `eighths` (exact by
// decode_eighths' rule).
[[nodiscard]] crop::PixelRect scaled_rect(crop::PixelRect rect, std::uint8_t eighths);

// Whether the picture's saved mask could apply: refine is on and a session
// meta file exists for the picture. Its fingerprint needs the full-size decode.
[[nodiscard]] bool saved_mask_may_apply(const FileSystem& fs, std::string_view path,
                                        const refine::RefineOptions& refine);

}  // namespace vanteq_core::batch
