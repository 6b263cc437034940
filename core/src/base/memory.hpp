// base/memory.hpp: the process-wide byte budget that keeps decodes and the model
// from taking more memory at once than the computer can hold. What a thread
// keeps between pictures outside any reservation (its kept picture buffer,
// base/reuse.hpp, and the C allocator's free memory, base/allocator.hpp) goes
// back to the system before the thread waits for a reservation, so waiting
// threads hold nothing the budget does not see.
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
  // nothing once `cancel` is set (checked before every attempt). Before its
  // first wait the calling thread gives back what it holds outside the
  // budget (give_back_thread_memory).
  [[nodiscard]] std::optional<Permit> acquire(std::uint64_t bytes, const std::atomic<bool>& cancel);

  // The same for a thread that still holds `carried`, the permit of its last
  // picture, whose memory (the kept buffer, the allocator's free memory) is
  // still resident. When the request fits in place of `carried` it takes its
  // place at once and that memory serves the next picture; otherwise the
  // thread gives the memory back to the system first, then `carried`, and
  // waits, so the memory is covered by a reservation until it is gone.
  // `carried` is empty afterwards, except on cancel (the caller drops it).
  [[nodiscard]] std::optional<Permit> acquire(std::uint64_t bytes, const std::atomic<bool>& cancel,
                                              std::optional<Permit>& carried);
  [[nodiscard]] std::uint64_t in_use() const;
  [[nodiscard]] std::uint64_t capacity() const { return capacity_; }

 private:
  friend class Permit;
  void give_back(std::uint64_t bytes);
  // The waiting half of acquire, entered with the mutex unlocked.
  [[nodiscard]] std::optional<Permit> wait_for_room(std::uint64_t request, const std::atomic<bool>& cancel);

  const std::uint64_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::uint64_t in_use_ = 0;
};

// Gives back to the system what the calling thread holds outside every
// reservation: its kept picture buffer and the allocator's free memory.
void give_back_thread_memory() noexcept;

}  // namespace vanteq_core::memory

namespace vanteq_core {
using memory::MemoryBudget;
using memory::Permit;
}  // namespace vanteq_core
