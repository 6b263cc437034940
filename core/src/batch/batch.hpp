// batch/batch.hpp: the batch engine. run_items is the job around the pictures
// (worker threads, the shared work counter, cancellation, progress and the
// summary); the work on one picture is batch/pipeline.cpp's process_item.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "base/memory.hpp"
#include "codec/formats.hpp"

namespace vanteq_core::batch {

// The result of one picture. Field order is the order of the job records.
struct ItemOutcome {
  std::size_t index = 0;                   // position in the input list, from 0
  std::string input;                       // input path as text (invalid UTF-8 → U+FFFD)
  bool ok = false;                         // an output file was written
  std::optional<std::string> output;       // written file's path; absent on failure
  std::optional<std::string> error;        // the EngineError message; absent on success
  std::optional<ErrorKind> error_kind;     // the error's kind; absent on success
  std::uint32_t in_width = 0;              // probed size; 0 when probing failed
  std::uint32_t in_height = 0;
  std::uint64_t in_bytes = 0;              // input file size from probing; 0 when probing failed
  std::uint32_t out_width = 0;             // size of the encoded picture; 0 on failure
  std::uint32_t out_height = 0;
  std::uint64_t out_bytes = 0;             // size of the written file; 0 on failure
  bool renamed = false;                    // the name needed a number to avoid an existing file
  std::optional<std::uint8_t> quality_used;  // JPEG quality of the final encoding; absent otherwise
  bool target_missed = false;              // a byte target was not met
  std::optional<std::string> refine_note;      // "refine-missing", "refine-stale", "refine-invalid"
  std::optional<std::string> autocenter_note;  // "ac-whole-image", "ac-no-object"
  std::uint64_t elapsed_ms = 0;            // from the start of probing to the outcome

  bool operator==(const ItemOutcome&) const = default;
};

// A failed picture: the error, the probed size and bytes when probing
// succeeded (else 0), every output field empty.
[[nodiscard]] ItemOutcome failure_outcome(std::size_t index, std::string_view input, const EngineError& error,
                                          std::uint64_t elapsed_ms, const ImageInfo* probed);

// Progress events, sent in this order: Started once, then per picture that a
// worker takes ItemStarted, and ItemFinished unless the picture was cancelled.
struct Started {
  std::size_t total = 0;
};
struct ItemStarted {
  std::size_t index = 0;
  std::string input;  // input path as text
};
struct ItemFinished {
  ItemOutcome outcome;
};
using BatchProgressEvent = std::variant<Started, ItemStarted, ItemFinished>;

// Called from several worker threads at once, without any engine lock held;
// it should return quickly because a worker waits for it. An exception it
// throws is swallowed: a broken listener must not stop the pictures.
using ProgressSink = std::function<void(BatchProgressEvent)>;

// Sends one event to the sink (if any), swallowing what it throws.
void notify(const ProgressSink& progress, BatchProgressEvent event);

struct BatchSummary {
  std::size_t total = 0;
  std::size_t succeeded = 0;
  std::size_t failed = 0;
  std::size_t skipped = 0;   // total − succeeded − failed: cancelled and never reached
  std::size_t aborted = 0;   // pictures abandoned by cancellation after they were taken
  bool cancelled = false;    // the flag is set and not every picture finished
  std::uint64_t elapsed_ms = 0;
  std::uint64_t input_bytes = 0;   // of succeeded pictures
  std::uint64_t output_bytes = 0;  // of succeeded pictures
  std::uint64_t refine_missing = 0;    // succeeded pictures with any refine note
  std::uint64_t autocenter_whole = 0;  // succeeded pictures with any auto-centre note
  std::vector<ItemOutcome> failures;   // failed outcomes, in input order
};

// A picture abandoned because the job's cancel flag was set; nothing was written.
struct ItemCancelled {};
using ItemResult = std::expected<ItemOutcome, ItemCancelled>;

// The work on one picture. An exception it throws becomes the failed outcome
// "Internal error while processing" (kind Internal).
using ItemWork = std::function<ItemResult(std::size_t index, const std::string& path)>;

// Told of every exception a picture's work threw (its what(), or nothing for
// another thrown value) before it becomes the Internal outcome; the
// application logs it. One process-wide reporter, set once at start-up; it
// must not throw and may be called from several workers at once.
using PanicReporter = void (*)(const char* what);
void set_panic_reporter(PanicReporter reporter);

// Seam for tests: called before each worker thread is started; throwing
// std::system_error there acts as the system refusing the thread.
using ThreadStartHook = std::function<void(std::size_t worker)>;

// The number of worker threads for `requested` and `item_count`: 1 for 0,
// else min(requested, max(item_count, 1), 16).
[[nodiscard]] std::size_t worker_count(std::size_t requested, std::size_t item_count);

// When a job began, for its elapsed time. Nothing: it begins in the call,
// which sends Started first. An instant: the caller sent Started then
// (run_batch does, before it prepares the output folder and the watermark).
using JobBegan = std::optional<std::chrono::steady_clock::time_point>;

// The permit of the calling worker's last picture, carried to its next
// reservation (MemoryBudget::acquire with `carried`) so that what the
// picture left in memory stays reserved until it is reused or given back;
// nullptr on a thread that is not running run_items' work. A worker that
// stops gives back its thread's memory outside the budget, then this permit.
[[nodiscard]] std::optional<Permit>* worker_carry() noexcept;

// Runs `work` over every item on worker_count() threads that take the next
// index from a shared counter until the items run out or `cancel` is set.
// Blocks until all workers have stopped. Threads the system refuses to start
// are simply missing: the others take their items, and with no thread at all
// the calling thread does the work.
[[nodiscard]] BatchSummary run_items(std::span<const std::string> items, std::size_t workers,
                                     const std::atomic<bool>& cancel, const ProgressSink& progress,
                                     const ItemWork& work, const ThreadStartHook& before_thread_start = {},
                                     JobBegan began = std::nullopt);

// The summary of a job whose every picture failed with `error` before any
// work started (an unusable output folder, a watermark that cannot be
// prepared): one ItemFinished per item, no ItemStarted.
[[nodiscard]] BatchSummary fail_all(std::span<const std::string> items, const EngineError& error,
                                    const ProgressSink& progress, JobBegan began = std::nullopt);

}  // namespace vanteq_core::batch
