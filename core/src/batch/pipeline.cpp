// batch/pipeline.cpp: the per-picture pipeline and run_batch's preparation.
#include "batch/pipeline.hpp"

#include <chrono>
#include <fmt/format.h>

#include "batch/decode_scale.hpp"
#include "batch/reservation.hpp"
#include "batch/streamed_resize.hpp"
#include "codec/decode_cost.hpp"
#include "masks/autocenter.hpp"
#include "codec/codec.hpp"
#include "geometry/crop.hpp"
#include "enhance/enhance.hpp"
#include "geometry/naming.hpp"
#include "masks/apply.hpp"
#include "geometry/rename.hpp"
#include "base/text.hpp"

namespace vanteq_core::batch {
namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t ms_since(Clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The output format before the size stage: the chosen one, or the source's,
// except that a masked JPEG asked to stay transparent must become PNG.
ImageFormat decide_format(const resize::ResizeOptions& resize, const edit::EditOptions& edit, ImageFormat source,
                          bool mask_applied) {
  const ImageFormat format = chosen_format(resize.format, source);
  if (resize.format == resize::FormatChoice::Source && format == ImageFormat::Jpeg && mask_applied &&
      edit.refine.transparent) {
    return ImageFormat::Png;
  }
  return format;
}

// The crop rectangle cut from a picture decoded at `eighths`; the picture
// itself when the rectangle is all of it.
Picture cut_scaled(Picture picture, const crop::PixelRect& full_rect, std::uint8_t eighths) {
  const crop::PixelRect r = scaled_rect(full_rect, eighths);
  if (r.x == 0 && r.y == 0 && r.width == picture.width && r.height == picture.height) return picture;
  return crop::cut(picture, r);
}

}  // namespace

ImageFormat chosen_format(resize::FormatChoice choice, ImageFormat source) {
  switch (choice) {
    case resize::FormatChoice::Jpeg: return ImageFormat::Jpeg;
    case resize::FormatChoice::Png: return ImageFormat::Png;
    case resize::FormatChoice::Webp: return ImageFormat::Webp;
    case resize::FormatChoice::Source: break;
  }
  return source;
}

std::uint64_t memory_estimate(std::uint64_t source_px, std::uint64_t output_px, const edit::EditOptions& edit) {
  std::uint64_t bytes = 8 * (source_px + output_px);
  if (edit.enhance.is_active()) {
    const auto sane = edit.enhance.sanitized();
    if (sane.deblur.enabled && sane.deblur.strength > 0) {
      bytes += 40 * output_px;
    } else if (sane.sharpen.enabled && sane.sharpen.amount > 0) {
      bytes += 20 * output_px;
    }
  }
  if (edit.refine.enabled) bytes += 6 * source_px;
  if (edit.autocenter.enabled) bytes += 8 * output_px + 4 * source_px;
  return bytes + kPictureOverheadBytes;
}

EditResult edit_picture(const FileSystem& fs, MemoryBudget& budget, const std::atomic<bool>& cancel,
                        const resize::ResizeOptions& resize, const edit::EditOptions& edit,
                        const watermark::Engine* wm, std::string_view path) {
  auto probed = formats::probe(fs, path);
  if (!probed) return EditFailure{std::move(probed.error()), std::nullopt};
  return edit_picture(fs, budget, cancel, resize, edit, wm, path, std::move(*probed));
}

EditResult edit_picture(const FileSystem& fs, MemoryBudget& budget, const std::atomic<bool>& cancel,
                        const resize::ResizeOptions& resize, const edit::EditOptions& edit,
                        const watermark::Engine* wm, std::string_view path, ImageInfo probed) {
  // On one of run_items' workers the reservation takes the place of the
  // worker's last permit (batch/batch.hpp worker_carry), and a failed
  // picture's permit is carried on in turn.
  std::optional<Permit>* carried = worker_carry();
  auto cancelled = [&] { return cancel.load(std::memory_order_relaxed); };
  EditedPicture out;
  out.info = std::move(probed);
  auto failed = [&](EngineError error) -> EditResult {
    if (carried != nullptr && out.permit) *carried = std::move(out.permit);
    return EditFailure{std::move(error), std::move(out.info)};
  };

  const auto rect = crop::resolve(out.info.width, out.info.height, edit.crop);
  const auto planned = autocenter::planned_size(rect.width, rect.height, resize, edit.autocenter);
  if (!planned) return failed(planned.error());
  // A JPEG far larger than its output decodes reduced (batch/decode_scale.hpp);
  // auto-centre and a saved mask work on the full-size picture.
  std::uint8_t eighths = 8;
  std::optional<resize::ResizePlan> plan;
  if (!edit.autocenter.enabled) {
    auto p = resize::plan(rect.width, rect.height, resize);
    if (!p) return failed(p.error());
    plan = *p;
    eighths = decode_eighths({out.info.format, out.info.width, out.info.height, rect, p->content_width,
                              p->content_height, saved_mask_may_apply(fs, path, edit.refine)});
  }
  const std::uint64_t output_px = std::uint64_t{(*planned)[0]} * (*planned)[1];
  // Reserved by what the header says the decode and the encoder hold; a
  // scaled JPEG by the pixels it decodes. The decoder refuses a file that
  // changed since probing and now needs more than that.
  const ImageFormat output = chosen_format(resize.format, out.info.format);
  const std::uint64_t reservation = picture_reservation(out.info, eighths, output_px, output, resize, edit);
  out.permit = carried != nullptr ? budget.acquire(reservation, cancel, *carried) : budget.acquire(reservation, cancel);
  if (!out.permit || cancelled()) return ItemCancelled{};

  // The stages after the size stage.
  auto finish_edit = [&](Picture picture) -> EditResult {
    if (cancelled()) return ItemCancelled{};
    picture = enhance::apply(std::move(picture), edit.enhance);
    if (cancelled()) return ItemCancelled{};
    if (wm != nullptr) {
      picture = wm->apply(std::move(picture));
      if (cancelled()) return ItemCancelled{};
    }
    out.picture = std::move(picture);
    return std::move(out);
  };

  const std::uint64_t decode_reserved = codec::decode_peak_bytes(out.info, eighths);
  // Most JPEGs are resampled while they decode (batch/streamed_resize.hpp);
  // auto-centre (no plan yet) and a saved mask need the whole picture first.
  // The reservation stays the whole decode's.
  if (plan) {
    const StreamedResize job{rect, eighths, decode_reserved, *plan, &resize,
                             decide_format(resize, edit, ImageFormat::Jpeg, false)};
    if (may_stream(out.info, job, edit.refine.enabled)) {
      if (auto streamed = decode_resized(fs, path, &cancel, out.info, job)) {
        if (!*streamed && streamed->error().kind == ErrorKind::Cancelled) return ItemCancelled{};
        if (!*streamed) return failed(streamed->error());
        out.decoded_width = out.info.width;
        out.decoded_height = out.info.height;
        out.format = job.output;
        return finish_edit(std::move(**streamed));
      }
    }
  }

  auto decoded = codec::decode(fs, path, &cancel, eighths, decode_reserved);
  const bool scaled = decoded && eighths < 8 && decoded->picture.width == out.info.width * eighths / 8 &&
                      decoded->picture.height == out.info.height * eighths / 8;
  if (decoded && eighths < 8 && !scaled) {
    // The file changed since probing: decode it whole and follow what it holds.
    decoded = Result<codec::Decoded>{};
    out.permit = budget.acquire(picture_reservation(out.info, 8, output_px, output, resize, edit), cancel, out.permit);
    if (!out.permit || cancelled()) return ItemCancelled{};
    decoded = codec::decode(fs, path, &cancel, 8, codec::decode_peak_bytes(out.info));
  }
  if (!decoded && decoded.error().kind == ErrorKind::Cancelled) return ItemCancelled{};
  if (!decoded) return failed(decoded.error());
  if (cancelled()) return ItemCancelled{};
  // Reported as the full-size picture the reduced one stands for.
  out.decoded_width = scaled ? out.info.width : decoded->picture.width;
  out.decoded_height = scaled ? out.info.height : decoded->picture.height;

  auto masked = refine::apply_opt(fs, path, std::move(decoded->picture), edit.refine);
  if (masked.status) out.refine_note = std::string(refine::note_text(*masked.status));
  out.mask_applied = edit.refine.enabled && !masked.status;
  Picture picture = scaled ? cut_scaled(std::move(masked.picture), rect, eighths)
                           : crop::apply(std::move(masked.picture), edit.crop);
  if (cancelled()) return ItemCancelled{};

  const ImageFormat format = decide_format(resize, edit, decoded->format, out.mask_applied);
  if (scaled) {
    // The plan of the full-size crop, so the output has the same size either way.
    picture = resize::apply(std::move(picture), *plan, resize, format);
    out.format = format;
  } else {
    auto sized = autocenter::size_stage(std::move(picture), resize, format, edit.autocenter);
    if (!sized) return failed(sized.error());
    out.format = sized->format;
    if (sized->note) out.autocenter_note = std::string(autocenter::note_text(*sized->note));
    picture = std::move(sized->picture);
  }
  return finish_edit(std::move(picture));
}

ItemResult process_item(const FileSystem& fs, MemoryBudget& budget, const std::atomic<bool>& cancel,
                        const BatchOptions& options, const watermark::Engine* wm, std::size_t index,
                        std::string_view path) {
  const auto start = Clock::now();
  EditResult result = edit_picture(fs, budget, cancel, options.resize, options.edit, wm, path);
  if (std::holds_alternative<ItemCancelled>(result)) return std::unexpected(ItemCancelled{});
  if (auto* failure = std::get_if<EditFailure>(&result)) {
    return failure_outcome(index, path, failure->error, ms_since(start), failure->info ? &*failure->info : nullptr);
  }
  EditedPicture& edited = std::get<EditedPicture>(result);
  // However the picture ends, its permit goes on covering the memory it
  // leaves to this worker (the kept buffer, the allocator's free memory).
  struct CarryOnExit {
    std::optional<Permit>& permit;
    std::optional<Permit>* carried;
    ~CarryOnExit() {
      if (carried != nullptr && permit) *carried = std::move(permit);
    }
  } const carry_on_exit{edited.permit, worker_carry()};
  auto fail = [&](const EngineError& error) { return failure_outcome(index, path, error, ms_since(start), &edited.info); };

  const std::uint32_t out_width = edited.picture.width;
  const std::uint32_t out_height = edited.picture.height;
  auto encoded = edit::encode_final(edited.picture, edited.format, options.resize, options.edit.compress);
  if (!encoded) return fail(encoded.error());
  edited.picture = Picture{};  // the pixels are no longer needed while the file is written
  if (cancel.load(std::memory_order_relaxed)) return std::unexpected(ItemCancelled{});

  const auto stem = text::file_stem(path);
  const std::string old_stem = stem ? text::lossy_utf8(*stem) : std::string("image");
  const std::string new_stem = rename::new_stem(options.edit.rename, old_stem, index);
  const std::string suffix = options.resize.name_suffix ? fmt::format("_{}x{}", out_width, out_height) : std::string();
  auto written = naming::write_unique(fs, options.out_dir, new_stem, suffix, formats::extension_of(edited.format),
                                      encoded->bytes);
  if (!written) return fail(platform::to_engine_error(written.error()));

  ItemOutcome outcome;
  outcome.index = index;
  outcome.input = text::lossy_utf8(path);
  outcome.ok = true;
  outcome.output = text::lossy_utf8(written->path);
  outcome.in_width = edited.info.width;
  outcome.in_height = edited.info.height;
  outcome.in_bytes = edited.info.size_bytes;
  outcome.out_width = out_width;
  outcome.out_height = out_height;
  outcome.out_bytes = encoded->bytes.size();
  outcome.renamed = written->renumbered;
  outcome.quality_used = encoded->quality_used;
  outcome.target_missed = encoded->target_missed;
  outcome.refine_note = std::move(edited.refine_note);
  outcome.autocenter_note = std::move(edited.autocenter_note);
  outcome.elapsed_ms = ms_since(start);
  return outcome;
}

BatchSummary run_batch(const FileSystem& fs, MemoryBudget& budget, std::span<const std::string> items,
                       const BatchOptions& options, const std::atomic<bool>& cancel, const ProgressSink& progress) {
  // Started goes out before the preparation, which may take a while (a logo to decode).
  const JobBegan began = Clock::now();
  notify(progress, Started{items.size()});
  if (auto made = fs.create_dir_all(options.out_dir); !made) {
    const EngineError error{fmt::format("Cannot use output folder: {}", made.error().message), ErrorKind::Io};
    return fail_all(items, error, progress, began);
  }
  auto wm = watermark::prepare(fs, budget, options.edit.watermark);
  if (!wm) return fail_all(items, wm.error(), progress, began);
  const std::shared_ptr<const watermark::Engine> engine = std::move(*wm);
  return run_items(
      items, options.workers, cancel, progress,
      [&](std::size_t index, const std::string& path) {
        return process_item(fs, budget, cancel, options, engine.get(), index, path);
      },
      {}, began);
}

}  // namespace vanteq_core::batch
