// runtime.hpp: the task run time of the commands. Small tasks (taking a
// command's arguments, a short file job) run on a few task threads; blocking
// bodies (decoding, memory waits, network) run on a pool that starts another
// thread whenever every pool thread is busy, so work stuck waiting for the
// memory budget never keeps a preview from starting. Idle pool threads end
// after a while. Nothing waits for a spawned task.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qd_vanteq_lib::runtime {

struct RuntimeOptions {
  std::size_t task_threads = 4;            // fixed threads for small tasks
  std::size_t max_blocking_threads = 512;  // beyond this, blocking bodies queue
  std::chrono::milliseconds blocking_idle{10'000};  // an idle pool thread ends after this
  // Test seam: called before a job thread starts; throwing std::system_error
  // acts as the system refusing the thread.
  std::function<void(std::string_view name)> before_job_thread;
};

// A group of threads taking jobs from one queue. `grow` makes it start a new
// thread for a job when none is idle (up to `max_threads`); otherwise it
// starts `max_threads` at once.
class ThreadGroup {
 public:
  ThreadGroup(std::string name, std::size_t max_threads, bool grow, std::chrono::milliseconds idle);
  ~ThreadGroup();  // stops taking jobs, drops the queued ones, joins every thread
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  void submit(std::function<void()> job);
  [[nodiscard]] std::size_t thread_count() const;

 private:
  void start_thread_locked();
  void worker(std::uint64_t id);
  void reap_locked(std::vector<std::thread>& out);

  const std::string name_;  // thread name prefix, at most 15 bytes with its number
  const std::size_t max_threads_;
  const bool grow_;
  const std::chrono::milliseconds idle_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::map<std::uint64_t, std::thread> threads_;
  std::vector<std::uint64_t> finished_;  // ended threads waiting to be joined
  std::size_t idle_count_ = 0;
  std::uint64_t next_id_ = 1;
  bool stopping_ = false;
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `task` on a task thread. An exception escaping it is logged at PANIC.
  void spawn(std::function<void()> task);
  // Runs `body` on the blocking pool. An exception escaping it is logged at PANIC.
  void spawn_blocking(std::function<void()> body);
  // Starts a job thread named `name` (at most 15 bytes are kept) running
  // `body`; nothing joins it, but destroying the run time waits for every job
  // thread to end (the running application never destroys it). An exception
  // escaping `body` is logged at PANIC. Fails with the system's text when
  // the thread cannot be started.
  [[nodiscard]] std::expected<void, std::string> start_job_thread(std::string name, std::function<void()> body);
  [[nodiscard]] std::size_t job_threads() const;
  ~Runtime();
  // Numbers for the failed-task text, counting from 1.
  [[nodiscard]] std::uint64_t next_task_id();
  [[nodiscard]] std::size_t blocking_threads() const { return blocking_.thread_count(); }

 private:
  std::function<void(std::string_view)> before_job_thread_;
  std::atomic<std::uint64_t> task_ids_{1};
  mutable std::mutex jobs_mutex_;
  std::condition_variable jobs_ended_;
  std::size_t live_jobs_ = 0;
  // Blocking pool first: it is destroyed last, after the task threads that
  // may still hand it work.
  ThreadGroup blocking_;
  ThreadGroup tasks_;
};

// What escaped a guarded function.
struct Panic {
  std::optional<std::string> message;  // what() of a std::exception; none for other thrown values
};

// Runs `fn`, catching whatever escapes it: reports "{where} panicked:
// {message}" (or "{where} panicked") through report_panic and returns the
// panic, or nothing when `fn` returned normally. The root of every thread we
// start.
[[nodiscard]] std::optional<Panic> run_guarded(std::string_view where, const std::function<void()>& fn);

// A caught panic: one PANIC line in the log and the same text as one line on
// standard error (line breaks shown as " | " in both).
void report_panic(std::string_view text);

// The reply of a blocking body that threw: "task {n} panicked with message
// {what}" with the message quoted by json::debug_quoted (quotes,
// backslashes and control characters escaped: "a \"b\"\n"), or "task {n}
// panicked" without one.
[[nodiscard]] std::string panicked_text(std::uint64_t task_id, const Panic& panic);

}  // namespace qd_vanteq_lib::runtime
