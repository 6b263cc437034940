// base/memory.cpp: MemoryBudget grants and releases.
#include "base/memory.hpp"

#include <algorithm>
#include <chrono>

#include "base/allocator.hpp"
#include "base/reuse.hpp"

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
  std::optional<Permit> nothing_carried;
  return acquire(bytes, cancel, nothing_carried);
}

std::optional<Permit> MemoryBudget::acquire(std::uint64_t bytes, const std::atomic<bool>& cancel,
                                            std::optional<Permit>& carried) {
  // A request larger than the whole budget takes all of it once the budget is
  // empty instead of waiting for ever.
  const std::uint64_t request = std::min(bytes, capacity_);
  std::optional<Permit> granted;
  {
    std::lock_guard lock(mutex_);
    if (cancel.load(std::memory_order_relaxed)) return std::nullopt;
    const bool ours = carried && carried->budget_ == this;
    const std::uint64_t held = ours ? carried->bytes_ : 0;
    const std::uint64_t others = in_use_ >= held ? in_use_ - held : 0;
    // The swap is made under one lock: nobody takes the carried bytes
    // while the memory they cover is still resident.
    if (others + request <= capacity_) {
      in_use_ = others + request;
      if (ours) carried->budget_ = nullptr;
      granted = Permit(this, request);
    }
  }
  if (!granted) give_back_thread_memory();
  carried.reset();
  return granted ? std::move(granted) : wait_for_room(request, cancel);
}

std::optional<Permit> MemoryBudget::wait_for_room(std::uint64_t request, const std::atomic<bool>& cancel) {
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

void give_back_thread_memory() noexcept {
  reuse::release_kept();
  allocator::give_back_free_memory();
}

}  // namespace vanteq_core::memory
