// preview.hpp: the preview commands "get_preview", "get_thumbnail",
// "preview_edit" and "preview_resize". Each reads its arguments on a task
// thread (the registry's pool rows call these functions) and returns the
// blocking body that does the picture work on the pool. An engine failure is
// replied as its message, unchanged. The inspection commands live in inspect.hpp.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "batch/edit_options.hpp"
#include "commands/args.hpp"
#include "commands/command.hpp"
#include "commands/outcome.hpp"
#include "commands/services.hpp"
#include "geometry/resize.hpp"
#include "state/app_state.hpp"

namespace qd_vanteq_lib::commands {

// Display edge limits of the previews and of the gallery thumbnails.
inline constexpr std::uint32_t kMinPreviewEdge = 256;
inline constexpr std::uint32_t kMaxPreviewEdge = 3000;
inline constexpr std::uint32_t kMinThumbEdge = 64;
inline constexpr std::uint32_t kMaxThumbEdge = 512;

// The edge raised to `low` first, then lowered to `high`.
[[nodiscard]] constexpr std::uint32_t clamp_edge(std::uint32_t edge, std::uint32_t low, std::uint32_t high) {
  const std::uint32_t raised = edge < low ? low : edge;
  return raised > high ? high : raised;
}

// The data folder's "refine" folder, where the mask sessions live.
[[nodiscard]] std::string refine_dir_of(const state::AppState& state);

// Arguments: "path" text, "maxEdge" u32. Reply: PreviewResult.
[[nodiscard]] std::expected<BlockingBody, std::string> get_preview(const Services& services, const Args& args);
// Arguments: "path" text, "edge" u32. Reply: the data URL as a JSON string.
[[nodiscard]] std::expected<BlockingBody, std::string> get_thumbnail(const Services& services, const Args& args);
// Arguments: "path", "options" (ResizeOptions), "edit" (EditOptions; null is
// refused), "maxEdge". The edit's refine folder is set to refine_dir_of().
// Reply: EditPreviewResult.
[[nodiscard]] std::expected<BlockingBody, std::string> preview_edit(const Services& services, const Args& args);
// Arguments: "path", "options", "maxEdge". Reply: PreviewResult.
[[nodiscard]] std::expected<BlockingBody, std::string> preview_resize(const Services& services, const Args& args);

// The blocking bodies, with their arguments already read.
[[nodiscard]] Outcome get_preview_blocking(const state::SharedState& state, const std::string& path,
                                           std::uint32_t max_edge);
[[nodiscard]] Outcome get_thumbnail_blocking(const state::SharedState& state, const std::string& path,
                                             std::uint32_t edge);
[[nodiscard]] Outcome preview_edit_blocking(const state::SharedState& state, const std::string& path,
                                            const vanteq_core::resize::ResizeOptions& options,
                                            const vanteq_core::edit::EditOptions& edit, std::uint32_t max_edge);
[[nodiscard]] Outcome preview_resize_blocking(const state::SharedState& state, const std::string& path,
                                              const vanteq_core::resize::ResizeOptions& options,
                                              std::uint32_t max_edge);

}  // namespace qd_vanteq_lib::commands
