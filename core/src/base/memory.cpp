// base/memory.cpp: MemoryBudget grants and releases.
#include "base/memory.hpp"

#include <algorithm>
#include <chrono>

namespace vanteq_core::memory {

Permit& Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    release();
    budget_ = other.budget_;
    bytes_ = other.bytes_;
    other.budget_ = nullptr;
  }
  return *this;
}

Permit::~Permit() { release(); }

void Permit::release() {
  if (budget_ != nullptr) budget_->give_back(bytes_);
  budget_ = nullptr;
}

std::optional<Permit> MemoryBudget::acquire(std::uint64_t bytes, const std::atomic<bool>& cancel) {
  // A request larger than the whole budget takes all of it once the budget is
  // empty instead of waiting for ever.
  const std::uint64_t request = std::min(bytes, capacity_);
  std::unique_lock lock(mutex_);
  while (true) {
    if (cancel.load(std::memory_order_relaxed)) return std::nullopt;
    if (in_use_ + request <= capacity_) {
      in_use_ += request;
      return Permit(this, request);
    }
    // Slices, not an endless wait: a cancel is noticed within about 100 ms
    // even when nobody releases anything.
    released_.wait_for(lock, std::chrono::milliseconds(100));
  }
}

std::uint64_t MemoryBudget::in_use() const {
  std::lock_guard lock(mutex_);
  return in_use_;
}

void MemoryBudget::give_back(std::uint64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    in_use_ = in_use_ >= bytes ? in_use_ - bytes : 0;
  }
  released_.notify_all();
}

}  // namespace vanteq_core::memory
