// Progress recording shared by the batch tests.
#pragma once

#include <algorithm>
#include <mutex>
#include <variant>
#include <vector>

#include "batch/batch.hpp"

namespace vanteq_test {

// Records every event; safe to call from the workers.
struct Recorder {
  std::mutex mutex;
  std::vector<vanteq_core::batch::BatchProgressEvent> events;

  vanteq_core::batch::ProgressSink sink() {
    return [this](vanteq_core::batch::BatchProgressEvent e) {
      std::lock_guard lock(mutex);
      events.push_back(std::move(e));
    };
  }
  template <class T>
  std::size_t count() {
    std::lock_guard lock(mutex);
    return static_cast<std::size_t>(
        std::ranges::count_if(events, [](auto& e) { return std::holds_alternative<T>(e); }));
  }
};

}  // namespace vanteq_test
