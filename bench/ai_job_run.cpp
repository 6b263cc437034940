// ai_job_run: one background-removal job through the application's
// "ai_remove_background" command, over the pictures named on the command
// line, in a fresh data folder. Prints one JSON line: pictures, done,
// seconds, pictures per second and the process's peak resident memory.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ai/dispatch.hpp"
#include "ai/runtime.hpp"
#include "commands/services.hpp"
#include "history/store.hpp"
#include "runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace fs = std::filesystem;
using namespace qd_vanteq_lib;

// Runs one job and measures it from the command call to its completion event. The command returns
// as soon as it has an id or an error; the result comes separately, as the payload of a
// "vanteq-ai-done" event that the emit callback hands to the waiting main thread through a mutex
// and a condition variable. The exit code is 0 only when the reported done count equals the number
// of paths given.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ai_job_run PICTURE...\n");
    return 2;
  }
  std::vector<std::string> paths(argv + 1, argv + argc);
  // The process id in the folder name keeps two runs at the same time out of each other's data.
  const fs::path root = fs::temp_directory_path() / ("vanteq-ai-job-run-" + std::to_string(::getpid()));
  const state::Folders folders{(root / "data").string(), (root / "cache").string(), (root / "logs").string()};
  auto state = state::AppState::init(folders, state::query_system_facts(), [](const std::string& history_path) {
    (void)history::renumber_chronologically(history_path);
  });
  if (!state) {
    std::fprintf(stderr, "ai_job_run: %s\n", state.error().c_str());
    return 1;
  }

  runtime::Runtime tasks;
  commands::Services services;
  services.state = *state;
  services.tasks = &tasks;
  services.ai = std::make_shared<ai::AiRuntime>();
  std::mutex mutex;
  std::condition_variable ended;
  std::string done_payload;
  // This must be in place before the command starts, or an early completion event would be lost.
  // It holds references to the mutex, the condition variable and the payload, and drops events of
  // other names.
  services.emit = [&](std::string name, std::string payload) {
    if (name != "vanteq-ai-done") return;
    std::lock_guard lock(mutex);
    done_payload = std::move(payload);
    ended.notify_all();
  };

  // The clock starts after the state and the runtimes are built, so their set-up is not in the
  // figure.
  const auto started = std::chrono::steady_clock::now();
  const nlohmann::json args = {{"paths", paths}, {"overwrite", true}};
  const auto id = ai::remove_background_command(services, commands::Args("ai_remove_background", args));
  if (!id) {
    std::fprintf(stderr, "ai_job_run: %s\n", id.error().c_str());
    return 1;
  }
  {
    std::unique_lock lock(mutex);
    // A non-empty payload is the completion flag. The test also covers an event that arrived
    // before the wait began, and spurious wake-ups.
    ended.wait(lock, [&] { return !done_payload.empty(); });
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  const auto done = nlohmann::json::parse(done_payload);
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const nlohmann::ordered_json result = {
      {"pictures", paths.size()},
      {"done", done["done"]},
      {"failed", done["failed"]},
      {"seconds", seconds},
      {"picturesPerSecond", static_cast<double>(paths.size()) / seconds},
      {"peakRssMiB", static_cast<double>(usage.ru_maxrss) / 1024.0},
      {"budgetMiB", static_cast<double>((*state)->budget().capacity()) / (1 << 20)},
  };
  std::printf("%s\n", result.dump().c_str());
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return done["done"] == paths.size() ? 0 : 1;
}
