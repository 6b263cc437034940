// The job around the pictures: events, counters, cancellation, failures and
// thread start problems, with a stand-in for the per-picture work.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "batch/batch.hpp"
#include "batch/recorder.hpp"

namespace vb = vanteq_core::batch;
using vanteq_core::EngineError;
using vanteq_core::ErrorKind;

namespace {

using vanteq_test::Recorder;

// Nothing exists at these paths. The lambdas standing in for the work only copy the string into an
// outcome, so no test here touches the disk.
std::vector<std::string> paths(std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back("/in/p" + std::to_string(i) + ".jpg");
  return out;
}

// The fixed sizes make the summary's byte totals a plain multiple of the successes: three of them
// must give 300 bytes in and 30 out.
vb::ItemOutcome success(std::size_t index, const std::string& path) {
  vb::ItemOutcome o;
  o.index = index;
  o.input = path;
  o.ok = true;
  o.output = "/out/x.jpg";
  o.in_bytes = 100;
  o.out_bytes = 10;
  return o;
}

}  // namespace

TEST(BatchRunner, EventsArriveInOrderAndFailuresAreSortedByIndex) {
  Recorder rec;
  const auto items = paths(6);
  const std::atomic<bool> cancel{false};
  // Odd pictures fail; picture 1 fails last, so failures arrive out of order.
  const auto summary = vb::run_items(items, 4, cancel, rec.sink(), [](std::size_t i, const std::string& p) -> vb::ItemResult {
    if (i == 1) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (i % 2 == 1) return vb::failure_outcome(i, p, EngineError{"bad", ErrorKind::Corrupt}, 3, nullptr);
    auto o = success(i, p);
    // A note rides on a successful outcome. It raises its own counter in the summary and does not
    // turn the picture into a failure.
    if (i == 2) o.refine_note = "refine-missing";
    if (i == 4) o.autocenter_note = "ac-no-object";
    return o;
  });

  // Both checks are ASSERTs because front() on an empty vector is undefined and std::get throws on
  // the wrong alternative.
  ASSERT_FALSE(rec.events.empty());
  ASSERT_TRUE(std::holds_alternative<vb::Started>(rec.events.front()));
  EXPECT_EQ(std::get<vb::Started>(rec.events.front()).total, 6u);
  EXPECT_EQ(rec.count<vb::Started>(), 1u);
  EXPECT_EQ(rec.count<vb::ItemStarted>(), 6u);
  EXPECT_EQ(rec.count<vb::ItemFinished>(), 6u);
  // Events are walked in the order they were recorded, so a finish passes only if its start came
  // before it, and a picture started twice fails on insert. No order between different pictures is
  // demanded, because four workers interleave freely.
  std::set<std::size_t> started;
  for (const auto& e : rec.events) {
    if (const auto* s = std::get_if<vb::ItemStarted>(&e)) {
      EXPECT_EQ(s->input, items[s->index]);
      EXPECT_TRUE(started.insert(s->index).second);
    }
    if (const auto* f = std::get_if<vb::ItemFinished>(&e)) {
      EXPECT_TRUE(started.contains(f->outcome.index));
    }
  }

  EXPECT_EQ(summary.total, 6u);
  EXPECT_EQ(summary.succeeded, 3u);
  EXPECT_EQ(summary.failed, 3u);
  EXPECT_EQ(summary.skipped, 0u);
  EXPECT_FALSE(summary.cancelled);
  // Only the successes 0, 2 and 4 count here: 3 × 100 bytes in and 3 × 10 out.
  EXPECT_EQ(summary.input_bytes, 300u);
  EXPECT_EQ(summary.output_bytes, 30u);
  EXPECT_EQ(summary.refine_missing, 1u);
  EXPECT_EQ(summary.autocenter_whole, 1u);
  ASSERT_EQ(summary.failures.size(), 3u);
  // k = 0, 1, 2 stands for pictures 1, 3, 5. Picture 1 sleeps 50 ms, so a list kept in order of
  // arrival would normally begin with 3 or 5.
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(summary.failures[k].index, 2 * k + 1);
    EXPECT_EQ(summary.failures[k].error, "bad");
    EXPECT_EQ(summary.failures[k].error_kind, ErrorKind::Corrupt);
  }
}

