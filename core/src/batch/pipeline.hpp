// batch/pipeline.hpp: the work on one picture (probe, reserve, decode, mask, crop,
// size, enhance, watermark, encode, name, write) and the job description
// run_batch takes. The job around the pictures lives in batch/batch.hpp.
#pragma once

#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "batch/batch.hpp"
#include "batch/edit_options.hpp"
#include "base/memory.hpp"
#include "geometry/resize.hpp"
#include "watermark/watermark.hpp"

namespace vanteq_core::batch {

// The job description.
struct BatchOptions {
  resize::ResizeOptions resize;  // size, fit mode, output format, quality, name suffix
  edit::EditOptions edit;        // compress, rename, crop, watermark, enhance, refine, autocenter
  std::string out_dir;           // output folder, created when missing
  std::size_t workers = 0;       // requested worker threads; 0 means one
};

// The format option's output format; "source" keeps the source's.
[[nodiscard]] ImageFormat chosen_format(resize::FormatChoice choice, ImageFormat source);

// Fixed part of every memory reservation for a picture (codec state, buffers).
inline constexpr std::uint64_t kPictureOverheadBytes = 4ull << 20;

// Bytes reserved for one picture of `source_px` probed pixels that becomes
// `output_px` planned pixels: 8 per source and output pixel, 20 per output
// pixel for sharpening or 40 for deblurring, 6 per source pixel for a mask,
// 8 per output and 4 per source pixel for auto-centre, plus 4 MiB.
[[nodiscard]] std::uint64_t memory_estimate(std::uint64_t source_px, std::uint64_t output_px,
                                            const edit::EditOptions& edit);

// A picture taken through every in-memory step, ready for encoding.
struct EditedPicture {
  ImageInfo info;                 // from probing
  std::uint32_t decoded_width = 0;   // upright decoded size; a reduced JPEG decode
  std::uint32_t decoded_height = 0;  // (batch/decode_scale.hpp) reports the full size
  Picture picture;                // finished: masked, cropped, sized, enhanced, stamped
  ImageFormat format = ImageFormat::Jpeg;  // the output format to encode with
  bool mask_applied = false;      // refine on and the saved mask was used
  std::optional<std::string> refine_note;      // "refine-missing", "refine-stale", "refine-invalid"
  std::optional<std::string> autocenter_note;  // "ac-whole-image", "ac-no-object"
  std::optional<Permit> permit;   // the memory reservation, held until the caller drops it
};

// A step failed; `info` is present when probing had succeeded.
struct EditFailure {
  EngineError error;
  std::optional<ImageInfo> info;
};

using EditResult = std::variant<EditedPicture, EditFailure, ItemCancelled>;

// Runs probing to watermarking. `cancel` is checked between the steps and by
// the memory reservation; previews pass a flag that is never set.
[[nodiscard]] EditResult edit_picture(const FileSystem& fs, MemoryBudget& budget, const std::atomic<bool>& cancel,
                                      const resize::ResizeOptions& resize, const edit::EditOptions& edit,
                                      const watermark::Engine* wm, std::string_view path);
// The same for a picture the caller has just probed (`probed` is its result).
// On one of run_items' workers the reservation takes the place of the
// worker's carried permit (batch/batch.hpp worker_carry).
[[nodiscard]] EditResult edit_picture(const FileSystem& fs, MemoryBudget& budget, const std::atomic<bool>& cancel,
                                      const resize::ResizeOptions& resize, const edit::EditOptions& edit,
                                      const watermark::Engine* wm, std::string_view path, ImageInfo probed);

// One batch picture, end to end: its outcome (success or failure), or
// cancelled when the flag was noticed before the file was written. On one of
// run_items' workers the picture's permit is carried to the worker's next
// picture (batch/batch.hpp worker_carry) instead of being dropped.
[[nodiscard]] ItemResult process_item(const FileSystem& fs, MemoryBudget& budget, const std::atomic<bool>& cancel,
                                      const BatchOptions& options, const watermark::Engine* wm, std::size_t index,
                                      std::string_view path);

// The whole batch: creates the output folder and prepares the watermark once
// (either failure fails every picture with its message, "Cannot use output
// folder: {}" for the folder), then runs process_item on worker threads.
// Never fails as a whole; see run_items for threads, events and counters.
[[nodiscard]] BatchSummary run_batch(const FileSystem& fs, MemoryBudget& budget, std::span<const std::string> items,
                                     const BatchOptions& options, const std::atomic<bool>& cancel,
                                     const ProgressSink& progress);

}  // namespace vanteq_core::batch
