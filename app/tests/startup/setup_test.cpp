// Start-up: the order of its effects, a folder that cannot be made, the
// cache trim.
#include "startup/setup.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "batch/batch.hpp"
#include "logging/log.hpp"
#include "startup/failure_hook.hpp"
#include "startup/run.hpp"
#include "support/harness.hpp"

namespace qd_vanteq_lib::startup {
namespace {

using testing::make_temp_dir;
using testing::read_file;

TEST(Setup, TheFirstLogLineSaysStarted) {
  // Constructing the harness is enough to produce the log. The whole list is compared, so an extra
  // line before or after the greeting fails the test too.
  testing::Harness h;
  EXPECT_EQ(testing::log_lines(h.log_text()), std::vector<std::string>{"INFO  QD Vanteq started"});
}

TEST(Setup, AnUncreatableDataFolderFailsBeforeAnyLogLine) {
  std::string root = make_temp_dir("setup");
  // A regular file in the middle of the path makes creating the folder fail whatever the user's
  // permissions are, so this also holds for root.
  ASSERT_TRUE(testing::write_file(root + "/blocker", "a file where a folder should be"));
  runtime::Runtime rt;
  // The facts stand for 8 GiB of memory and 4 processors.
  auto services = setup(state::Folders{root + "/blocker/data", root + "/cache", root + "/logs"},
                        state::SystemFacts{8ull << 30, 4}, &rt);
  ASSERT_FALSE(services);
  // Only the beginning is compared, because the rest is the reason for the failure.
  EXPECT_TRUE(services.error().starts_with("Cannot create folder " + root + "/blocker/data: ")) << services.error();
  // The log folder was never made, so no line can have been written there.
  EXPECT_FALSE(std::filesystem::exists(root + "/logs"));
  std::filesystem::remove_all(root);
}

TEST(Run, AStartUpFailureExitsNonZeroWithAMessageAndNoLog) {
  std::string root = make_temp_dir("run");
  ASSERT_TRUE(testing::write_file(root + "/blocker", "x"));
  const char* names[] = {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"};
  // An optional keeps "not set" apart from "set to an empty value", so that each variable can be
  // put back exactly as it was.
  std::vector<std::optional<std::string>> kept;
  for (const char* name : names) {
    const char* v = getenv(name);
    kept.push_back(v ? std::optional<std::string>(v) : std::nullopt);
  }
  // run() takes its folders from the environment. Only the data folder is blocked; cache and state
  // point to usable places under root, so nothing touches the user's own folders.
  setenv("XDG_DATA_HOME", (root + "/blocker").c_str(), 1);
  setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
  setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
  char arg0[] = "qd-vanteq";
  char* argv[] = {arg0, nullptr};
  ::testing::internal::CaptureStderr();
  int code = run(1, argv);
  std::string err = ::testing::internal::GetCapturedStderr();
  // Restored before the checks, so their outcome has no effect on what later tests find in the
  // environment.
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i]) setenv(names[i], kept[i]->c_str(), 1); else unsetenv(names[i]);
  }
  EXPECT_NE(code, 0);
  // The identifier is appended to XDG_DATA_HOME, which is a file here, so the folder below it
  // cannot be made.
  EXPECT_TRUE(err.starts_with("qd-vanteq: start-up failed: Cannot create folder " + root + "/blocker/com.qdtoolhaus.vanteq"))
      << err;
  EXPECT_FALSE(std::filesystem::exists(root + "/state/com.qdtoolhaus.vanteq/logs/vanteq.log"));
  std::filesystem::remove_all(root);
}

// An environment variable set (or removed) for one test and restored afterwards.
class ScopedEnv {
 public:
  // A null value removes the variable. The old value is copied first, since the pointer from
  // getenv may not survive the change.
  ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
    if (const char* old = getenv(name_.c_str())) old_ = old;
    if (value) setenv(name_.c_str(), value, 1); else unsetenv(name_.c_str());
  }
  // Runs on each way out of the test, including the early return of a failed ASSERT.
  ~ScopedEnv() {
    if (old_) setenv(name_.c_str(), old_->c_str(), 1); else unsetenv(name_.c_str());
  }
  // A copy would restore the variable a second time, possibly after a later change.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  // Empty when the variable was not set before; the destructor then removes it.
  std::optional<std::string> old_;
};

