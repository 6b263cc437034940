// run.hpp: the application's entry. Builds the application context on a
// thread with an 8 MiB stack, prepares the state (setup.hpp), opens the
// window with the command dispatcher installed and runs the main loop.
//   --automation     accept a WebDriver session (WebKitWebDriver passes it)
//   --test-commands  also answer the shell's test commands (smoke test)
#pragma once

namespace qd_vanteq_lib::startup {

// Returns 101 when the context cannot be built and 1 (after a line on
// standard error) when setup or the window fails. Once the main loop has
// run, the process ends there with the loop's exit code, without waiting for
// job threads still running.
[[nodiscard]] int run(int argc, char** argv);

}  // namespace qd_vanteq_lib::startup
