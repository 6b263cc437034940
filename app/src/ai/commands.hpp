// ai/commands.hpp: the background-removal commands: starting a job,
// cancelling it, and the status the dispatcher replies to "ai_status".
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/job.hpp"
#include "ai/runtime.hpp"

namespace qd_vanteq_lib::ai {

// Most paths one job takes, counted before repeats are removed.
inline constexpr std::size_t kMaxJobPaths = 5000;

// The fixed texts of the status reply.
[[nodiscard]] std::string_view model_notice();
[[nodiscard]] std::string_view provider_text();

// Starts `body` on a detached thread named `name` (the run time's job
// threads); the system's text when it cannot start, `body` then destroyed.
using ThreadStarter = std::function<std::expected<void, std::string>(std::string name, std::function<void()> body)>;

// Starts a job on its own thread "vanteq-ai-{id}" and returns its id at
// once. Errors: "No images selected", "Too many images for one AI job (limit
// 5000)", "An AI job is already running", or the system's text when the
// thread cannot be started (the runtime is idle again then). Repeated paths
// are dropped, keeping the first of each.
[[nodiscard]] std::expected<std::uint64_t, std::string> ai_remove_background(AiRuntime& runtime,
                                                                             JobServices services,
                                                                             const std::vector<std::string>& paths,
                                                                             bool overwrite,
                                                                             const ThreadStarter& start_thread);

// Sets the cancel flag of the running job when it has `job_id`.
[[nodiscard]] bool ai_cancel(AiRuntime& runtime, std::uint64_t job_id);

// The "ai_status" reply (compact JSON). Creates the model holder when absent.
[[nodiscard]] std::string ai_status_text(AiRuntime& runtime);

}  // namespace qd_vanteq_lib::ai
