// batch/streamed_resize.hpp: the crop and size stage done while a JPEG is
// being decoded. Rows go from libjpeg into the resampler while they are still
// in cache, and the decoded picture is never held whole: the largest pictures
// a batch takes are mostly reading and resampling, so this is its fast path.
// The bytes are those of decoding, cutting and resizing one after another.
#pragma once

#include <atomic>
#include <optional>
#include <string_view>

#include "base/error.hpp"
#include "base/platform.hpp"
#include "codec/formats.hpp"
#include "geometry/crop.hpp"
#include "geometry/resize.hpp"

namespace vanteq_core::batch {

struct StreamedResize {
  crop::PixelRect rect;        // the crop rectangle in upright source pixels
  std::uint8_t eighths = 8;    // DCT scale of the decode (batch/decode_scale.hpp)
  std::uint64_t reserved = 0;  // what the caller reserved for the decode
  resize::ResizePlan plan;     // planned from the full-size rectangle
  const resize::ResizeOptions* resize = nullptr;
  ImageFormat output = ImageFormat::Jpeg;
};

// What probing allows: a JPEG not turned on its side whose (scaled) crop is
// resampled to another size, when nothing needs the whole picture first
// (`whole_picture_needed`: a saved mask, auto-centre).
[[nodiscard]] bool may_stream(const ImageInfo& info, const StreamedResize& job, bool whole_picture_needed);

// The cropped, sized picture. std::nullopt when the file does not fit the
// path after all (it cannot be opened as the JPEG probing saw, is turned by
// EXIF, or needs more rows kept than the resampler allows): the ordinary path
// then takes it and reports what it finds. Once rows are read, an error is
// the decoder's, as a whole decode would give it.
[[nodiscard]] std::optional<Result<Picture>> decode_resized(const FileSystem& fs, std::string_view path,
                                                            const std::atomic<bool>* cancel,
                                                            const ImageInfo& info, const StreamedResize& job);

}  // namespace vanteq_core::batch