TEST(BatchRunner, CancellationStopsTakingPicturesAndCountsSkipped) {
  {  // set before the run: nothing is taken
    Recorder rec;
    const std::atomic<bool> cancel{true};
    const auto summary = vb::run_items(paths(5), 3, cancel, rec.sink(), [](std::size_t i, const std::string& p) -> vb::ItemResult { return success(i, p); });
    // The three workers leave without announcing a picture, so no ItemStarted follows the opening
    // event.
    EXPECT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(summary.skipped, 5u);
    EXPECT_TRUE(summary.cancelled);
  }
  {  // set while picture 2 runs: it is abandoned, nothing follows it on the one worker
    Recorder rec;
    std::atomic<bool> cancel{false};
    // A single worker takes the pictures in the order 0, 1, 2, which makes the exact counts below
    // predictable.
    const auto summary = vb::run_items(paths(6), 1, cancel, rec.sink(), [&](std::size_t i, const std::string& p) -> vb::ItemResult {
      if (i == 2) {
        cancel = true;
        return std::unexpected(vb::ItemCancelled{});
      }
      return success(i, p);
    });
    // Pictures 0, 1 and 2 start, but an abandoned picture gets no ItemFinished, so starts and
    // finishes need not balance after a cancel.
    EXPECT_EQ(rec.count<vb::ItemStarted>(), 3u);
    EXPECT_EQ(rec.count<vb::ItemFinished>(), 2u);
    EXPECT_EQ(summary.succeeded, 2u);
    // An aborted picture is also counted as skipped: 6 - 2 - 0 = 4 is picture 2 plus the untouched
    // 3, 4 and 5. Adding aborted to skipped would count it twice.
    EXPECT_EQ(summary.aborted, 1u);
    EXPECT_EQ(summary.skipped, summary.total - summary.succeeded - summary.failed);
    EXPECT_EQ(summary.skipped, 4u);
    EXPECT_TRUE(summary.cancelled);
  }
  {  // an empty list: only Started, never cancelled
    Recorder rec;
    // The flag is up from the start, yet the summary must not say cancelled, since there was no
    // picture to leave undone.
    const std::atomic<bool> cancel{true};
    const auto summary = vb::run_items({}, 4, cancel, rec.sink(), [](std::size_t i, const std::string& p) -> vb::ItemResult { return success(i, p); });
    EXPECT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(summary.total, 0u);
    EXPECT_FALSE(summary.cancelled);
  }
}

TEST(BatchRunner, ThrowingWorkAndThrowingSinkNeverStopTheJob) {
  const std::atomic<bool> cancel{false};
  std::atomic<int> sink_calls{0};
  const auto summary = vb::run_items(
      paths(4), 2, cancel,
      [&](vb::BatchProgressEvent) {
        // Counted before the throw, so that calls ending in an exception are still seen.
        ++sink_calls;
        throw std::runtime_error("listener gone");
      },
      [](std::size_t i, const std::string& p) -> vb::ItemResult {
        if (i == 1) throw std::bad_alloc();
        return success(i, p);
      });
  // One Started, four ItemStarted and four ItemFinished. A sink that throws keeps being called,
  // and the picture whose work threw still gets its finish event.
  EXPECT_EQ(sink_calls.load(), 1 + 4 + 4);
  EXPECT_EQ(summary.succeeded, 3u);
  ASSERT_EQ(summary.failures.size(), 1u);
  const auto& f = summary.failures[0];
  EXPECT_EQ(f.index, 1u);
  // The outcome carries a general text, not the exception's own; that one goes to the panic
  // reporter, as the next test shows.
  EXPECT_EQ(f.error, "Internal error while processing");
  EXPECT_EQ(f.error_kind, ErrorKind::Internal);
  EXPECT_EQ(f.elapsed_ms, 0u);
  EXPECT_EQ(f.in_width, 0u);
}

// Kept outside the test because record_panic is a plain function with no state of its own. The
// mutex covers reports from several workers.
std::vector<std::string> reported_panics;
std::mutex reported_mutex;
void record_panic(const char* what) {
  std::lock_guard lock(reported_mutex);
  // The pointer is null when the thrown value has no message, and building a std::string from null
  // is undefined.
  reported_panics.emplace_back(what ? what : "(no message)");
}

