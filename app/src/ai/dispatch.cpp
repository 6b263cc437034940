// ai/dispatch.cpp: arguments, services and replies of the AI commands.
#include "ai/dispatch.hpp"

#include "ai/commands.hpp"
#include "ai/runtime.hpp"
#include "masks/session_writer.hpp"

namespace qd_vanteq_lib::ai {

// Reads the page's arguments, calls the job functions on the shared runtime and turns their
// results into reply text. An argument that is missing or malformed ends the command with an error
// reply before the runtime is touched. The start command also gathers the services a job needs and
// lends it the run time's thread starter.
commands::Outcome remove_background_command(const commands::Services& services, const commands::Args& args) {
  auto paths = args.text_list("paths");
  if (!paths) return commands::reply_error(paths.error());
  auto overwrite = args.boolean("overwrite");
  if (!overwrite) return commands::reply_error(overwrite.error());

  const state::AppState& state = *services.state;
  // The first two members are plain pointers into the application state; `services.state` goes in
  // last as the owner that keeps them valid on the job thread.
  JobServices job{&state.fs(), &state.budget(), masks::refine_dir_of(state.data_dir()), state.log_dir(),
                  services.emit, services.state};
  runtime::Runtime* tasks = services.tasks;
  auto id = ai_remove_background(*services.ai, std::move(job), *paths, *overwrite,
                                 [tasks](std::string name, std::function<void()> body) {
                                   return tasks->start_job_thread(std::move(name), std::move(body));
                                 });
  if (!id) return commands::reply_error(id.error());
  return std::to_string(*id);
}

commands::Outcome cancel_command(const commands::Services& services, const commands::Args& args) {
  auto job_id = args.u64("jobId");
  if (!job_id) return commands::reply_error(job_id.error());
  return std::string(ai_cancel(*services.ai, *job_id) ? "true" : "false");
}

commands::Outcome status_command(const commands::Services& services, const commands::Args&) {
  return ai_status_text(*services.ai);
}

}  // namespace qd_vanteq_lib::ai
