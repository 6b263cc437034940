// base/memory.hpp: the process-wide byte budget that keeps decodes and the model
// from taking more memory at once than the computer can hold.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace vanteq_core::memory {

class MemoryBudget;

// A reservation; destroying it gives the bytes back and wakes every waiter.
class Permit {
 public:
  Permit(Permit&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_) {
    other.budget_ = nullptr;
  }
  Permit& operator=(Permit&& other) noexcept;
  Permit(const Permit&) = delete;
  Permit& operator=(const Permit&) = delete;
  ~Permit();

  [[nodiscard]] std::uint64_t bytes() const { return bytes_; }

 private:
  friend class MemoryBudget;
  Permit(MemoryBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
  void release();

  MemoryBudget* budget_;
  std::uint64_t bytes_;
};

class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t capacity_bytes) : capacity_(capacity_bytes) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Reserves min(bytes, capacity), waiting in 100 ms slices until it fits;
  // nothing once `cancel` is set (checked before every attempt).
  [[nodiscard]] std::optional<Permit> acquire(std::uint64_t bytes, const std::atomic<bool>& cancel);
  [[nodiscard]] std::uint64_t in_use() const;
  [[nodiscard]] std::uint64_t capacity() const { return capacity_; }

 private:
  friend class Permit;
  void give_back(std::uint64_t bytes);

  const std::uint64_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::uint64_t in_use_ = 0;
};

}  // namespace vanteq_core::memory

namespace vanteq_core {
using memory::MemoryBudget;
using memory::Permit;
}  // namespace vanteq_core
