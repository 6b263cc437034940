// The command bridge and event emitter through the headless host.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "shell/automation.hpp"
#include "shell/headless.hpp"

using namespace qd_vanteq_lib::shell;
using nlohmann::json;

namespace {

// A reply as one readable text, so failures print it.
std::string show(const Reply& r) { return r ? "ok " + *r : "error " + r.error(); }

AppContext test_context() {
  auto ctx = qd_vanteq_lib::run::generate_context();
  EXPECT_TRUE(ctx.has_value());
  return *ctx;
}

// Gives each test a fresh host with its own bridge. The order of the members matters: host is
// built from ctx, so ctx must come first. Replies and events arrive while the test pumps the
// host's loop, through pump_until or invoke.
struct BridgeTest : ::testing::Test {
  AppContext ctx = test_context();
  HeadlessHost host{ctx};
};

}  // namespace

TEST_F(BridgeTest, ReplyFromAnotherThreadArrivesOnTheLoopThreadOnce) {
  std::thread::id delivered_on;
  std::atomic<int> deliveries = 0;
  host.bridge().set_command_handler([&](Call& call) {
    if (call.command != "slow") return false;
    // The reply is moved out of the call, so the handler can return at once and the answer can
    // come later from any thread. Nobody joins this thread; the test waits for its answer instead.
    std::thread([reply = std::move(call.reply)]() mutable {
      reply.resolve({{"ok", true}});
      reply.reject("a second answer is ignored");
    }).detach();
    // True tells the bridge that the command was taken. False, as above for other names, leaves it
    // to the bridge to answer.
    return true;
  });
  // A plain bool is enough, because the callback runs on the thread that pumps the loop, which the
  // check of delivered_on confirms.
  bool done = false;
  host.bridge().handle("main", "slow", "{}", [&](Reply r) {
    delivered_on = std::this_thread::get_id();
    ++deliveries;
    // A failure here leaves only the callback. done then stays false, so the wait below fails too.
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, R"({"ok":true})");
    done = true;
  });
  ASSERT_TRUE(host.pump_until([&] { return done; }, std::chrono::seconds(5)));
  host.pump_until([] { return false; }, std::chrono::milliseconds(50));  // nothing more arrives
  EXPECT_EQ(delivered_on, std::this_thread::get_id());
  EXPECT_EQ(deliveries, 1);
}

TEST_F(BridgeTest, ShellAnswersWhatTheApplicationDoesNot) {
  // An application handler that takes one command and drops another without answering.
  host.bridge().set_command_handler([](Call& call) {
    if (call.command == "echo") {
      call.reply.resolve(call.args);
      return true;
    }
    // For "forgets" this claims the command but drops the reply unanswered, and the bridge must
    // then send an error so that the caller does not wait forever. For other names it is false,
    // which gives "not found".
    return call.command == "forgets";
  });
  struct Row {
    std::string command;
    std::string window;
    json args;
    std::string expected;
  };
  // Command names are case-sensitive, so "Echo" is unknown although "echo" works. Shell commands
  // are allowed per window: event.listen is refused for "other", but from "main" it gets as far as
  // the check of its arguments. An array as arguments is refused even for a command the
  // application knows.
  const Row rows[] = {
      {"echo", "main", {{"a", 1}}, R"(ok {"a":1})"},
      {"Echo", "main", json::object(), "error Command Echo not found"},
      {"forgets", "main", json::object(), "error command forgets ended without a reply"},
      {"shell:fs.read_file", "main", {{"path", "/etc/passwd"}},
       "error shell command shell:fs.read_file is not allowed for window main"},
      {"shell:event.listen", "other", {{"event", "x"}},
       "error shell command shell:event.listen is not allowed for window other"},
      {"shell:event.listen", "main", json::object(), "error invalid args `event` for command `shell:event.listen`: expected an event name"},
      {"echo", "main", json::array({1}), "error invalid args for command `echo`: the arguments must be a JSON object"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(show(host.invoke(row.command, row.args, row.window)), row.expected) << row.command << " from " << row.window;
  }
}

TEST_F(BridgeTest, EventsReachListenersOnlyUntilUnlistened) {
  host.bridge().emit("vanteq-batch", {{"jobId", 1}});  // nobody listens: dropped
  auto batch = host.listen("vanteq-batch");
  auto done = host.listen("vanteq-batch-done");
  // The two ids differ although they belong to different events, which the unlisten calls below
  // build on.
  ASSERT_NE(batch, done);
  host.bridge().emit("vanteq-batch", {{"jobId", 2}});
  host.bridge().emit("vanteq-ai", {{"jobId", 3}});  // not listened to
  host.bridge().emit("vanteq-batch-done", {{"jobId", 2}});
  // Only two of the four events count: the first had no listener yet and is not delivered later,
  // and "vanteq-ai" has none at all.
  ASSERT_TRUE(host.pump_until([&] { return host.received().size() == 2; }, std::chrono::seconds(5)));
  EXPECT_EQ(host.received()[0].name, "vanteq-batch");
  EXPECT_EQ(host.received()[0].payload, json({{"jobId", 2}}));
  EXPECT_EQ(host.received()[1].name, "vanteq-batch-done");

  host.unlisten("vanteq-batch", batch);
  EXPECT_EQ(host.bridge().listener_count("vanteq-batch"), 0u);
  // Event name and id must both match, so this call changes nothing and the listener count stays
  // at 1.
  host.unlisten("vanteq-batch-done", batch);  // wrong event for that id: kept
  EXPECT_EQ(host.bridge().listener_count("vanteq-batch-done"), 1u);
}

TEST_F(BridgeTest, ManyThreadsEmitWithoutWaitingForTheLoop) {
  host.listen("vanteq-batch");
  constexpr int kThreads = 8;
  constexpr int kPerThread = 200;
  std::vector<std::thread> threads;
  // The loop is not running while they emit: emit must not wait for it.
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) host.bridge().emit("vanteq-batch", {{"t", t}, {"i", i}});
    });
  }
  // All threads end before the loop is pumped, so an emit that waited for the loop would hang
  // here. By now 8 * 200 = 1600 events are queued.
  for (auto& th : threads) th.join();
  ASSERT_TRUE(host.pump_until([&] { return host.received().size() == kThreads * kPerThread; },
                              std::chrono::seconds(10)));
  // Each thread's events keep their order.
  std::vector<int> next(kThreads, 0);
  for (const auto& e : host.received()) {
    int t = e.payload["t"];
    // next[t] is the number expected next from thread t, so a lost, doubled or swapped event
    // fails. Events of different threads may mix freely.
    EXPECT_EQ(e.payload["i"].get<int>(), next[t]++);
  }
}

