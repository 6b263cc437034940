// batch/streamed_resize.cpp: decode rows → crop → resample, one row at a time.
#include "batch/streamed_resize.hpp"

#include <cstring>
#include <vector>

#include "batch/decode_scale.hpp"
#include "codec/rows.hpp"
#include "geometry/resample.hpp"

namespace vanteq_core::batch {

// Crops and resizes a JPEG while it is being decoded, so the full picture is never held in memory.
// A caller asks may_stream first, which judges from the probed header alone; decode_resized then
// opens the file, compares it with that header, and lets the resampler pull rows through a
// callback. An empty optional means the ordinary path should take the picture, while an error
// inside it is final.
bool may_stream(const ImageInfo& info, const StreamedResize& job, bool whole_picture_needed) {
  if (whole_picture_needed || info.format != ImageFormat::Jpeg || info.pixels.turned) return false;
  const crop::PixelRect r = scaled_rect(job.rect, job.eighths);
  return r.width != 0 && r.height != 0 && (r.width != job.plan.content_width || r.height != job.plan.content_height);
}

std::optional<Result<Picture>> decode_resized(const FileSystem& fs, std::string_view path,
                                              const std::atomic<bool>* cancel, const ImageInfo& info,
                                              const StreamedResize& job) {
  auto opened = codec::open_rows(fs, path, cancel, job.eighths, job.reserved);
  if (!opened) {
    // A cancel is passed on as final; an empty result here would make the ordinary path start the
    // same picture again.
    if (opened.error().kind == ErrorKind::Cancelled) return std::unexpected(opened.error());
    return std::nullopt;
  }
  codec::RowDecoder& rows = **opened;
  const codec::RowFormat& format = rows.format();
  const bool upright = format.orientation.value_or(1) == 1;
  if (!upright || format.width != info.width * job.eighths / 8 || format.height != info.height * job.eighths / 8)
    return std::nullopt;

  const crop::PixelRect r = scaled_rect(job.rect, job.eighths);
  const resize::ContentWindow win = resize::content_window(job.plan);
  const resample::RowPicture source{r.width, r.height, format.layout};
  const auto filter = resample::Filter::Lanczos3;
  // Rows above the rectangle are decoded and dropped; a row cut at the sides
  // is decoded whole and its middle handed on.
  const std::size_t channels = pixels::channels(format.layout);
  const bool whole_rows = r.x == 0 && r.width == format.width;
  // Left empty when rows go straight into the resampler's buffer; otherwise it takes the dropped
  // rows and those cut at the sides.
  std::vector<std::uint8_t> full_row(whole_rows && r.y == 0 ? 0 : std::size_t{format.width} * channels);
  std::uint32_t skipped = 0;
  // The callback can only answer true or false, so the decoder's error is kept here for use after
  // the resampler stops.
  std::optional<EngineError> error;
  auto next_row = [&](std::uint8_t* row) {
    // The count outlives the call, so with r.y = 100 the first call reads 101 rows and later calls
    // read one.
    for (; skipped < r.y; ++skipped) {
      if (auto ok = rows.read_row(full_row.data()); !ok) {
        error = ok.error();
        return false;
      }
    }
    auto ok = rows.read_row(whole_rows ? row : full_row.data());
    if (!ok) {
      error = ok.error();
      return false;
    }
    if (!whole_rows) std::memcpy(row, full_row.data() + std::size_t{r.x} * channels, std::size_t{r.width} * channels);
    return true;
  };
  auto sized = resample::resize_window_rows(source, next_row, job.plan.content_width, job.plan.content_height,
                                            win.x, win.y, win.width, win.height, filter);
  if (!sized && !error) return std::nullopt;  // not a resampling that takes rows: nothing was read
  if (!sized) return std::unexpected(*error);
  if (auto ok = rows.finish(); !ok) return std::unexpected(ok.error());
  sized->icc = format.icc;
  return resize::finish(std::move(*sized), job.plan, *job.resize, job.output);
}

}  // namespace vanteq_core::batch
