// shell/lockdown.hpp: what the page may not do. Navigation stays inside our
// origin, no page opens a window, the context menu has no reload or
// navigation items (and no inspector unless developer tools are on), and
// permission requests (camera, location, notifications...) are denied.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/context.hpp"

namespace qd_vanteq_lib::shell {

// True when the view may navigate to `uri`.
[[nodiscard]] bool navigation_allowed(const AppContext& ctx, std::string_view uri);

// True when a context-menu entry of this kind may stay: editing entries do,
// reload, navigation, link, download and media entries do not.
[[nodiscard]] bool context_menu_action_allowed(WebKitContextMenuAction action);

void lock_down(WebKitWebView* view, const AppContext& ctx);

}  // namespace qd_vanteq_lib::shell