TEST_F(BridgeTest, DialogReadsItsRequestAndRepliesTheChoice) {
  host.set_dialog_answer(json::array({"/p/a.jpg", "/p/b.png"}));
  auto reply = host.invoke("shell:dialog.open",
                           {{"multiple", true},
                            {"directory", false},
                            {"title", "Add images"},
                            {"filters", json::array({{{"name", "Images"}, {"extensions", {"jpg", "png"}}}})}});
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(*reply, R"(["/p/a.jpg","/p/b.png"])");
  EXPECT_TRUE(host.last_dialog().multiple);
  EXPECT_EQ(host.last_dialog().title, "Add images");
  ASSERT_EQ(host.last_dialog().filters.size(), 1u);
  // Each filter is a pair of its name and its extensions.
  EXPECT_EQ(host.last_dialog().filters[0].second, (std::vector<std::string>{"jpg", "png"}));

  // Cancelling is not an error: the reply succeeds with null, so callers must expect null as well
  // as a list of paths.
  host.set_dialog_answer(nullptr);  // cancelled
  EXPECT_EQ(show(host.invoke("shell:dialog.open", {{"directory", true}})), "ok null");
  // Filters must be a list; a plain text is refused and not ignored.
  EXPECT_FALSE(host.invoke("shell:dialog.open", {{"filters", "Images"}}).has_value());
}

TEST_F(BridgeTest, TestCommandsAnswerFromWorkerThreads) {
  // The second argument is left empty, so a command that is not a test command finds no handler
  // and ends as "not found", as start_batch shows below.
  host.bridge().set_command_handler(with_test_commands(host.bridge(), {}));
  EXPECT_EQ(show(host.invoke("shell_test_echo", {{"text", "ping"}})), R"(ok {"echo":"ping","thread":"worker"})");
  host.listen("vanteq-batch");
  EXPECT_EQ(show(host.invoke("shell_test_emit", {{"event", "vanteq-batch"}, {"payload", {{"jobId", 7}}}})), "ok null");
  // The reply to the command and the event it emits are separate deliveries, so the event needs
  // its own wait.
  ASSERT_TRUE(host.pump_until([&] { return !host.received().empty(); }, std::chrono::seconds(5)));
  EXPECT_EQ(host.received()[0].payload["jobId"], 7);
  EXPECT_EQ(show(host.invoke("start_batch", json::object())), "error Command start_batch not found");
}

TEST_F(BridgeTest, InvalidUtf8InAReplyIsReplacedNotThrown) {
  host.bridge().set_command_handler([](Call& call) {
    // The byte 0xFF cannot occur in UTF-8, and nlohmann::json by default throws when it writes
    // such a string.
    call.reply.resolve(std::string("bad \xff byte"));
    return true;
  });
  auto reply = host.invoke("any", json::object());
  ASSERT_TRUE(reply.has_value());
  // The bad byte becomes U+FFFD, the three bytes EF BF BD, and the text around it is kept.
  EXPECT_EQ(*reply, "\"bad \xEF\xBF\xBD byte\"");
}
