// batch/batch.cpp: worker threads, the work counter, cancellation and the summary.
#include "batch/batch.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/text.hpp"

namespace vanteq_core::batch {
namespace {

// Runs a batch of pictures over several threads and gathers one summary. run_items starts the
// workers, and each worker_loop takes indices from the counter in Shared, runs the work through
// run_guarded, adds to the totals and reports progress. The totals are read once the threads have
// joined, so plain relaxed counting is enough; the failure list alone needs a lock. Each worker
// also owns a memory permit that lives across its pictures and is reached through worker_carry.
// fail_all builds the same kind of summary without starting threads.
constexpr std::size_t kMaxWorkers = 16;

// Uses the steady clock, so a change of the system time cannot make a duration negative. Fractions
// are cut off: 1.9 ms gives 1.
std::uint64_t ms_since(std::chrono::steady_clock::time_point start) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// A given instant means Started has already gone out, so it is not sent twice. Otherwise the time
// is taken before the event is sent, and the listener's own time counts as part of the job.
std::chrono::steady_clock::time_point begin_job(std::size_t total, const ProgressSink& progress, JobBegan began) {
  if (began) return *began;
  const auto now = std::chrono::steady_clock::now();
  notify(progress, Started{total});
  return now;
}

// Counters shared by the workers of one run.
struct Shared {
  // Runs past the item count, because each worker that finds nothing left has still added one. It
  // is not a count of pictures taken.
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> succeeded{0}, failed{0}, aborted{0};
  std::atomic<std::uint64_t> input_bytes{0}, output_bytes{0}, refine_missing{0}, autocenter_whole{0};
  // Guards failures only; the counters are atomic by themselves.
  std::mutex failures_mutex;
  std::vector<ItemOutcome> failures;
};

std::atomic<PanicReporter> panic_reporter{nullptr};

// Loads the pointer once, so the null check and the call see the same reporter even if another
// thread replaces it in between.
void report_panic(const char* what) {
  if (PanicReporter reporter = panic_reporter.load()) reporter(what);
}

// Turns an exception into a failed outcome. One that escaped a thread's function would end the
// whole process through std::terminate.
ItemResult run_guarded(const ItemWork& work, std::size_t index, const std::string& path) {
  try {
    return work(index, path);
  } catch (const std::exception& e) {
    report_panic(e.what());
  } catch (...) {
    report_panic(nullptr);
  }
  // Whatever the work had measured is lost with the exception, so the outcome carries no elapsed
  // time and no probed size.
  return failure_outcome(index, path, EngineError{"Internal error while processing", ErrorKind::Internal}, 0, nullptr);
}

// Points into the CarryScope on this thread's own stack, and is null while no worker loop runs
// here.
thread_local std::optional<Permit>* current_carry = nullptr;

// A worker's carried permit for as long as it runs.
class CarryScope {
 public:
  CarryScope() { current_carry = &carried_; }
  CarryScope(const CarryScope&) = delete;
  CarryScope& operator=(const CarryScope&) = delete;
  // The order matters: the pointer goes first so that nothing can reach a dying permit, then the
  // memory is given back, and only then the permit. Releasing the permit earlier would let others
  // reserve room that this thread still occupies.
  ~CarryScope() {
    current_carry = nullptr;
    memory::give_back_thread_memory();
    carried_.reset();
  }

