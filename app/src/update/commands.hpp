// update/commands.hpp: the four update commands the page calls. None takes an
// argument from the page; failures are the code strings of error.hpp, and
// check, download and install each log one "[update] " line.
#pragma once

#include <chrono>

#include "commands/args.hpp"
#include "commands/command.hpp"
#include "commands/outcome.hpp"
#include "commands/services.hpp"

namespace qd_vanteq_lib::update {

// How long after a started install the application closes itself.
inline constexpr std::chrono::milliseconds kExitDelay{800};

// Main loop: {"configured","channel","currentVersion"}; never fails.
[[nodiscard]] commands::Outcome update_status(const commands::Services& services, const commands::Args& args);

// Pool: null when up to date, else {"version","channel","size","notesEn","notesTh"}.
[[nodiscard]] std::expected<commands::BlockingBody, std::string> update_check(const commands::Services& services,
                                                                              const commands::Args& args);

// Pool: downloads and verifies the pending update; null.
[[nodiscard]] std::expected<commands::BlockingBody, std::string> update_download(const commands::Services& services,
                                                                                 const commands::Args& args);

// Main loop: refuses with "update_io_error" while a batch or background
// removal runs (their outputs would be left half-written); otherwise starts
// the installer and replies null, and the application asks its main loop to
// close with exit code 0 kExitDelay later.
[[nodiscard]] commands::Outcome update_install(const commands::Services& services, const commands::Args& args);

}  // namespace qd_vanteq_lib::update
