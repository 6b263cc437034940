// One instance per user, between real processes: the first (a forked child)
// holds the lock; a later start hands over to it, waits for it while it is
// starting or ending, and is never blocked by one that was killed.
#include "shell/instance.hpp"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "support/harness.hpp"

namespace qd_vanteq_lib::shell {
namespace {

using namespace std::chrono_literals;

class InstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::make_temp_dir("instance");
    paths_ = {dir_ + "/app.lock", dir_ + "/app.socket"};
    ASSERT_EQ(::pipe(ready_), 0);
    ASSERT_EQ(::pipe(presented_), 0);
  }
  void TearDown() override {
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    for (int fd : {ready_[0], ready_[1], presented_[0], presented_[1]}) ::close(fd);
    std::filesystem::remove_all(dir_);
  }

  // Forks the first instance: it claims, says so on the ready pipe, then does
  // `then` (which never returns); "P" on the presented pipe each time it
  // presents its window.
  void start_first(std::function<void(Instance&)> then) {
    child_ = ::fork();
    ASSERT_GE(child_, 0);
    if (child_ != 0) {
      char c = 0;
      ASSERT_EQ(::read(ready_[0], &c, 1), 1);
      ASSERT_EQ(c, 'R') << "the first instance could not claim";
      return;
    }
    auto instance = claim_instance(paths_, 1s);
    char c = instance && *instance ? 'R' : 'X';
    (void)::write(ready_[1], &c, 1);
    if (c == 'R') then(**instance);
    ::_exit(0);
  }
  void serve_forever(Instance& instance) {
    instance.serve([fd = presented_[1]] { return ::write(fd, "P", 1) == 1; });
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
  }
  // How many times the first instance presented its window so far.
  int presented() {
    int count = 0;
    char c;
    ::fcntl(presented_[0], F_SETFL, O_NONBLOCK);
    while (::read(presented_[0], &c, 1) == 1) ++count;
    return count;
  }

  std::string dir_;
  InstancePaths paths_;
  pid_t child_ = -1;
  int ready_[2] = {-1, -1};
  int presented_[2] = {-1, -1};
};

TEST_F(InstanceTest, ALaterStartHandsOverOnceTheFirstAnswers) {
  // The first is still starting (its main loop not yet running) when asked.
  start_first([&](Instance& instance) {
    std::this_thread::sleep_for(300ms);
    serve_forever(instance);
  });
  for (int start = 0; start < 2; ++start) {
    auto later = claim_instance(paths_, 10s);
    ASSERT_TRUE(later) << later.error();
    EXPECT_EQ(*later, nullptr) << "start " << start;
  }
  EXPECT_EQ(presented(), 2);
  EXPECT_EQ(::waitpid(child_, nullptr, WNOHANG), 0) << "the first instance is still running";
}

TEST_F(InstanceTest, AFirstThatDoesNotAnswerIsReportedAndAKilledOneBlocksNothing) {
  start_first([](Instance&) {
    for (;;) ::pause();
  });
  const auto asked = std::chrono::steady_clock::now();
  auto later = claim_instance(paths_, 400ms);
  EXPECT_EQ(later, std::unexpected(std::string("another instance is running but does not answer")));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);

  ::kill(child_, SIGKILL);
  ::waitpid(child_, nullptr, 0);
  child_ = -1;
  ASSERT_TRUE(std::filesystem::exists(paths_.socket));  // left behind by the killed one
  auto next = claim_instance(paths_, 400ms);
  ASSERT_TRUE(next) << next.error();
  EXPECT_NE(*next, nullptr);
}

TEST_F(InstanceTest, AStartWhileTheFirstIsEndingWaitsForItAndStartsCleanly) {
  start_first([&](Instance& instance) {
    // Its window is closing: asked to present it, it refuses (the start is
    // left unanswered); then its main loop ends, it stops answering and
    // takes a while longer to end.
    instance.serve([fd = presented_[1]] {
      (void)::write(fd, "P", 1);
      return false;
    });
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_timeout_add(400, [](gpointer l) { g_main_loop_quit(static_cast<GMainLoop*>(l)); return G_SOURCE_REMOVE; }, loop);
    g_main_loop_run(loop);
    instance.stop_serving();
    std::this_thread::sleep_for(400ms);
    ::_exit(0);
  });
  auto later = claim_instance(paths_, 10s);
  ASSERT_TRUE(later) << later.error();
  EXPECT_NE(*later, nullptr);
  EXPECT_GE(presented(), 1) << "the closing instance was asked";
  EXPECT_EQ(::waitpid(child_, nullptr, 0), child_);  // the lock ended with it
  child_ = -1;
}

}  // namespace
}  // namespace qd_vanteq_lib::shell