TEST(Run, WithoutAHomeFolderStartUpEndsWithTheResolversTextAndCreatesNothing) {
  // All four must go: an absolute XDG value would supply its folder without a home, and HOME would
  // supply the rest.
  ScopedEnv home("HOME", nullptr), data("XDG_DATA_HOME", nullptr), cache("XDG_CACHE_HOME", nullptr),
      state("XDG_STATE_HOME", nullptr);
  // The places a stand-in home folder such as /tmp would have received.
  const std::vector<std::string> stand_ins = {"/tmp/.local/share/com.qdtoolhaus.vanteq",
                                              "/tmp/.cache/com.qdtoolhaus.vanteq",
                                              "/tmp/.local/state/com.qdtoolhaus.vanteq"};
  std::vector<bool> existed;
  // Records what is there already, so folders left by something else do not fail the check at the
  // end; for such a path that check proves nothing.
  for (const auto& path : stand_ins) existed.push_back(std::filesystem::exists(path));
  // A user id without an entry in the password database closes the last way to find a home folder.
  state::SystemFacts facts{8ull << 30, 4, testing::unknown_user_id()};
  char arg0[] = "qd-vanteq";
  char* argv[] = {arg0, nullptr};
  ::testing::internal::CaptureStderr();
  const int code = run(1, argv, facts);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(code, 0);
  EXPECT_EQ(err, fmt::format("qd-vanteq: start-up failed: no home folder: HOME is not an absolute path and user {} "
                             "has no home folder in the password database\n",
                             facts.user_id));
  for (std::size_t i = 0; i < stand_ins.size(); ++i) {
    EXPECT_TRUE(existed[i] || !std::filesystem::exists(stand_ins[i])) << stand_ins[i];
  }
}

TEST(Run, AContextThatThrowsIsOneLineNotACrash) {
  // The return type is spelled out because a lambda that only throws would be deduced to return
  // void. A standard exception adds its text to the message; any other thrown value, such as the 7
  // below, gives the message without a detail.
  auto thrown = build_context([]() -> ContextResult { throw std::runtime_error("no window table"); });
  ASSERT_FALSE(thrown.has_value());
  EXPECT_EQ(thrown.error(), "the generated context panicked during creation: no window table");
  auto odd = build_context([]() -> ContextResult { throw 7; });
  EXPECT_EQ(odd.error(), "the generated context panicked during creation");
  EXPECT_TRUE(build_context(run::generate_context).has_value());
}

