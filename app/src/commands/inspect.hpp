// inspect.hpp: the inspection commands "scan_paths", "estimate_batch",
// "preview_names", "watermark_check", "watermark_logo_info" and
// "process_memory": arguments read on a task thread, the work done by the
// returned blocking body on the pool. Only "estimate_batch" and
// "watermark_logo_info" can fail (with the engine's message); the others
// report problems inside their replies. "watermark_fonts" lives in sync.hpp.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "batch/edit_options.hpp"
#include "commands/args.hpp"
#include "commands/command.hpp"
#include "commands/outcome.hpp"
#include "commands/services.hpp"
#include "geometry/resize.hpp"
#include "state/app_state.hpp"
#include "watermark/watermark.hpp"

namespace qd_vanteq_lib::commands {

// "paths" list of text, "recursive" bool. Reply: ScanResult.
[[nodiscard]] std::expected<BlockingBody, std::string> scan_paths(const Services& services, const Args& args);
// "paths", "options" (ResizeOptions), "edit" (EditOptions, null refused); the
// edit's refine folder is set to the data folder's "refine". Reply: BatchEstimate.
[[nodiscard]] std::expected<BlockingBody, std::string> estimate_batch(const Services& services, const Args& args);
// "paths", "options", "edit" (only its rename and crop parts are used),
// "outDir" (optional; blank counts as none). Reply: the name-preview rows.
[[nodiscard]] std::expected<BlockingBody, std::string> preview_names(const Services& services, const Args& args);
// "watermark" (WatermarkOptions). Reply: the problem rows.
[[nodiscard]] std::expected<BlockingBody, std::string> watermark_check(const Services& services, const Args& args);
// "path" text. Reply: {width, height, hasAlpha, fingerprint}.
[[nodiscard]] std::expected<BlockingBody, std::string> watermark_logo_info(const Services& services, const Args& args);
// No arguments. Reply: MemoryStats.
[[nodiscard]] std::expected<BlockingBody, std::string> process_memory(const Services& services, const Args& args);

// The blocking bodies, with their arguments already read.
[[nodiscard]] Outcome scan_paths_blocking(const state::SharedState& state, std::span<const std::string> paths,
                                          bool recursive);
[[nodiscard]] Outcome estimate_batch_blocking(const state::SharedState& state, std::span<const std::string> paths,
                                              const vanteq_core::resize::ResizeOptions& options,
                                              const vanteq_core::edit::EditOptions& edit);
// A blank folder (Unicode white space only) counts as none; another is passed untrimmed.
[[nodiscard]] Outcome preview_names_blocking(const state::SharedState& state, std::span<const std::string> paths,
                                             const vanteq_core::resize::ResizeOptions& options,
                                             const vanteq_core::rename::RenameOptions& rename,
                                             const vanteq_core::crop::CropOptions& crop,
                                             const std::optional<std::string>& out_dir);
[[nodiscard]] Outcome watermark_check_blocking(const state::SharedState& state,
                                               const vanteq_core::watermark::WatermarkOptions& watermark);
[[nodiscard]] Outcome watermark_logo_info_blocking(const state::SharedState& state, const std::string& path);
[[nodiscard]] Outcome process_memory_blocking(const state::SharedState& state);

// Samples "estimate_batch" runs through the pipeline.
inline constexpr std::size_t kEstimateSamples = 5;

}  // namespace qd_vanteq_lib::commands
