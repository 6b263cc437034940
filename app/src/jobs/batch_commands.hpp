// batch_commands.hpp: "start_batch" and "cancel_batch", and the job thread
// that runs one batch from start to end: the engine's run_batch with its
// progress sent as "vanteq-batch" events, then the export report, the history
// record, the job's end in the log and one "vanteq-batch-done".
#pragma once

#include <cstddef>
#include <cstdint>

#include "commands/args.hpp"
#include "commands/outcome.hpp"
#include "commands/services.hpp"

namespace qd_vanteq_lib::jobs {

// Worker threads of one job: the page's count or, for none, the default;
// then at least 1 and at most 8 (the engine itself would take up to 16).
inline constexpr std::size_t kMaxWorkers = 8;
[[nodiscard]] std::size_t batch_workers(std::optional<std::size_t> requested, std::size_t default_workers);

// {paths, options, edit (or null), outDir, workers (or null)}: "No images
// selected", "Choose an output folder first", the size planner's message for
// a 1000 × 1000 picture, or the system's text when the job thread cannot
// start (the job is then forgotten); else the new job id, at once.
commands::Outcome start_batch(const commands::Services& services, const commands::Args& args);

// {jobId}: true when a running job has that id (its cancel flag is now set).
commands::Outcome cancel_batch(const commands::Services& services, const commands::Args& args);

}  // namespace qd_vanteq_lib::jobs
