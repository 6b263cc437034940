// runtime.cpp: the two thread groups and the guard at their roots.
#include "runtime/runtime.hpp"

#include <pthread.h>

#include <cstdio>
#include <exception>

#include <fmt/format.h>

#include "base/allocator.hpp"
#include "base/reuse.hpp"
#include "json/found.hpp"
#include "logging/log.hpp"

namespace qd_vanteq_lib::runtime {

ThreadGroup::ThreadGroup(std::string name, std::size_t max_threads, bool grow, std::chrono::milliseconds idle)
    : name_(std::move(name)), max_threads_(max_threads == 0 ? 1 : max_threads), grow_(grow), idle_(idle) {
  if (!grow_) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < max_threads_; ++i) start_thread_locked();
  }
}

ThreadGroup::~ThreadGroup() {
  std::deque<std::function<void()>> dropped;
  std::map<std::uint64_t, std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  wake_.notify_all();
  // Dropped jobs may own replies that answer as they are destroyed: outside the lock.
  dropped.clear();
  {
    std::lock_guard lock(mutex_);
    threads.swap(threads_);
  }
  for (auto& [id, thread] : threads) thread.join();
}

void ThreadGroup::start_thread_locked() {
  std::uint64_t id = next_id_++;
  try {
    threads_.emplace(id, std::thread([this, id] { worker(id); }));
  } catch (const std::system_error&) {
    // The system refused a thread; the queued job waits for a running one.
  }
}

void ThreadGroup::reap_locked(std::vector<std::thread>& out) {
  for (std::uint64_t id : finished_) {
    auto it = threads_.find(id);
    if (it != threads_.end()) {
      out.push_back(std::move(it->second));
      threads_.erase(it);
    }
  }
  finished_.clear();
}

void ThreadGroup::submit(std::function<void()> job) {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(job));
    reap_locked(ended);
    if (grow_ && idle_count_ < queue_.size() && threads_.size() < max_threads_) start_thread_locked();
  }
  wake_.notify_one();
  for (auto& t : ended) t.join();
}

std::size_t ThreadGroup::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_.size() - finished_.size();
}

void ThreadGroup::worker(std::uint64_t id) {
  std::string thread_name = fmt::format("{}-{}", name_, id).substr(0, 15);
  pthread_setname_np(pthread_self(), thread_name.c_str());
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_count_;
    bool woke = true;
    if (grow_) {
      woke = wake_.wait_for(lock, idle_, [&] { return stopping_ || !queue_.empty(); });
    } else {
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    }
    --idle_count_;
    if (stopping_) return;
    if (!woke) {  // idle too long: end, and let the next submit join us
      finished_.push_back(id);
      lock.unlock();
      // The pool has been quiet a while: what the allocator kept between
      // pictures (outside the memory budget) goes back to the system.
      vanteq_core::allocator::give_back_free_memory();
      return;
    }
    auto job = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    (void)run_guarded(thread_name, job);
    job = nullptr;  // destroy captured state outside the lock
    // A pool thread may stay idle for a while, and the engine's kept picture
    // buffer is outside the memory budget: give it back between jobs.
    vanteq_core::reuse::release_kept();
    lock.lock();
  }
}

Runtime::Runtime(RuntimeOptions options)
    : before_job_thread_(std::move(options.before_job_thread)),
      blocking_("vq-pool", options.max_blocking_threads, /*grow=*/true, options.blocking_idle),
      tasks_("vq-task", options.task_threads, /*grow=*/false, options.blocking_idle) {}

Runtime::~Runtime() {
  std::unique_lock lock(jobs_mutex_);
  jobs_ended_.wait(lock, [&] { return live_jobs_ == 0; });
}

std::expected<void, std::string> Runtime::start_job_thread(std::string name, std::function<void()> body) {
  if (name.size() > 15) name.resize(15);
  {
    std::lock_guard lock(jobs_mutex_);
    ++live_jobs_;
  }
  auto ended = [this] {
    std::lock_guard lock(jobs_mutex_);
    --live_jobs_;
    jobs_ended_.notify_all();
  };
  try {
    if (before_job_thread_) before_job_thread_(name);
    std::thread([name, body = std::move(body), ended]() mutable {
      pthread_setname_np(pthread_self(), name.c_str());
      {
        // The body and what it holds go before the run time hears of the end.
        auto local = std::move(body);
        (void)run_guarded(name, local);
      }
      vanteq_core::allocator::give_back_free_memory();  // the job's pool memory, kept between its pictures
      ended();
    }).detach();
  } catch (const std::system_error& e) {
    ended();
    return std::unexpected(std::string(e.what()));
  }
  return {};
}

std::size_t Runtime::job_threads() const {
  std::lock_guard lock(jobs_mutex_);
  return live_jobs_;
}

void Runtime::spawn(std::function<void()> task) { tasks_.submit(std::move(task)); }

void Runtime::spawn_blocking(std::function<void()> body) { blocking_.submit(std::move(body)); }

std::uint64_t Runtime::next_task_id() { return task_ids_.fetch_add(1); }

std::optional<Panic> run_guarded(std::string_view where, const std::function<void()>& fn) {
  Panic panic;
  try {
    fn();
    return std::nullopt;
  } catch (const std::exception& e) {
    panic.message = e.what();
  } catch (...) {
  }
  if (panic.message) {
    report_panic(fmt::format("{} panicked: {}", where, *panic.message));
  } else {
    report_panic(fmt::format("{} panicked", where));
  }
  return panic;
}

void report_panic(std::string_view text) {
  logging::log(logging::Level::Panic, text);
  const std::string line = logging::one_line(text) + '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);  // one write: lines of two threads do not mix
}

std::string panicked_text(std::uint64_t task_id, const Panic& panic) {
  if (!panic.message) return fmt::format("task {} panicked", task_id);
  return fmt::format("task {} panicked with message {}", task_id, json::debug_quoted(*panic.message));
}

}  // namespace qd_vanteq_lib::runtime
