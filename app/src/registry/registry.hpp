// registry.hpp: the application's command table, the one list of every
// command the page can call. It stands above the areas whose bodies it names;
// start-up hands it to the dispatcher.
#pragma once

#include <span>

#include "commands/command.hpp"

namespace qd_vanteq_lib::registry {

// Every command, sorted by name.
[[nodiscard]] std::span<const commands::Command> command_table();

}  // namespace qd_vanteq_lib::registry
