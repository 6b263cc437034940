// The cost of the command layer around a batch: the same photo set run by
// the engine's run_batch alone and through "start_batch" on the headless
// host (arguments, job thread, every progress event serialised and delivered
// to a listener, report, history record, done event).
//   VANTEQ_BATCH_SET  folder of JPEG photos (bench/batch.sh builds it)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "batch/pipeline.hpp"
#include "commands/dispatcher.hpp"
#include "json/resize_json.hpp"
#include "registry/registry.hpp"
#include "shell/context.hpp"
#include "shell/headless.hpp"
#include "startup/setup.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qd_vanteq_lib;

// Times the same photo set through the bare batch engine and through the command layer, so the
// difference is what the layer costs. Both benchmarks use this worker count and the same option
// text, write into a scratch folder of their own and check that every photo succeeded. The engine
// call blocks until it is finished; the command only starts a job, so its benchmark pumps the host
// until the done event arrives. Without photos both are skipped with an error.
constexpr std::size_t kWorkers = 4;
// One benchmark parses this text into the engine's options and the other sends it as a command
// argument, so a change here reaches both.
constexpr const char* kOptions =
    R"({"width":1200,"height":1200,"keepAspect":true,"mode":"fit","allowUpscale":false,"padColor":[255,255,255],)"
    R"("padTransparent":false,"format":"jpeg","quality":85,"pngLevel":"balanced","nameSuffix":false})";

// Returns an empty list when the variable is unset or nothing matches. The extension test is
// case-sensitive, so "A.JPG" is left out. Directory order is unspecified, hence the sort.
std::vector<std::string> photo_set() {
  const char* dir = std::getenv("VANTEQ_BATCH_SET");
  std::vector<std::string> paths;
  if (!dir) return paths;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".jpg") paths.push_back(entry.path().string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

// Deletes whatever a folder of this name held before creating it. The process id keeps parallel
// runs apart.
std::string scratch(const std::string& name) {
  std::string dir = (fs::temp_directory_path() / fmt::format("vanteq-bench-{}-{}", name, ::getpid())).string();
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

void BM_RunBatch(benchmark::State& state) {
  const auto paths = photo_set();
  if (paths.empty()) {
    state.SkipWithError("VANTEQ_BATCH_SET holds no photos");
    return;
  }
  const std::string root = scratch("run-batch");
  vanteq_core::StdFs fs_;
  vanteq_core::MemoryBudget budget(state::budget_capacity_for(vanteq_core::platform::total_memory_bytes()));
  vanteq_core::batch::BatchOptions options;
  options.resize = json::read<vanteq_core::resize::ResizeOptions>(nlohmann::json::parse(kOptions)).value();
  options.workers = kWorkers;
  const std::atomic<bool> cancel{false};
  int round = 0;
  for (auto _ : state) {
    // A new folder for each iteration keeps a run from meeting the files of the one before.
    options.out_dir = fmt::format("{}/out{}", root, round++);
    auto summary = vanteq_core::batch::run_batch(fs_, budget, paths, options, cancel, [](auto) {});
    if (summary.succeeded != paths.size()) state.SkipWithError("run_batch did not write every photo");
  }
  fs::remove_all(root);
}

void BM_StartBatchCommand(benchmark::State& state) {
  const auto paths = photo_set();
  if (paths.empty()) {
    state.SkipWithError("VANTEQ_BATCH_SET holds no photos");
    return;
  }
  const std::string root = scratch("start-batch");
  auto ctx = run::generate_context().value();
  shell::HeadlessHost host(ctx);
  auto tasks = std::make_unique<runtime::Runtime>();
  auto services = startup::setup(state::Folders{root + "/data", root + "/cache", root + "/logs"},
                                 state::query_system_facts(), tasks.get())
                      .value();
  // The callback refers to the host, so the host must outlive whatever still emits through these
  // services.
  services->emit = [&host](std::string name, std::string payload) { host.bridge().emit_text(std::move(name), std::move(payload)); };
  host.bridge().set_command_handler(commands::make_command_handler(services, registry::command_table()));
  // Listening to the progress events as well brings their delivery into the measured time.
  host.listen("vanteq-batch");
  host.listen("vanteq-batch-done");
  int round = 0;
  for (auto _ : state) {
    nlohmann::json args = {{"paths", paths},
                           {"options", nlohmann::json::parse(kOptions)},
                           {"edit", nullptr},
                           {"outDir", fmt::format("{}/out{}", root, round++)},
                           {"workers", kWorkers}};
    // Events of earlier iterations stay in the list. Without this count, the done event of the
    // previous round would end the next wait at once.
    const std::size_t seen = host.received().size();
    auto reply = host.invoke("start_batch", args);
    if (!reply) {
      state.SkipWithError(reply.error().c_str());
      break;
    }
    bool done = host.pump_until(
        [&] { return host.received().size() > seen && host.received().back().name == "vanteq-batch-done"; },
        std::chrono::minutes(10));
    // The order matters: the last event is known to be the done event only once the wait has
    // succeeded.
    if (!done || host.received().back().payload["summary"]["succeeded"] != paths.size()) {
      state.SkipWithError("start_batch did not write every photo");
    }
  }
  // The task runtime is destroyed first, while the host and the services still exist and before
  // the folders it worked in are deleted.
  tasks.reset();
  fs::remove_all(root);
}

// Wall time is used because the work happens on other threads, which the main thread's processor
// time would miss. The fixed count gives both benchmarks three rounds.
BENCHMARK(BM_RunBatch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StartBatchCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
