/*
 * Renders single pictures for the page: the original, a small thumbnail, or the result of size and
 * edit settings. Each command first decodes its arguments into a closure that owns them; the
 * closure then calls a _blocking function, which limits the requested edge, has the engine render
 * through the shared file system and memory budget, and packs the picture into the reply.
 * Thumbnails also go through the state's thumbnail store and reply with a bare JSON string, where
 * the other commands reply with a JSON document.
 */
#include "commands/preview.hpp"

#include <utility>

#include "batch/preview.hpp"
#include "commands/data_url.hpp"
#include "commands/replies.hpp"
#include "json/edit_json.hpp"
#include "json/output.hpp"
#include "json/resize_json.hpp"

namespace qd_vanteq_lib::commands {

namespace {

using vanteq_core::edit::EditOptions;
using vanteq_core::resize::ResizeOptions;

// The anonymous namespace keeps these constants local, so another source file can define the same
// names without a clash.
constexpr RecordReader<ResizeOptions> kResizeReader = &json::read<ResizeOptions>;
constexpr RecordReader<EditOptions> kEditReader = &json::read<EditOptions>;

}  // namespace

// estimate_batch and preview_edit both take the folder from here, so a change moves both together.
// Only the path text is built; no folder is created.
std::string refine_dir_of(const state::AppState& state) { return state.data_dir() + "/refine"; }

Outcome get_preview_blocking(const state::SharedState& state, const std::string& path, std::uint32_t max_edge) {
  // The limited edge is a plain number, not a result that can fail, so a size outside the preview
  // limits is adjusted and the command carries on.
  const std::uint32_t edge = clamp_edge(max_edge, kMinPreviewEdge, kMaxPreviewEdge);
  auto preview = vanteq_core::thumb::preview_original(state->fs(), state->budget(), path, edge);
  if (!preview) return reply_error(std::move(preview.error().message));
  return json::compact(preview_dto(std::move(*preview)));
}

Outcome get_thumbnail_blocking(const state::SharedState& state, const std::string& path, std::uint32_t edge) {
  const std::uint32_t clamped = clamp_edge(edge, kMinThumbEdge, kMaxThumbEdge);
  // The lookup uses the limited edge, not the requested one, so two requests that are limited to
  // the same size ask for the same thumbnail.
  auto thumb = vanteq_core::thumb::thumbnail_cached(state->fs(), state->budget(), state->thumbs(), path, clamped);
  if (!thumb) return reply_error(std::move(thumb.error().message));
  // A data URL holds only ASCII that JSON does not escape: quote it directly.
  return "\"" + data_url(thumb->mime, thumb->bytes) + "\"";
}

// The edit is used as it comes, refine folder included. preview_edit fills that folder in
// beforehand; a direct caller has to do so itself.
Outcome preview_edit_blocking(const state::SharedState& state, const std::string& path, const ResizeOptions& options,
                              const EditOptions& edit, std::uint32_t max_edge) {
  const std::uint32_t edge = clamp_edge(max_edge, kMinPreviewEdge, kMaxPreviewEdge);
  auto preview = vanteq_core::thumb::preview_edit(state->fs(), state->budget(), path, options, edit, edge);
  if (!preview) return reply_error(std::move(preview.error().message));
  return json::compact(edit_preview_dto(std::move(*preview)));
}

Outcome preview_resize_blocking(const state::SharedState& state, const std::string& path,
                                const ResizeOptions& options, std::uint32_t max_edge) {
  const std::uint32_t edge = clamp_edge(max_edge, kMinPreviewEdge, kMaxPreviewEdge);
  auto preview = vanteq_core::thumb::preview_resized(state->fs(), state->budget(), path, options, edge);
  if (!preview) return reply_error(std::move(preview.error().message));
  return json::compact(preview_dto(std::move(*preview)));
}

std::expected<BlockingBody, std::string> get_preview(const Services& services, const Args& args) {
  auto path = args.text("path");
  if (!path) return std::unexpected(path.error());
  // A value of -1 or 5000000000 is refused here as an argument error, whereas 0 passes and is left
  // to the limit in the body.
  auto max_edge = args.u32("maxEdge");
  if (!max_edge) return std::unexpected(max_edge.error());
  return BlockingBody([state = services.state, path = std::move(*path), max_edge = *max_edge] {
    return get_preview_blocking(state, path, max_edge);
  });
}

std::expected<BlockingBody, std::string> get_thumbnail(const Services& services, const Args& args) {
  auto path = args.text("path");
  if (!path) return std::unexpected(path.error());
  auto edge = args.u32("edge");
  if (!edge) return std::unexpected(edge.error());
  return BlockingBody([state = services.state, path = std::move(*path), edge = *edge] {
    return get_thumbnail_blocking(state, path, edge);
  });
}

// The reading order decides the reply: with both "edit" and "maxEdge" bad, the page hears about
// "edit".
std::expected<BlockingBody, std::string> preview_edit(const Services& services, const Args& args) {
  auto path = args.text("path");
  if (!path) return std::unexpected(path.error());
  auto options = args.record("options", kResizeReader);
  if (!options) return std::unexpected(options.error());
  auto edit = args.record("edit", kEditReader);
  if (!edit) return std::unexpected(edit.error());
  auto max_edge = args.u32("maxEdge");
  if (!max_edge) return std::unexpected(max_edge.error());
  // The batch reads the same folder, so the preview shows the mask an export would use.
  edit->refine.dir = refine_dir_of(*services.state);
  return BlockingBody([state = services.state, path = std::move(*path), options = *options, edit = std::move(*edit),
                       max_edge = *max_edge] { return preview_edit_blocking(state, path, options, edit, max_edge); });
}

// No edit is taken, so there is no refine folder to set, unlike in preview_edit.
std::expected<BlockingBody, std::string> preview_resize(const Services& services, const Args& args) {
  auto path = args.text("path");
  if (!path) return std::unexpected(path.error());
  auto options = args.record("options", kResizeReader);
  if (!options) return std::unexpected(options.error());
  auto max_edge = args.u32("maxEdge");
  if (!max_edge) return std::unexpected(max_edge.error());
  return BlockingBody([state = services.state, path = std::move(*path), options = *options, max_edge = *max_edge] {
    return preview_resize_blocking(state, path, options, max_edge);
  });
}

}  // namespace qd_vanteq_lib::commands
