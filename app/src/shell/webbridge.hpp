// shell/webbridge.hpp: the web view's side of the command bridge. A script
// injected before any page script offers `window.__VANTEQ__` (invoke,
// onEvent) to our own origin only; calls arrive through a script message
// handler with a reply, and events go back by running the page's receiver.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/bridge.hpp"

namespace qd_vanteq_lib::shell {

// The injected script for the origin of `ctx`.
[[nodiscard]] std::string bridge_script(const AppContext& ctx);

// Wires `bridge` to `view` (whose user content manager is `content`): page
// calls from window `window_label`, events to the page. Calls and events are
// refused while the view shows anything outside our origin.
void attach_web_bridge(WebKitUserContentManager* content, WebKitWebView* view, Bridge& bridge,
                       const AppContext& ctx);

}  // namespace qd_vanteq_lib::shell
