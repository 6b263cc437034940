// list_history.hpp: the "list_history" command: the history as load_jobs
// reads it, in file order (newest first), compact; "[]" when there is none
// or it cannot be read. Never fails.
#pragma once

#include "commands/args.hpp"
#include "commands/outcome.hpp"
#include "commands/services.hpp"

namespace qd_vanteq_lib::history {

commands::Outcome list_history(const commands::Services& services, const commands::Args& args);

}  // namespace qd_vanteq_lib::history