 private:
  std::optional<Permit> carried_;
};

void worker_loop(std::span<const std::string> items, const std::atomic<bool>& cancel,
                 const ProgressSink& progress, const ItemWork& work, Shared& shared) {
  // Declared outside the loop so that the permit survives from one picture to the next.
  const CarryScope carry;
  // The flag is looked at between pictures; stopping in the middle of one is up to the work
  // itself, which then returns ItemCancelled.
  while (!cancel.load(std::memory_order_relaxed)) {
    // The atomic add hands each index to exactly one worker. Relaxed order is enough because the
    // items were in place before the threads started.
    const std::size_t index = shared.next.fetch_add(1, std::memory_order_relaxed);
    if (index >= items.size()) return;
    const std::string& path = items[index];
    notify(progress, ItemStarted{index, text::lossy_utf8(path)});
    ItemResult result = run_guarded(work, index, path);
    // A cancelled picture gets no ItemFinished and ends this worker; it counts as aborted, not as
    // failed.
    if (!result) {
      shared.aborted.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    ItemOutcome& outcome = *result;
    if (outcome.ok) {
      shared.succeeded.fetch_add(1, std::memory_order_relaxed);
      shared.input_bytes.fetch_add(outcome.in_bytes, std::memory_order_relaxed);
      shared.output_bytes.fetch_add(outcome.out_bytes, std::memory_order_relaxed);
      if (outcome.refine_note) shared.refine_missing.fetch_add(1, std::memory_order_relaxed);
      if (outcome.autocenter_note) shared.autocenter_whole.fetch_add(1, std::memory_order_relaxed);
    } else {
      shared.failed.fetch_add(1, std::memory_order_relaxed);
      std::lock_guard lock(shared.failures_mutex);
      // Copied, not moved, because the event below still needs the outcome. The lock ends with
      // this block, so the listener is called without it.
      shared.failures.push_back(outcome);
    }
    notify(progress, ItemFinished{std::move(outcome)});
  }
}

}  // namespace

void set_panic_reporter(PanicReporter reporter) { panic_reporter.store(reporter); }

std::optional<Permit>* worker_carry() noexcept { return current_carry; }

void notify(const ProgressSink& progress, BatchProgressEvent event) {
  if (!progress) return;
  try {
    progress(std::move(event));
  } catch (...) {
    // The listener's failure is its own; the pictures go on.
  }
}

// ok keeps its default of false, and so do the output fields. A null probed leaves the input sizes
// at 0.
ItemOutcome failure_outcome(std::size_t index, std::string_view input, const EngineError& error,
                            std::uint64_t elapsed_ms, const ImageInfo* probed) {
  ItemOutcome outcome;
  outcome.index = index;
  outcome.input = text::lossy_utf8(input);
  outcome.error = error.message;
  outcome.error_kind = error.kind;
  if (probed != nullptr) {
    outcome.in_width = probed->width;
    outcome.in_height = probed->height;
    outcome.in_bytes = probed->size_bytes;
  }
  outcome.elapsed_ms = elapsed_ms;
  return outcome;
}

// For example, 8 requested for 3 items gives 3, and 40 requested for 100 items gives 16. An empty
// list still gives 1.
std::size_t worker_count(std::size_t requested, std::size_t item_count) {
  if (requested == 0) return 1;
  return std::min({requested, std::max<std::size_t>(item_count, 1), kMaxWorkers});
}

BatchSummary run_items(std::span<const std::string> items, std::size_t workers, const std::atomic<bool>& cancel,
                       const ProgressSink& progress, const ItemWork& work,
                       const ThreadStartHook& before_thread_start, JobBegan began) {
  const auto start = begin_job(items.size(), progress, began);
  // Must outlive the block below, since the workers hold references to it until they join.
  Shared shared;
  {
    std::vector<std::jthread> threads;
    const std::size_t wanted = worker_count(workers, items.size());
    // Room is made up front, so adding a thread never has to move the ones already running.
    threads.reserve(wanted);
    for (std::size_t w = 0; w < wanted; ++w) {
      try {
        if (before_thread_start) before_thread_start(w);
        threads.emplace_back([&] { worker_loop(items, cancel, progress, work, shared); });
      } catch (const std::system_error&) {
        break;  // the threads already running share out every item
      }
    }
    // This runs on the calling thread, which then has a carried permit of its own until the loop
    // ends.
    if (threads.empty()) worker_loop(items, cancel, progress, work, shared);
  }  // the jthreads join here

  // Failures were added in the order the workers finished, which varies from run to run.
  std::ranges::stable_sort(shared.failures, {}, &ItemOutcome::index);
  BatchSummary summary;
  summary.total = items.size();
  summary.succeeded = shared.succeeded.load();
  summary.failed = shared.failed.load();
  summary.aborted = shared.aborted.load();
  // Aborted pictures are part of skipped. With 10 items, 6 succeeded, 1 failed and 1 aborted, done
  // is 7 and skipped is 3.
  const std::size_t done = summary.succeeded + summary.failed;
  summary.skipped = summary.total > done ? summary.total - done : 0;
  // A flag set after the last picture has finished does not make the job cancelled.
  summary.cancelled = cancel.load() && done < summary.total;
  summary.input_bytes = shared.input_bytes.load();
  summary.output_bytes = shared.output_bytes.load();
  summary.refine_missing = shared.refine_missing.load();
  summary.autocenter_whole = shared.autocenter_whole.load();
  summary.failures = std::move(shared.failures);
  summary.elapsed_ms = ms_since(start);
  return summary;
}

// Works on the calling thread, so the events and the failures come in input order without sorting.
BatchSummary fail_all(std::span<const std::string> items, const EngineError& error,
                      const ProgressSink& progress, JobBegan began) {
  const auto start = begin_job(items.size(), progress, began);
  BatchSummary summary;
  summary.total = summary.failed = items.size();
  summary.failures.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    ItemOutcome outcome = failure_outcome(i, items[i], error, 0, nullptr);
    // The event gets a copy, because the outcome itself is moved into the summary next.
    notify(progress, ItemFinished{outcome});
    summary.failures.push_back(std::move(outcome));
  }
  summary.elapsed_ms = ms_since(start);
  return summary;
}

}  // namespace vanteq_core::batch
