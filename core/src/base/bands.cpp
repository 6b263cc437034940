// bands.cpp: banded threads that always join and never take the process down.

#include "base/bands.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vanteq_core::bands {

namespace {
std::atomic<bool> g_refuse_threads{false};
}  // namespace

void refuse_threads_for_testing(bool on) { g_refuse_threads.store(on, std::memory_order_relaxed); }

void run(std::size_t bands, std::size_t threads, const std::function<void(std::size_t band)>& fn) {
  if (bands == 0) return;
  threads = std::clamp<std::size_t>(threads, 1, bands);
  std::atomic<std::size_t> next{0};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  const auto work = [&] {
    try {
      for (std::size_t b = next.fetch_add(1); b < bands; b = next.fetch_add(1)) fn(b);
    } catch (...) {
      // The other threads stop taking bands; the first failure is kept.
      next.store(bands);
      const std::lock_guard lock(failure_mutex);
      if (!failure) failure = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> helpers;  // joined when this block ends, on every path
    try {
      helpers.reserve(threads - 1);
      for (std::size_t i = 1; i < threads; ++i) {
        if (g_refuse_threads.load(std::memory_order_relaxed)) {
          throw std::system_error(EAGAIN, std::generic_category(), "thread refused");
        }
        helpers.emplace_back(work);
      }
    } catch (const std::exception&) {
      // No more threads to be had (or no memory to track them): the threads
      // already running share the bands.
    }
    work();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vanteq_core::bands
