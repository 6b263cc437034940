// dispatcher.hpp: the one handler the shell calls for every page command.
// It finds the command's row, runs Main commands at once and hands Task and
// Pool commands to the run time (which then answers). Unknown names are left
// to the shell ("Command {} not found").
#pragma once

#include <memory>

#include "commands/command.hpp"
#include "commands/services.hpp"
#include "shell/bridge.hpp"

namespace qd_vanteq_lib::commands {

// True when the call was taken (answered now, or by a task later). `table`
// is the application's command table (registry/), sorted by name; tests may
// pass their own.
bool dispatch(const std::shared_ptr<const Services>& services, shell::Call& call, std::span<const Command> table);

// The shell's command handler over `services` and `table`.
[[nodiscard]] shell::CommandHandler make_command_handler(std::shared_ptr<const Services> services,
                                                         std::span<const Command> table);

}  // namespace qd_vanteq_lib::commands
