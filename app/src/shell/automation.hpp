// shell/automation.hpp: what end-to-end tests use. With --automation the
// window accepts a WebDriver session (WebKitWebDriver starts the program with
// that flag and drives our one web view); with --test-commands the bridge
// answers two extra commands that exercise it from worker threads:
//   "shell_test_echo" {text}            -> {echo: text, thread: "worker"}
//   "shell_test_emit" {event, payload}  -> null, then `event` is emitted
// Neither is on in a normal start.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/bridge.hpp"

namespace qd_vanteq_lib::shell {

void enable_automation(WebKitWebContext* web_context, WebKitWebView* view, const AppContext& ctx);

// Wraps `next` (may be empty): the test commands first, then `next`.
[[nodiscard]] CommandHandler with_test_commands(Bridge& bridge, CommandHandler next);

}  // namespace qd_vanteq_lib::shell
