// batch/preview.hpp: previews of single pictures (as decoded, resized, through
// the whole edit pipeline), the gallery's cached thumbnails and batch size
// estimates. Display encoding lives in geometry/display.hpp, the pipeline the
// previews run in pipeline.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/memory.hpp"
#include "base/pixels.hpp"
#include "base/platform.hpp"
#include "batch/cache.hpp"
#include "batch/edit_options.hpp"
#include "codec/formats.hpp"
#include "geometry/display.hpp"
#include "geometry/resize.hpp"

namespace vanteq_core::thumb {

// A display copy of a picture, unchanged or resized.
struct Preview {
  std::vector<std::uint8_t> bytes;  // JPEG or PNG
  std::string mime;                 // "image/jpeg" or "image/png"
  std::uint32_t src_width = 0;      // decoded picture
  std::uint32_t src_height = 0;
  std::uint32_t out_width = 0;      // the picture that was made (before display scaling)
  std::uint32_t out_height = 0;
};

// A display copy of a picture through the whole edit pipeline, with what a
// batch would report for it.
struct EditPreview {
  std::vector<std::uint8_t> bytes;  // JPEG or PNG for display
  std::string mime;
  std::uint32_t src_width = 0;      // decoded picture
  std::uint32_t src_height = 0;
  std::uint32_t out_width = 0;      // finished picture
  std::uint32_t out_height = 0;
  std::uint64_t input_bytes = 0;    // the input file's size
  std::uint64_t output_bytes = 0;   // the encoded output's size
  ImageFormat format = ImageFormat::Jpeg;
  std::optional<std::uint8_t> quality_used;  // JPEG only
  bool target_missed = false;
  std::optional<std::array<float, 4>> watermark_box;  // left, top, width, height as fractions
  std::optional<std::string> refine_note;
  std::optional<std::string> autocenter_note;
};

// The expected total output size of a batch, from a few sample pictures.
struct BatchEstimate {
  std::uint64_t sampled = 0;           // sample pictures that went through
  std::uint64_t files = 0;             // number of paths
  std::uint64_t input_bytes = 0;       // sum of all files' sizes (unreadable ones count 0)
  std::uint64_t estimated_bytes = 0;   // sample output / sample input × input_bytes, rounded
  std::uint64_t missed_in_sample = 0;  // samples whose byte target was missed
};

// Memory reservations below wait until they fit and are never given up.

// The picture as decoded, scaled to fit `edge` for display (JPEG quality 90).
[[nodiscard]] Result<Preview> preview_original(const FileSystem& fs, MemoryBudget& budget, std::string_view path,
                                               std::uint32_t edge);
// The picture after the resize step alone; an options error is returned before decoding.
[[nodiscard]] Result<Preview> preview_resized(const FileSystem& fs, MemoryBudget& budget, std::string_view path,
                                              const resize::ResizeOptions& resize, std::uint32_t edge);
// The picture after every edit step and the final encoding (JPEG output is
// shown re-decoded, so the preview shows its real quality); nothing is written.
// The watermark engine comes from watermark::shared.
[[nodiscard]] Result<EditPreview> preview_edit(const FileSystem& fs, MemoryBudget& budget, std::string_view path,
                                               const resize::ResizeOptions& resize, const edit::EditOptions& edit,
                                               std::uint32_t edge);
// The gallery thumbnail (JPEG quality 78, fast scaling), from the cache when
// it holds one for this path, size, time and edge; stored there otherwise.
[[nodiscard]] Result<cache::CachedThumb> thumbnail_cached(const FileSystem& fs, MemoryBudget& budget,
                                                          const cache::ThumbCache& cache, std::string_view path,
                                                          std::uint32_t edge);
// Runs min(samples, paths, 8) pictures (1 when samples is 0), spread evenly
// from the first, through the pipeline up to encoding; failed samples are skipped.
[[nodiscard]] Result<BatchEstimate> estimate_batch(const FileSystem& fs, MemoryBudget& budget,
                                                   std::span<const std::string> paths,
                                                   const resize::ResizeOptions& resize,
                                                   const edit::EditOptions& edit, std::size_t samples);

}  // namespace vanteq_core::thumb