TEST(BatchRunner, WhatTheWorkThrewGoesToThePanicReporter) {
  vb::set_panic_reporter(record_panic);
  const std::atomic<bool> cancel{false};
  // The sink is left empty, so a job may run without a listener. One worker fixes the order of the
  // reports: picture 0, then picture 2.
  const auto summary = vb::run_items(paths(3), 1, cancel, {}, [](std::size_t i, const std::string& p) -> vb::ItemResult {
    if (i == 0) throw std::runtime_error("decoder exploded");
    // An int is not a std::exception, so there is no what() to pass on.
    if (i == 2) throw 7;
    return success(i, p);
  });
  // Taken out again so that work throwing in later tests does not add to the list.
  vb::set_panic_reporter(nullptr);
  EXPECT_EQ(summary.failed, 2u);
  EXPECT_EQ(reported_panics, (std::vector<std::string>{"decoder exploded", "(no message)"}));
}

TEST(BatchRunner, RefusedThreadsLoseNoPictures) {
  // The number of workers allowed to start: none, only worker 0, or workers 0 to 2 of the eight
  // requested.
  for (const std::size_t refused_from : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
    SCOPED_TRACE(refused_from);
    const std::atomic<bool> cancel{false};
    std::mutex mutex;
    std::set<std::size_t> done;
    std::set<std::thread::id> threads;
    const auto summary = vb::run_items(
        paths(20), 8, cancel, {},
        [&](std::size_t i, const std::string& p) -> vb::ItemResult {
          // The workers share both sets, so the lock is held for the whole body.
          std::lock_guard lock(mutex);
          done.insert(i);
          threads.insert(std::this_thread::get_id());
          return success(i, p);
        },
        [&](std::size_t worker) {
          // Throws what std::thread's constructor throws when the system cannot start another
          // thread.
          if (worker >= refused_from) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        });
    EXPECT_EQ(summary.succeeded, 20u);
    // Together with 20 successes this shows that no picture was lost and none was done twice in
    // place of another.
    EXPECT_EQ(done.size(), 20u);
    // An upper bound only, as a quick worker may empty the list before another takes anything.
    // With no thread started the calling thread does the work itself, hence at least 1.
    EXPECT_LE(threads.size(), std::max<std::size_t>(refused_from, 1));
    if (refused_from == 0) {
      EXPECT_TRUE(threads.contains(std::this_thread::get_id()));
    }
  }
}

TEST(BatchRunner, WorkerCountAndFailAll) {
  struct Row { std::size_t requested, items, expected; };
  // The count stays between 1 and 16 and never exceeds the items unless there are none: 50 workers
  // for 3 items give 3, for 100 items 16, and 4 workers for 0 items still give 1.
  for (const Row& r : {Row{0, 10, 1}, Row{50, 3, 3}, Row{50, 100, 16}, Row{4, 0, 1}, Row{4, 9, 4}}) {
    SCOPED_TRACE(testing::Message() << r.requested << " workers, " << r.items << " items");
    EXPECT_EQ(vb::worker_count(r.requested, r.items), r.expected);
  }
  Recorder rec;
  // Every picture is finished with the same error without having been started, and counts as
  // failed, not skipped.
  const auto summary = vb::fail_all(paths(3), EngineError{"Cannot use output folder: x", ErrorKind::Io}, rec.sink());
  EXPECT_EQ(rec.count<vb::Started>(), 1u);
  EXPECT_EQ(rec.count<vb::ItemStarted>(), 0u);
  EXPECT_EQ(rec.count<vb::ItemFinished>(), 3u);
  EXPECT_EQ(summary.total, 3u);
  EXPECT_EQ(summary.failed, 3u);
  EXPECT_EQ(summary.skipped, 0u);
  ASSERT_EQ(summary.failures.size(), 3u);
  EXPECT_EQ(summary.failures[2].index, 2u);
  EXPECT_EQ(summary.failures[2].error_kind, ErrorKind::Io);
}
