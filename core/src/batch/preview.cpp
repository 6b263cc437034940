// batch/preview.cpp: previews, cached thumbnails and batch size estimates. They run
// the batch pipeline in memory (batch/pipeline.hpp) and write nothing but cache files.
#include <cmath>

#include "batch/decode_scale.hpp"
#include "batch/pipeline.hpp"
#include "batch/reservation.hpp"
#include "codec/decode_cost.hpp"
#include "codec/codec.hpp"
#include "batch/preview.hpp"

#include "codec/formats.hpp"

namespace vanteq_core::thumb {
namespace {

constexpr std::uint8_t kPreviewQuality = 90;
constexpr std::uint8_t kEditPreviewQuality = 92;
constexpr std::uint8_t kThumbnailQuality = 78;
constexpr std::size_t kMaxEstimateSamples = 8;

// Previews and thumbnails always get their memory in the end.
const std::atomic<bool>& never_cancelled() {
  static const std::atomic<bool> flag{false};
  return flag;
}

Permit reserve(MemoryBudget& budget, std::uint64_t bytes) {
  // acquire only gives nothing once the flag is set, which never happens here.
  return *budget.acquire(bytes, never_cancelled());
}

// A picture decoded at `eighths` and shown at `edge`: the decode's peak, the
// working copies and the display encoding (JPEG or PNG) at the edge.
std::uint64_t display_estimate(const ImageInfo& info, std::uint8_t eighths, std::uint32_t edge) {
  const std::uint64_t edge_px = std::uint64_t{edge} * edge;
  return codec::decode_peak_bytes(info, eighths) + batch::memory_estimate(batch::decoded_pixels(info, eighths), edge_px, {}) +
         batch::encode_peak_bytes(ImageFormat::Jpeg, 8, edge_px);
}

// Eighths to decode a whole picture at when it is shown at `edge`.
std::uint8_t display_eighths(const ImageInfo& info, std::uint32_t edge) {
  const auto [w, h] = display_size(info.width, info.height, edge);
  return batch::decode_eighths({info.format, info.width, info.height, {0, 0, info.width, info.height}, w, h, false});
}

// Whether `picture` is the picture of `info` decoded at `eighths` (the file
// may have changed since probing; then it is shown as decoded).
bool decoded_scaled(const Picture& picture, const ImageInfo& info, std::uint8_t eighths) {
  return eighths < 8 && picture.width == info.width * eighths / 8 && picture.height == info.height * eighths / 8;
}

Result<batch::EditedPicture> edited(batch::EditResult result) {
  if (auto* failure = std::get_if<batch::EditFailure>(&result)) return std::unexpected(std::move(failure->error));
  if (std::holds_alternative<batch::ItemCancelled>(result)) return fail(ErrorKind::Cancelled, "Cancelled");
  return std::move(std::get<batch::EditedPicture>(result));
}

}  // namespace

Result<Preview> preview_original(const FileSystem& fs, MemoryBudget& budget, std::string_view path,
                                 std::uint32_t edge) {
  auto info = formats::probe(fs, path);
  if (!info) return std::unexpected(info.error());
  // A scaled JPEG reserves by the pixels it decodes; a file that changed
  // since probing and needs more is refused by the decoder.
  const std::uint8_t eighths = display_eighths(*info, edge);
  const Permit permit = reserve(budget, display_estimate(*info, eighths, edge));
  auto decoded = codec::decode(fs, path, nullptr, eighths, codec::decode_peak_bytes(*info, eighths));
  if (!decoded) return std::unexpected(decoded.error());
  const Picture& picture = decoded->picture;
  const bool scaled = decoded_scaled(picture, *info, eighths);
  const std::uint32_t width = scaled ? info->width : picture.width;
  const std::uint32_t height = scaled ? info->height : picture.height;
  auto display = encode_for_display(picture, edge, kPreviewQuality, false);
  if (!display) return std::unexpected(display.error());
  return Preview{std::move(display->bytes), std::move(display->mime), width, height, width, height};
}

Result<Preview> preview_resized(const FileSystem& fs, MemoryBudget& budget, std::string_view path,
                                const resize::ResizeOptions& resize, std::uint32_t edge) {
  auto info = formats::probe(fs, path);
  if (!info) return std::unexpected(info.error());
  auto planned = resize::plan(info->width, info->height, resize);
  if (!planned) return std::unexpected(planned.error());
  const std::uint8_t eighths = batch::decode_eighths({info->format, info->width, info->height,
                                                      {0, 0, info->width, info->height}, planned->content_width,
                                                      planned->content_height, false});
  const std::uint64_t canvas_px = std::uint64_t{planned->canvas_width} * planned->canvas_height;
  // A scaled JPEG reserves by the pixels it decodes; a file that changed
  // since probing and needs more is refused by the decoder.
  const Permit permit = reserve(budget, codec::decode_peak_bytes(*info, eighths) +
                                            batch::memory_estimate(batch::decoded_pixels(*info, eighths), canvas_px, {}) +
                                            batch::encode_peak_bytes(ImageFormat::Jpeg, 8, canvas_px));
  auto decoded = codec::decode(fs, path, nullptr, eighths, codec::decode_peak_bytes(*info, eighths));
  if (!decoded) return std::unexpected(decoded.error());
  // A reduced decode keeps the full-size plan, so the output has the same size either way.
  const bool scaled = decoded_scaled(decoded->picture, *info, eighths);
  const std::uint32_t src_width = scaled ? info->width : decoded->picture.width;
  const std::uint32_t src_height = scaled ? info->height : decoded->picture.height;
  auto plan = resize::plan(src_width, src_height, resize);
  if (!plan) return std::unexpected(plan.error());
  // No refine rule here: the resize preview shows the size step alone.
  const ImageFormat format = batch::chosen_format(resize.format, decoded->format);
  const Picture sized = resize::apply(std::move(decoded->picture), *plan, resize, format);
  auto display = encode_for_display(sized, edge, kPreviewQuality, false);
  if (!display) return std::unexpected(display.error());
  return Preview{std::move(display->bytes), std::move(display->mime), src_width, src_height, sized.width,
                 sized.height};
}

Result<EditPreview> preview_edit(const FileSystem& fs, MemoryBudget& budget, std::string_view path,
                                 const resize::ResizeOptions& resize, const edit::EditOptions& edit,
                                 std::uint32_t edge) {
  // The picture is probed before the watermark loads, so a bad picture
  // reports itself rather than the logo's trouble; no permit is held while
  // the logo decodes.
  auto probed = formats::probe(fs, path);
  if (!probed) return std::unexpected(probed.error());
  auto engine = watermark::shared(fs, budget, edit.watermark);
  if (!engine) return std::unexpected(engine.error());
  auto result = edited(
      batch::edit_picture(fs, budget, never_cancelled(), resize, edit, engine->get(), path, std::move(*probed)));
  if (!result) return std::unexpected(result.error());
  batch::EditedPicture& pic = *result;

  EditPreview out;
  out.src_width = pic.decoded_width;
  out.src_height = pic.decoded_height;
  out.out_width = pic.picture.width;
  out.out_height = pic.picture.height;
  out.input_bytes = pic.info.size_bytes;
  out.format = pic.format;
  out.refine_note = std::move(pic.refine_note);
  out.autocenter_note = std::move(pic.autocenter_note);
  if (const watermark::Engine* wm = engine->get()) {
    if (wm->options().mode == watermark::WmMode::Tiled) {
      out.watermark_box = std::array<float, 4>{0, 0, 1, 1};
    } else {
      const auto stamp = wm->layer_and_pos(out.out_width, out.out_height);
      const float w = static_cast<float>(std::max<std::uint32_t>(out.out_width, 1));
      const float h = static_cast<float>(std::max<std::uint32_t>(out.out_height, 1));
      out.watermark_box = std::array<float, 4>{static_cast<float>(stamp.x) / w, static_cast<float>(stamp.y) / h,
                                               static_cast<float>(stamp.layer->width) / w,
                                               static_cast<float>(stamp.layer->height) / h};
    }
  }

  auto encoded = edit::encode_final(pic.picture, pic.format, resize, edit.compress);
  if (!encoded) return std::unexpected(encoded.error());
  out.output_bytes = encoded->bytes.size();
  out.quality_used = encoded->quality_used;
  out.target_missed = encoded->target_missed;

  // A JPEG is shown as the file would look; should it not decode, the
  // finished picture stands in.
  std::optional<Picture> redecoded;
  if (pic.format == ImageFormat::Jpeg) {
    if (auto again = codec::decode_bytes(encoded->bytes)) redecoded = std::move(again->picture);
  }
  auto display = encode_for_display(redecoded ? *redecoded : pic.picture, edge, kEditPreviewQuality, false);
  if (!display) return std::unexpected(display.error());
  out.bytes = std::move(display->bytes);
  out.mime = std::move(display->mime);
  return out;
}

Result<cache::CachedThumb> thumbnail_cached(const FileSystem& fs, MemoryBudget& budget,
                                            const cache::ThumbCache& cache, std::string_view path,
                                            std::uint32_t edge) {
  auto size = fs.file_len(path);
  if (!size) return std::unexpected(platform::to_engine_error(size.error()));
  const std::uint64_t modified = fs.modified_secs(path).value_or(0);
  const std::string key = cache::ThumbCache::key(path, *size, modified, edge);
  if (auto hit = cache.lookup(key)) return std::move(*hit);

  auto info = formats::probe(fs, path);
  if (!info) return std::unexpected(info.error());
  // A scaled JPEG reserves by the pixels it decodes; a file that changed
  // since probing and needs more is refused by the decoder.
  const std::uint8_t eighths = display_eighths(*info, edge);
  const Permit permit = reserve(budget, display_estimate(*info, eighths, edge));
  auto decoded = codec::decode(fs, path, nullptr, eighths, codec::decode_peak_bytes(*info, eighths));
  if (!decoded) return std::unexpected(decoded.error());
  auto display = encode_for_display(decoded->picture, edge, kThumbnailQuality, true);
  if (!display) return std::unexpected(display.error());
  cache.store(key, display->bytes, display->mime);
  return cache::CachedThumb{std::move(display->bytes), std::move(display->mime)};
}

Result<BatchEstimate> estimate_batch(const FileSystem& fs, MemoryBudget& budget, std::span<const std::string> paths,
                                     const resize::ResizeOptions& resize, const edit::EditOptions& edit,
                                     std::size_t samples) {
  BatchEstimate estimate;
  estimate.files = paths.size();
  for (const std::string& path : paths) estimate.input_bytes += fs.file_len(path).value_or(0);
  auto engine = watermark::prepare(fs, budget, edit.watermark);
  if (!engine) return std::unexpected(engine.error());
  if (paths.empty()) return BatchEstimate{};

  const std::size_t k = samples == 0 ? 1 : std::min({samples, paths.size(), kMaxEstimateSamples});
  std::uint64_t sample_in = 0, sample_out = 0;
  for (std::size_t i = 0; i < k; ++i) {
    const std::string& path = paths[paths.size() * i / k];
    auto pic = edited(batch::edit_picture(fs, budget, never_cancelled(), resize, edit, engine->get(), path));
    if (!pic) continue;
    auto encoded = edit::encode_final(pic->picture, pic->format, resize, edit.compress);
    if (!encoded) continue;
    sample_in += pic->info.size_bytes;
    sample_out += encoded->bytes.size();
    estimate.sampled += 1;
    if (encoded->target_missed) estimate.missed_in_sample += 1;
  }
  if (estimate.sampled > 0 && sample_in > 0) {
    estimate.estimated_bytes = static_cast<std::uint64_t>(
        std::llround(static_cast<double>(sample_out) / static_cast<double>(sample_in) *
                     static_cast<double>(estimate.input_bytes)));
  }
  return estimate;
}

}  // namespace vanteq_core::thumb
