/*
 * Answers questions about pictures, file names, watermarks and memory in two stages. A prepare
 * function takes the arguments in a fixed order, stops at the first bad one and returns a closure.
 * The closure later calls the matching _blocking function, which asks the engine through the
 * shared state and turns the result into compact JSON. Args may be gone by the time a closure
 * runs, so closures own their values and hold their own copy of the state handle. The _blocking
 * functions take values that are already decoded and can be called without Args.
 */
#include "commands/inspect.hpp"

#include <string>
#include <utility>
#include <vector>

#include "base/platform.hpp"
#include "base/text.hpp"
#include "batch/preview.hpp"
#include "batch/scan.hpp"
#include "commands/preview.hpp"
#include "commands/replies.hpp"
#include "geometry/rename.hpp"
#include "json/edit_json.hpp"
#include "json/output.hpp"
#include "json/resize_json.hpp"
#include "json/watermark_json.hpp"

namespace qd_vanteq_lib::commands {

namespace {

using vanteq_core::edit::EditOptions;
using vanteq_core::resize::ResizeOptions;
using vanteq_core::watermark::WatermarkOptions;

// The declared type lets Args::record deduce its T from the constant.
constexpr RecordReader<ResizeOptions> kResizeReader = &json::read<ResizeOptions>;
constexpr RecordReader<EditOptions> kEditReader = &json::read<EditOptions>;
constexpr RecordReader<WatermarkOptions> kWatermarkReader = &json::read<WatermarkOptions>;

// The "paths", "options" and "edit" arguments that estimate_batch and
// preview_names both take, read in that order (the first bad one is the reply).
struct BatchArgs {
  std::vector<std::string> paths;  // the pictures
  ResizeOptions options;           // the size settings
  EditOptions edit;                // the edit settings
};

// The result owns all three values, so it can outlive the Args it was read from.
std::expected<BatchArgs, std::string> read_batch_args(const Args& args) {
  auto paths = args.text_list("paths");
  if (!paths) return std::unexpected(paths.error());
  auto options = args.record("options", kResizeReader);
  if (!options) return std::unexpected(options.error());
  auto edit = args.record("edit", kEditReader);
  if (!edit) return std::unexpected(edit.error());
  return BatchArgs{std::move(*paths), *options, std::move(*edit)};
}

}  // namespace

Outcome scan_paths_blocking(const state::SharedState& state, std::span<const std::string> paths, bool recursive) {
  return json::compact(scan_result_json(vanteq_core::scan::scan_paths(state->fs(), paths, recursive)));
}

Outcome estimate_batch_blocking(const state::SharedState& state, std::span<const std::string> paths,
                                const ResizeOptions& options, const EditOptions& edit) {
  auto estimate =
      vanteq_core::thumb::estimate_batch(state->fs(), state->budget(), paths, options, edit, kEstimateSamples);
  if (!estimate) return reply_error(std::move(estimate.error().message));
  return json::compact(batch_estimate_json(*estimate));
}

Outcome preview_names_blocking(const state::SharedState& state, std::span<const std::string> paths,
                               const ResizeOptions& options, const vanteq_core::rename::RenameOptions& rename,
                               const vanteq_core::crop::CropOptions& crop, const std::optional<std::string>& out_dir) {
  // This is a view into out_dir, which belongs to the caller and lives through the call below, so
  // the text is not copied. A folder of three spaces leaves it unset, while " out " goes on with
  // its spaces.
  std::optional<std::string_view> folder;
  if (out_dir && !vanteq_core::text::trim_white_space(*out_dir).empty()) folder = *out_dir;
  return json::compact(name_preview_rows(
      vanteq_core::rename::preview_names_cropped(state->fs(), paths, options, rename, crop, folder)));
}

Outcome watermark_check_blocking(const state::SharedState& state, const WatermarkOptions& watermark) {
  return json::compact(problem_rows(vanteq_core::watermark::check(state->fs(), state->budget(), watermark)));
}

Outcome watermark_logo_info_blocking(const state::SharedState& state, const std::string& path) {
  auto info = vanteq_core::watermark::logo_info(state->fs(), state->budget(), path);
  if (!info) return reply_error(std::move(info.error().message));
  return json::compact(logo_info_json(*info));
}

Outcome process_memory_blocking(const state::SharedState& state) {
  // Read one after another, not as one snapshot: resident size, then the budget.
  const auto rss = vanteq_core::platform::process_rss_bytes();
  // Held in a local so that it is read right after the resident size: C++ leaves the order in
  // which call arguments are evaluated open, so reading both inside the call below could swap
  // them.
  const auto in_use = state->budget().in_use();
  return json::compact(memory_stats_json(rss, in_use, state->budget().capacity()));
}

std::expected<BlockingBody, std::string> scan_paths(const Services& services, const Args& args) {
  auto paths = args.text_list("paths");
  if (!paths) return std::unexpected(paths.error());
  auto recursive = args.boolean("recursive");
  if (!recursive) return std::unexpected(recursive.error());
  return BlockingBody([state = services.state, paths = std::move(*paths), recursive = *recursive] {
    return scan_paths_blocking(state, paths, recursive);
  });
}

std::expected<BlockingBody, std::string> estimate_batch(const Services& services, const Args& args) {
  auto batch = read_batch_args(args);
  if (!batch) return std::unexpected(batch.error());
  // Replaces whatever folder the decoded edit held. It has to happen before the move into the
  // closure, because the closure is not mutable and its captured batch is const.
  batch->edit.refine.dir = refine_dir_of(*services.state);
  return BlockingBody([state = services.state, batch = std::move(*batch)] {
    return estimate_batch_blocking(state, batch.paths, batch.options, batch.edit);
  });
}

// "outDir" is read after the batch arguments, so when both are bad the reply is about the batch.
// The refine folder is not filled in, because only the rename and crop parts of the edit go on
// into the closure.
std::expected<BlockingBody, std::string> preview_names(const Services& services, const Args& args) {
  auto batch = read_batch_args(args);
  if (!batch) return std::unexpected(batch.error());
  auto out_dir = args.optional_text("outDir");
  if (!out_dir) return std::unexpected(out_dir.error());
  return BlockingBody([state = services.state, paths = std::move(batch->paths), options = batch->options,
                       rename = std::move(batch->edit.rename), crop = batch->edit.crop,
                       out_dir = std::move(*out_dir)] {
    return preview_names_blocking(state, paths, options, rename, crop, out_dir);
  });
}

std::expected<BlockingBody, std::string> watermark_check(const Services& services, const Args& args) {
  auto watermark = args.record("watermark", kWatermarkReader);
  if (!watermark) return std::unexpected(watermark.error());
  return BlockingBody([state = services.state, watermark = std::move(*watermark)] {
    return watermark_check_blocking(state, watermark);
  });
}

// The path is only read as text here. Whether a logo can be read from it shows when the body runs,
// and a failure then becomes the error reply.
std::expected<BlockingBody, std::string> watermark_logo_info(const Services& services, const Args& args) {
  auto path = args.text("path");
  if (!path) return std::unexpected(path.error());
  return BlockingBody(
      [state = services.state, path = std::move(*path)] { return watermark_logo_info_blocking(state, path); });
}

// No argument is read, so extra keys go unnoticed and preparing cannot be refused. The figures are
// taken when the body runs, not when the call is prepared.
std::expected<BlockingBody, std::string> process_memory(const Services& services, const Args&) {
  return BlockingBody([state = services.state] { return process_memory_blocking(state); });
}

}  // namespace qd_vanteq_lib::commands
