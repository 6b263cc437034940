// shell/dnd.hpp: files dropped on the web view. The web view's own drop
// events carry no paths, so GTK's drag-and-drop on the view is taken over and
// turned into four events for the page:
//   "shell-drag-enter" {paths, position}, "shell-drag-over" {position},
//   "shell-drag-drop" {paths, position}, "shell-drag-leave" {}
// with position {x, y} in the view's logical pixels.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/bridge.hpp"

namespace qd_vanteq_lib::shell {

inline constexpr const char* kDragEnter = "shell-drag-enter";
inline constexpr const char* kDragOver = "shell-drag-over";
inline constexpr const char* kDragDrop = "shell-drag-drop";
inline constexpr const char* kDragLeave = "shell-drag-leave";

// Local paths of a "text/uri-list" selection; other URIs are skipped.
[[nodiscard]] std::vector<std::string> paths_from_uris(char** uris);

void attach_file_drops(WebKitWebView* view, Bridge& bridge);

}  // namespace qd_vanteq_lib::shell
