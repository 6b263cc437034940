// ai/dispatch.hpp: the background-removal commands as the dispatcher runs
// them, all on the main loop: "ai_remove_background" (paths, overwrite),
// "ai_cancel" (jobId) and "ai_status".
#pragma once

#include "commands/args.hpp"
#include "commands/outcome.hpp"
#include "commands/services.hpp"

namespace qd_vanteq_lib::ai {

// The new job's id; the job runs on a job thread of the run time.
[[nodiscard]] commands::Outcome remove_background_command(const commands::Services& services,
                                                          const commands::Args& args);
// true when the running job had that id and was told to stop, else false.
[[nodiscard]] commands::Outcome cancel_command(const commands::Services& services, const commands::Args& args);
// The AiStatus record.
[[nodiscard]] commands::Outcome status_command(const commands::Services& services, const commands::Args& args);

}  // namespace qd_vanteq_lib::ai
