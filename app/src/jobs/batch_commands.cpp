// batch_commands.cpp: the two commands and the job thread.
#include "jobs/batch_commands.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "base/text.hpp"
#include "batch/pipeline.hpp"
#include "geometry/resize.hpp"
#include "history/report.hpp"
#include "history/store.hpp"
#include "jobs/batch_json.hpp"
#include "json/edit_json.hpp"
#include "json/resize_json.hpp"
#include "json/scalars.hpp"
#include "logging/log.hpp"

namespace qd_vanteq_lib::jobs {

namespace {

using vanteq_core::batch::BatchOptions;

// Starts, runs and cancels batch jobs. start_batch checks its arguments, registers a job, hands it
// to a new thread and replies with the id while run_job works on. cancel_batch reaches that job
// only through its id, by way of the cancel flag that the state and the job share. run_job sends
// progress while the batch runs, then stores the results, unregisters the job and sends the
// closing event last.
std::uint64_t unix_now() {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

// Only Unicode white space (U+00A0 and U+3000 too), as "preview_names" sees it.
bool blank(std::string_view text) { return vanteq_core::text::trim_white_space(text).empty(); }

// What the job thread owns.
struct Job {
  std::uint64_t id = 0;
  std::vector<std::string> paths;
  BatchOptions options;
  // The flag that register_job returned for this id; cancel_batch sets it through the state, and
  // run_batch is given the same flag.
  state::CancelFlag cancel;
  // Held by the job itself, because start_batch returns while the thread is still using the state.
  state::SharedState state;
  commands::EmitFn emit;
};

// The order of the steps matters. The report comes first because its path goes into both the
// record and the closing event. The record is stored and the id unregistered before that event, so
// a page that reacts to it finds the history already updated, unless storing failed, and can no
// longer cancel the job.
void run_job(const Job& job) {
  // Taken once, so that the report's file name and the history record carry the same start time.
  const std::uint64_t started_at = unix_now();
  auto sink = [&job](vanteq_core::batch::BatchProgressEvent event) {
    job.emit("vanteq-batch", batch_event_payload(job.id, event));
  };
  const auto summary = vanteq_core::batch::run_batch(job.state->fs(), job.state->budget(), job.paths, job.options,
                                                     *job.cancel, sink);
  const std::string& data_dir = job.state->data_dir();
  auto report = history::write_job_report(data_dir, job.id, started_at, job.options, summary);
  std::optional<std::string> report_text;
  // The path becomes valid UTF-8 text here, once for the record and the event; it stays empty when
  // no report was written.
  if (report) report_text = json::text_value(*report).get<std::string>();
  history::append_job(data_dir, history::JobRecord::finish(job.id, started_at, job.options.out_dir, summary, report_text));
  job.state->unregister_job(job.id);
  logging::log(job.state->log_dir(), logging::Level::Info,
               fmt::format("batch {} end: ok={} failed={} skipped={} cancelled={}", job.id, summary.succeeded,
                           summary.failed, summary.skipped, summary.cancelled));
  job.emit("vanteq-batch-done", batch_done_payload(job.id, summary, report_text));
}

}  // namespace

std::size_t batch_workers(std::optional<std::size_t> requested, std::size_t default_workers) {
  // The default is clamped as well as the page's count: 0 becomes 1, 5 stays 5 and 20 becomes 8.
  return std::clamp<std::size_t>(requested.value_or(default_workers), 1, kMaxWorkers);
}

commands::Outcome start_batch(const commands::Services& services, const commands::Args& args) {
  // The arguments are read one after the other and the first bad one is reported. Nothing is
  // registered until all checks have passed, so these early returns have nothing to undo.
  auto paths = args.text_list("paths");
  if (!paths) return commands::reply_error(paths.error());
  auto resize = args.record<vanteq_core::resize::ResizeOptions>("options", json::read<vanteq_core::resize::ResizeOptions>);
  if (!resize) return commands::reply_error(resize.error());
  auto edit = args.optional_record<vanteq_core::edit::EditOptions>("edit", json::read<vanteq_core::edit::EditOptions>);
  if (!edit) return commands::reply_error(edit.error());
  auto out_dir = args.text("outDir");
  if (!out_dir) return commands::reply_error(out_dir.error());
  auto workers = args.optional_record<std::size_t>("workers", json::read_usize);
  if (!workers) return commands::reply_error(workers.error());

  if (paths->empty()) return commands::reply_error("No images selected");
  if (blank(*out_dir)) return commands::reply_error("Choose an output folder first");
  // A trial run on a sample size whose result is dropped; it turns unusable resize options into an
  // immediate reply instead of a failure for each picture.
  if (auto planned = vanteq_core::resize::plan(1000, 1000, *resize); !planned) {
    return commands::reply_error(planned.error().message);
  }

  const auto& state = services.state;
  // Shared with the thread's lambda, which keeps the job alive after this function returns.
  auto job = std::make_shared<Job>();
  job->id = state->take_job_id();
  // Registration comes before the thread starts, so the job can be cancelled from its first moment
  // and run_job has an entry to remove at its end.
  job->cancel = state->register_job(job->id);
  job->paths = std::move(*paths);
  job->options.resize = *resize;
  job->options.edit = edit->value_or(vanteq_core::edit::EditOptions{});
  // Set after the edit options are copied, so a folder in the page's options has no effect.
  job->options.edit.refine.dir = state->data_dir() + "/refine";
  job->options.out_dir = *out_dir;
  job->options.workers = batch_workers(*workers, state->default_workers());
  job->state = state;
  job->emit = services.emit;

  logging::log(state->log_dir(), logging::Level::Info,
               fmt::format("batch {} start: {} images, {} workers", job->id, job->paths.size(), job->options.workers));
  auto started = services.tasks->start_job_thread(fmt::format("vq-batch-{}", job->id), [job] { run_job(*job); });
  if (!started) {
    // A job that never runs must not stay cancellable.
    state->unregister_job(job->id);
    logging::log(state->log_dir(), logging::Level::Error,
                 fmt::format("batch {} cannot start: {}", job->id, started.error()));
    return commands::reply_error(started.error());
  }
  // The bare number is also valid JSON. The thread is already running, so events with this id may
  // reach the page before this reply does.
  return std::to_string(job->id);
}

commands::Outcome cancel_batch(const commands::Services& services, const commands::Args& args) {
  auto job_id = args.u64("jobId");
  if (!job_id) return commands::reply_error(job_id.error());
  // An id that was never given out and one whose job has already been unregistered both give
  // false.
  return services.state->cancel_job(*job_id) ? std::string("true") : std::string("false");
}

}  // namespace qd_vanteq_lib::jobs
