// The task run time through the dispatcher: blocking bodies on a pool that
// grows, failed-task replies, job threads.
#include "runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>

#include "support/harness.hpp"

namespace qd_vanteq_lib::runtime {
namespace {

using commands::Args;
using commands::BlockingBody;
using commands::Command;
using commands::Outcome;
using commands::Runs;
using commands::Services;
using testing::Harness;
using testing::HarnessOptions;

// Takes the whole budget and waits for it: stuck until the test's permit goes.
std::expected<BlockingBody, std::string> wait_for_budget(const Services& services, const Args&) {
  // Copied into the body, which runs later on a pool thread and must not depend on the services
  // reference.
  auto state = services.state;
  return BlockingBody([state]() -> Outcome {
    static const std::atomic<bool> never{false};
    // Asking for the whole capacity means that any other permit blocks this call, and that two of
    // these bodies cannot hold the budget together. The flag stays false, so the wait is not
    // cancelled. The permit is given back when the body returns.
    auto permit = state->budget().acquire(state->budget().capacity(), never);
    // Outcomes hold JSON text, so the quotes belong to the reply.
    return std::string("\"got it\"");
  });
}

// Works in two steps: the argument is read first, and a bad one is returned as an error before any
// body exists. The body then carries its own copy of the number, so 21 gives "42".
std::expected<BlockingBody, std::string> quick(const Services&, const Args& args) {
  auto n = args.u32("n");
  if (!n) return std::unexpected(n.error());
  return BlockingBody([n = *n]() -> Outcome { return std::to_string(n * 2); });
}

// The line break in the message shows how the reply and the log each keep it on one line.
std::expected<BlockingBody, std::string> throws_text(const Services&, const Args&) {
  return BlockingBody([]() -> Outcome { throw std::runtime_error("boom\nsecond line"); });
}

// An int is not a std::exception, so there is no message to report.
std::expected<BlockingBody, std::string> throws_other(const Services&, const Args&) {
  return BlockingBody([]() -> Outcome { throw 42; });
}

Outcome small_task(const Services&, const Args& args) {
  auto text = args.text("text");
  if (!text) return commands::reply_error(text.error());
  return "\"" + *text + "\"";
}

// Each row fills one of the two function slots: Runs::Task uses the first, which returns the
// outcome itself, and Runs::Pool the second, which returns a body to run. The other slot stays
// null.
constexpr auto kTable = std::to_array<Command>({
    {"quick", Runs::Pool, nullptr, quick},
    {"small_task", Runs::Task, small_task, nullptr},
    {"throws_other", Runs::Pool, nullptr, throws_other},
    {"throws_text", Runs::Pool, nullptr, throws_text},
    {"wait_for_budget", Runs::Pool, nullptr, wait_for_budget},
});

HarnessOptions with_table() {
  HarnessOptions options;
  options.commands = kTable;
  return options;
}

TEST(BlockingPool, BodiesWaitingOnTheBudgetDoNotHoldUpAnotherCommand) {
  Harness h(with_table());
  static const std::atomic<bool> never{false};
  // The test holds the whole budget, so all 64 bodies get stuck in acquire until hold is reset.
  std::optional<vanteq_core::Permit> hold = h.state().budget().acquire(h.state().budget().capacity(), never);
  constexpr int kWaiting = 64;
  // Sized once and never resized, because the callbacks write to their slot by index.
  std::vector<std::optional<shell::Reply>> replies(kWaiting);
  for (int i = 0; i < kWaiting; ++i) {
    h.host().bridge().handle("main", "wait_for_budget", "{}", [&replies, i](shell::Reply r) { replies[i] = std::move(r); });
  }
  // With 64 bodies blocked, a pool fixed at 64 threads or fewer would have none left for this
  // call, and it would time out.
  EXPECT_EQ(h.invoke("quick", {{"n", 21}}, std::chrono::seconds(10)), shell::Reply("42"));
  // Proves that the bodies were still waiting when quick was answered.
  for (const auto& r : replies) EXPECT_FALSE(r.has_value());

  hold.reset();  // the waiting bodies now take the budget one after another
  ASSERT_TRUE(h.host().pump_until([&] {
    return std::all_of(replies.begin(), replies.end(), [](const auto& r) { return r.has_value(); });
  }, std::chrono::seconds(60)));
  for (const auto& r : replies) EXPECT_EQ(*r, shell::Reply("\"got it\""));
}

TEST(BlockingPool, ABodyThatThrowsRepliesTheFailedTaskTextAndLogsPanic) {
  Harness h(with_table());
  ::testing::internal::CaptureStderr();
  auto reply = h.invoke("throws_text", {});
  ASSERT_FALSE(reply);
  // The reply keeps the line break as an escaped \n inside the quoted message, while the log below
  // shows it as " | ".
  EXPECT_TRUE(testing::is_task_text(reply.error(), " with message \"boom\\nsecond line\"")) << reply.error();
  auto other = h.invoke("throws_other", {});
  // Standard error carries the same text as the log without the leading "PANIC ", which is why six
  // characters are cut off in the comparison below.
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(other);
  EXPECT_TRUE(testing::is_task_text(other.error(), "")) << other.error();
  // Each panic is one log line; the next call is served as usual.
  auto lines = testing::log_lines(h.log_text());
  ASSERT_EQ(lines.size(), 3u) << h.log_text();
  EXPECT_TRUE(lines[1].starts_with("PANIC command throws_text (task ")) << lines[1];
  EXPECT_TRUE(lines[1].ends_with(") panicked: boom | second line")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("PANIC command throws_other (task ")) << lines[2];
  EXPECT_TRUE(lines[2].ends_with(") panicked")) << lines[2];
  // Each is also one line on standard error.
  EXPECT_EQ(err, lines[1].substr(6) + "\n" + lines[2].substr(6) + "\n");
  EXPECT_EQ(h.invoke("quick", {{"n", 1}}), shell::Reply("2"));
}

TEST(BlockingPool, ArgumentsAreTakenInsideTheTask) {
  Harness h(with_table());
  // A value of the wrong type and a missing key give different texts; both name the argument and
  // the command.
  EXPECT_EQ(h.invoke("quick", {{"n", -1}}),
            shell::Reply(std::unexpected("invalid args `n` for command `quick`: invalid value: integer `-1`, expected u32")));
  EXPECT_EQ(h.invoke("small_task", {{"text", "hi"}}), shell::Reply("\"hi\""));
  EXPECT_EQ(h.invoke("small_task", {}),
            shell::Reply(std::unexpected("invalid args `text` for command `small_task`: command small_task missing required key text")));
}

TEST(JobThreads, RunDetachedAndAreWaitedForOnlyByTheRunTimesEnd) {
  // Declared outside the block, so it outlives the run time and the jobs that write to it.
  std::atomic<int> ran{0};
  {
    Runtime rt;
    for (int i = 0; i < 4; ++i) {
      // The name has 28 characters, more than the 15 Linux allows for a thread name; the start
      // must succeed all the same.
      ASSERT_TRUE(rt.start_job_thread("vq-test-job-with-a-long-name", [&] {
        // Keeps the jobs busy while the block ends, so a count of 4 comes from the destructor
        // waiting for them.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ran.fetch_add(1);
      }));
    }
  }
  EXPECT_EQ(ran.load(), 4);
}

TEST(JobThreads, ARefusedThreadGivesTheSystemText) {
  RuntimeOptions options;
  // The hook throws the error std::thread gives when the system has no thread left, so the refusal
  // can be tested without using up threads.
  options.before_job_thread = [](std::string_view) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  Runtime rt(std::move(options));
  auto started = rt.start_job_thread("vq-x", [] {});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), std::make_error_code(std::errc::resource_unavailable_try_again).message());
  // A refused start must not stay in the count of job threads.
  EXPECT_EQ(rt.job_threads(), 0u);
}

TEST(PanickedText, NamesTheTaskAndItsMessage) {
  EXPECT_EQ(panicked_text(3, Panic{"bad"}), "task 3 panicked with message \"bad\"");
  EXPECT_EQ(panicked_text(4, Panic{}), "task 4 panicked");
  EXPECT_EQ(panicked_text(5, Panic{"decoder \"exploded\"\\\t\x01"}),
            "task 5 panicked with message \"decoder \\\"exploded\\\"\\\\\\t\\u{1}\"");
}

}  // namespace
}  // namespace qd_vanteq_lib::runtime
