// command.hpp: one row of the command table: a command's name, where it
// runs and its body. The table itself, the one list of command names, is
// registry/registry.cpp, above every area that gives it bodies.
//   Main: runs on the main loop inside the call and replies at once.
//   Task: a task of the run time takes the arguments and does small work.
//   Pool: a task takes the arguments, then the blocking body runs on the
//         run time's blocking pool and replies when it ends.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "commands/args.hpp"
#include "commands/outcome.hpp"
#include "commands/services.hpp"

namespace qd_vanteq_lib::commands {

enum class Runs : std::uint8_t { Main, Task, Pool };

// Main and Task commands: take the arguments and do the work.
using RunFn = Outcome (*)(const Services& services, const Args& args);
// The work of a Pool command, owning copies of its arguments.
using BlockingBody = std::function<Outcome()>;
// Pool commands: take the arguments, give the body for the pool.
using PrepareFn = std::expected<BlockingBody, std::string> (*)(const Services& services, const Args& args);

struct Command {
  std::string_view name;    // lower snake case, compared exactly
  Runs runs = Runs::Main;
  RunFn run = nullptr;          // Main and Task
  PrepareFn prepare = nullptr;  // Pool
};

// The row of `name` in `table` (sorted by name), or null for a name that is
// not a command there.
[[nodiscard]] const Command* find_command(std::string_view name, std::span<const Command> table);

}  // namespace qd_vanteq_lib::commands
