// run.hpp: the application's entry. Builds the application context on a
// thread with an 8 MiB stack, claims the user's one instance (a later start
// has the running one present its window and ends with 0), prepares the
// state (setup.hpp), opens the window with the command dispatcher installed
// and runs the main loop.
//   --automation     accept a WebDriver session (WebKitWebDriver passes it)
//   --test-commands  also answer the shell's test commands (smoke test)
#pragma once

namespace qd_vanteq_lib::startup {

// Returns 101 when the context cannot be built, 0 when another instance took
// the start over, and 1 (after a line on standard error) when the instance
// cannot be claimed or setup or the window fails. Once the main loop has
// run, the process ends there with the loop's exit code, without waiting for
// job threads still running.
[[nodiscard]] int run(int argc, char** argv);

}  // namespace qd_vanteq_lib::startup
