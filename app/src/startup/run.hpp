// run.hpp: the application's entry. Builds the application context on a
// thread with an 8 MiB stack, claims the user's one instance (a later start
// has the running one present its window and ends with 0), prepares the
// state (setup.hpp), opens the window with the command dispatcher installed
// and runs the main loop.
//   --automation     accept a WebDriver session (WebKitWebDriver passes it)
//   --test-commands  also answer the shell's test commands (smoke test)
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "shell/context.hpp"
#include "state/app_state.hpp"

namespace qd_vanteq_lib::startup {

// Returns 101 when the context cannot be built, 0 when another instance took
// the start over, and 1 when there is no home folder, the instance cannot be
// claimed, setup fails or the window cannot be built, each after one line on
// standard error (the window's: "error while running QD Vanteq: {error}").
// Once the main loop has run, the process ends there with the loop's exit
// code, without waiting for job threads still running. The facts (memory,
// processors, the user) are the system's, or a test's.
[[nodiscard]] int run(int argc, char** argv);
[[nodiscard]] int run(int argc, char** argv, const state::SystemFacts& facts);

using ContextResult = std::expected<shell::AppContext, std::string>;
// Runs `make` (the generated context) on its own thread with an 8 MiB stack
// and waits. A `make` that throws gives "the generated context panicked
// during creation: {what}"; a thread that cannot start "unable to create
// thread with 8MiB stack".
[[nodiscard]] ContextResult build_context(const std::function<ContextResult()>& make);

}  // namespace qd_vanteq_lib::startup
