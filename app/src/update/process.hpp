// update/process.hpp: starting the system tools the installer uses, directly
// (no shell in between) with posix_spawn.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qd_vanteq_lib::update {

// Runs `program` with `args`, no input, errors to /dev/null, and waits for
// it. Its standard output with surrounding white space removed when it
// started and ended with status 0; none otherwise.
[[nodiscard]] std::optional<std::string> command_stdout(const std::string& program,
                                                        const std::vector<std::string>& args);

// True when `program` with `args` ran and ended with status 0 (output and
// errors to /dev/null).
[[nodiscard]] bool command_succeeds(const std::string& program, const std::vector<std::string>& args);

// Starts `program` with `args` in a session of its own, standard streams on
// /dev/null, no descriptor above 2 inherited, default signal handling, and
// does not wait for it. Returns its process id, or none when it could not
// be started.
[[nodiscard]] std::optional<int> spawn_detached(const std::string& program, const std::vector<std::string>& args);

}  // namespace qd_vanteq_lib::update
