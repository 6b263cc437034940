// ai/commands.cpp: job start, cancel and status.
#include "ai/commands.hpp"

#include <fmt/format.h>

#include <unordered_set>

#include "json/output.hpp"
#include "logging/log.hpp"

namespace qd_vanteq_lib::ai {

// Starts, cancels and reports on background-removal jobs that share one AiRuntime. A start checks
// the list, claims the runtime's single job slot, drops repeats and hands a body to the caller's
// thread starter, so the id comes back without waiting for the pictures. The claim travels into
// that body as a guard, which frees the slot when the job ends or its thread never starts. Cancel
// and status work only through the runtime.
std::string_view model_notice() {
  return "Person photos only. Model: Google MediaPipe Selfie Segmentation (Apache-2.0).";
}
std::string_view provider_text() { return "CPU (built-in)"; }

// Both list checks come before registration, so a refused list uses up no job id. The limit
// applies to the list as given: 5001 copies of one path are refused although they would shrink to
// one picture.
std::expected<std::uint64_t, std::string> ai_remove_background(AiRuntime& runtime, JobServices services,
                                                               const std::vector<std::string>& paths,
                                                               bool overwrite, const ThreadStarter& start_thread) {
  if (paths.empty()) return std::unexpected(std::string("No images selected"));
  if (paths.size() > kMaxJobPaths) {
    return std::unexpected(fmt::format("Too many images for one AI job (limit {})", kMaxJobPaths));
  }
  std::shared_ptr<Backend> backend = runtime.engine_slot();
  auto registered = runtime.try_register();
  if (!registered) return std::unexpected(std::string("An AI job is already running"));
  auto& [job, guard] = *registered;
  // Shared so the body fits a std::function; the thread holds the only copy,
  // and a thread that never starts drops it (and with it the job).
  auto held_guard = std::make_shared<RunGuard>(std::move(guard));

  // `job.cancel` is a shared pointer, so the request and the runtime's current job hold the same
  // flag; that is how ai_cancel reaches the thread.
  JobRequest request{job.id, job.cancel, {}, overwrite};
  // The views point into `paths`, which outlives the set. Texts are compared exactly: a, b, a
  // becomes a, b.
  std::unordered_set<std::string_view> seen;
  for (const std::string& path : paths) {
    if (seen.insert(path).second) request.paths.push_back(path);
  }
  logging::log(services.log_dir, logging::Level::Info,
               fmt::format("ai job {} start: {} images, overwrite={}", job.id, request.paths.size(), overwrite));

  const std::uint64_t id = job.id;
  // The body owns everything run_job takes by reference, since this function may have returned
  // long before the job ends. `services` is moved here, so the log line above has to come first.
  auto started = start_thread(fmt::format("vanteq-ai-{}", id),
                              [services = std::move(services), backend = std::move(backend),
                               predictor = runtime.predictor, request = std::move(request),
                               held_guard = std::move(held_guard)] {
                                run_job(services, *backend, predictor, request);
                                // Only after the done event may the next job start.
                                held_guard->release();
                              });
  // The id stays used even though no job ran; the next one gets the following number.
  if (!started) return std::unexpected(started.error());
  return id;
}

bool ai_cancel(AiRuntime& runtime, std::uint64_t job_id) { return runtime.cancel(job_id); }

std::string ai_status_text(AiRuntime& runtime) {
  // Waits while a job is loading the model, because the load holds the same lock.
  const bool loaded = runtime.model_loaded();
  json::OrderedJson out = json::OrderedJson::object();
  out["devBuild"] = false;
  out["engine"] = "mediapipe-person";
  out["personOnly"] = true;
  out["available"] = true;
  out["reason"] = nullptr;
  out["notice"] = model_notice();
  out["modelLoaded"] = loaded;
  out["provider"] = provider_text();
  out["modelPath"] = nullptr;
  out["jobRunning"] = runtime.job_running();
  return json::compact(out);
}

}  // namespace qd_vanteq_lib::ai