// Runs the built application with `env` (and nothing else of this process's
// environment); its exit code and standard error.
std::pair<int, std::string> run_application(const std::vector<std::string>& env) {
  // Standard error goes to a file, not a pipe, so the application cannot block on a full pipe
  // while this process waits for it to end.
  const std::string err_path = make_temp_dir("app-stderr") + "/stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> envp;
  // The pointers borrow from env, which outlives the spawn call. posix_spawn does not modify the
  // strings, so casting away const is sound.
  for (const auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  char arg0[] = VANTEQ_APP_BINARY;
  char* argv[] = {arg0, nullptr};
  pid_t pid = 0;
  // posix_spawn returns the error number itself and does not report through errno, hence
  // strerror(rc) below.
  const int rc = posix_spawn(&pid, arg0, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return {-1, std::string("cannot start: ") + std::strerror(rc)};
  int status = 0;
  ::waitpid(pid, &status, 0);
  const std::string err = read_file(err_path);
  std::filesystem::remove_all(std::filesystem::path(err_path).parent_path());
  // Follows the shell's convention for a death by signal: SIGSEGV, 11 on Linux, gives 139. The -1
  // above cannot be mistaken for an exit status, which lies within 0 to 255.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), err};
}

TEST(Run, AWindowThatCannotBeBuiltEndsWithErrorWhileRunning) {
  const std::string root = make_temp_dir("no-display");
  // No Wayland variable is passed, and the runtime folder is an empty one, so a default Wayland
  // socket is not found either. Leak detection is off because its report would end up in the
  // standard error compared below.
  auto [code, err] = run_application({"DISPLAY=:9999", "HOME=" + root, "XDG_DATA_HOME=" + root + "/data",
                                      "XDG_CACHE_HOME=" + root + "/cache", "XDG_STATE_HOME=" + root + "/state",
                                      "XDG_RUNTIME_DIR=" + root, "ASAN_OPTIONS=detect_leaks=0"});
  EXPECT_NE(code, 0);
  EXPECT_EQ(err, "error while running QD Vanteq: cannot open the display (is DISPLAY or WAYLAND_DISPLAY set?)\n");
  std::filesystem::remove_all(root);
}

// Sparse files: large sizes without the disk space.
void sparse_file(const std::string& path, off_t size, time_t mtime) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // Extending a file this way sets its length without allocating the blocks.
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
  // Access and modification time get the same value, in seconds since 1970. This has to follow
  // ftruncate, which updates the modification time itself.
  struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(Setup, TrimsTheThumbnailCacheToHalfAGibibyteOldestFirst) {
  constexpr off_t kMiB = 1 << 20;
  std::string thumbs;
  testing::HarnessOptions options;
  // Fills the cache before setup runs, as the folders are known only inside the harness. The path
  // is captured by reference for the checks afterwards.
  options.before_setup = [&](const state::Folders& folders) {
    thumbs = folders.cache_dir + "/thumbs";
    std::filesystem::create_directories(thumbs);
    // The four files add up to 700 MiB against a limit of 512. Removing the oldest leaves 500, so
    // the trim stops there and the other three stay.
    sparse_file(thumbs + "/oldest.jpg", 200 * kMiB, 1000);
    sparse_file(thumbs + "/middle.jpg", 200 * kMiB, 2000);
    sparse_file(thumbs + "/newer.jpg", 200 * kMiB, 3000);
    sparse_file(thumbs + "/newest.png", 100 * kMiB, 4000);
  };
  testing::Harness h(std::move(options));
  EXPECT_FALSE(std::filesystem::exists(thumbs + "/oldest.jpg"));
  EXPECT_TRUE(std::filesystem::exists(thumbs + "/middle.jpg"));
  EXPECT_TRUE(std::filesystem::exists(thumbs + "/newer.jpg"));
  EXPECT_TRUE(std::filesystem::exists(thumbs + "/newest.png"));
}

TEST(Setup, LeavesACacheUnderTheLimitAlone) {
  std::string thumbs;
  testing::HarnessOptions options;
  options.before_setup = [&](const state::Folders& folders) {
    thumbs = folders.cache_dir + "/thumbs";
    std::filesystem::create_directories(thumbs);
    // The limit is inclusive: a cache of 512 MiB is not trimmed.
    sparse_file(thumbs + "/a.jpg", 512 << 20, 1000);  // exactly the limit
  };
  testing::Harness h(std::move(options));
  EXPECT_TRUE(std::filesystem::exists(thumbs + "/a.jpg"));
}

}  // namespace
}  // namespace qd_vanteq_lib::startup

namespace qd_vanteq_lib::startup {
namespace {

TEST(FailureHookDeathTest, AnExceptionThatEscapesAThreadIsLoggedAsOnePanicLine) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must see the same folder
  std::string dir = make_temp_dir("hook");
  // The block runs in a forked child, so the hook is installed there and not in the test process.
  // The exception leaves the thread's function, which terminates the whole child; its standard
  // error must contain the text given last.
  EXPECT_DEATH(
      {
        install_failure_hook(dir);
        std::thread([] { throw std::runtime_error("decoder exploded\nat row 7"); }).join();
      },
      "decoder exploded");
  // The parent reads the log the child left in the shared folder. The line break in the message
  // became " | ", keeping the entry on one line.
  EXPECT_EQ(testing::log_lines(read_file(dir + "/vanteq.log")),
            std::vector<std::string>{"PANIC uncaught exception: decoder exploded | at row 7"});
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qd_vanteq_lib::startup

namespace qd_vanteq_lib::startup {
namespace {

TEST(FailureHook, AWorkerPanicIsLoggedAndThePictureFails) {
  std::string dir = make_temp_dir("hook");
  install_failure_hook(dir);
  const std::atomic<bool> cancel{false};
  std::vector<std::string> items = {"a"};
  ::testing::internal::CaptureStderr();
  // One item and one worker, whose function only throws. The batch turns the exception into a
  // failed item and returns, so unlike in the death test above the process goes on.
  auto summary = vanteq_core::batch::run_items(items, 1, cancel, {}, [](std::size_t, const std::string&)
                                                   -> vanteq_core::batch::ItemResult {
    throw std::runtime_error("decoder exploded");
  });
  // The same text goes to standard error and, marked PANIC, to the log.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "batch worker panicked: decoder exploded\n");
  logging::set_default_dir("");
  EXPECT_EQ(summary.failed, 1u);
  EXPECT_EQ(testing::log_lines(read_file(dir + "/vanteq.log")),
            std::vector<std::string>{"PANIC batch worker panicked: decoder exploded"});
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qd_vanteq_lib::startup
