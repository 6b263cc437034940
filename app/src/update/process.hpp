// update/process.hpp: starting the system tools the installer uses, directly
// (no shell in between) with posix_spawn. The tools get an environment of
// their own (kToolEnvironment): no TAR_OPTIONS, GZIP, PATH or locale of the
// user's can change what they do.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qd_vanteq_lib::update {

// The whole environment of command_stdout and command_succeeds.
inline constexpr const char* kToolEnvironment[] = {"PATH=/usr/bin:/bin", "LC_ALL=C"};

// Runs `program` with `args` and kToolEnvironment, errors to /dev/null, and
// waits for it. Its input is `input_fd` from that descriptor's current
// offset (-1: nothing). Its standard output with surrounding white space
// removed when it started and ended with status 0; none otherwise.
[[nodiscard]] std::optional<std::string> command_stdout(const std::string& program,
                                                        const std::vector<std::string>& args, int input_fd = -1);

// True when `program` with `args` and kToolEnvironment ran and ended with
// status 0 (input as for command_stdout, output and errors to /dev/null).
[[nodiscard]] bool command_succeeds(const std::string& program, const std::vector<std::string>& args,
                                    int input_fd = -1);

// Starts `program` with `args` in a session of its own, standard streams on
// /dev/null, no descriptor above 2 inherited, default signal handling, and
// does not wait for it. It keeps this process's environment: the swap
// script starts the application again in the user's session. Returns its
// process id, or none when it could not be started.
[[nodiscard]] std::optional<int> spawn_detached(const std::string& program, const std::vector<std::string>& args);

}  // namespace qd_vanteq_lib::update
