#include "base/memory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "base/reuse.hpp"

using namespace vanteq_core;
using namespace std::chrono_literals;

namespace {
constexpr std::uint64_t MiB = 1024 * 1024;
constexpr std::uint64_t GiB = 1024 * MiB;
using Clock = std::chrono::steady_clock;
}  // namespace

TEST(MemoryBudget, WaiterReleasedWhenPermitDropped) {
  MemoryBudget budget(1 * GiB);
  std::atomic<bool> cancel{false};
  auto big = budget.acquire(700 * MiB, cancel);
  ASSERT_TRUE(big);
  std::atomic<bool> granted{false};
  Clock::time_point granted_at;
  std::thread waiter([&] {
    auto p = budget.acquire(400 * MiB, cancel);
    granted_at = Clock::now();
    granted = p.has_value();
    EXPECT_EQ(budget.in_use(), 400 * MiB);
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(granted.load());  // still waiting: 700 + 400 > 1024
  const auto dropped_at = Clock::now();
  big.reset();
  waiter.join();
  EXPECT_TRUE(granted.load());
  // Woken by the release, not by the end of its 100 ms slice (with slack).
  EXPECT_LT(granted_at - dropped_at, 80ms);
  EXPECT_EQ(budget.in_use(), 0u);
}

TEST(MemoryBudget, OversizedRequestTakesWholeBudget) {
  MemoryBudget budget(2 * GiB);
  std::atomic<bool> cancel{false};
  {
    auto p = budget.acquire(5 * GiB, cancel);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->bytes(), 2 * GiB);
    EXPECT_EQ(budget.in_use(), 2 * GiB);
  }
  EXPECT_EQ(budget.in_use(), 0u);
  auto zero = budget.acquire(0, cancel);
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->bytes(), 0u);
}

TEST(MemoryBudget, CancelSeenWithinASlice) {
  MemoryBudget budget(1 * GiB);
  std::atomic<bool> cancel{false};
  auto all = budget.acquire(1 * GiB, cancel);
  ASSERT_TRUE(all);
  auto result = std::async(std::launch::async, [&] {
    auto p = budget.acquire(1, cancel);
    return std::make_pair(p.has_value(), Clock::now());
  });
  std::this_thread::sleep_for(20ms);
  const auto cancelled_at = Clock::now();
  cancel = true;
  const auto [got, returned_at] = result.get();
  EXPECT_FALSE(got);
  EXPECT_LT(returned_at - cancelled_at, 250ms);  // one 100 ms slice plus slack
  EXPECT_EQ(budget.in_use(), 1 * GiB);
}

TEST(MemoryBudget, AlreadyCancelledReservesNothing) {
  MemoryBudget budget(1 * GiB);
  std::atomic<bool> cancel{true};
  EXPECT_FALSE(budget.acquire(10, cancel));
  EXPECT_FALSE(budget.acquire(0, cancel));
  EXPECT_EQ(budget.in_use(), 0u);
}

TEST(MemoryBudget, MovedPermitGivesBackOnce) {
  MemoryBudget budget(100);
  std::atomic<bool> cancel{false};
  auto a = budget.acquire(60, cancel);
  auto b = budget.acquire(40, cancel);
  ASSERT_TRUE(a && b);
  // Move b over a: a's 60 bytes go back first, then b's 40 when it ends.
  *a = std::move(*b);
  EXPECT_EQ(budget.in_use(), 40u);
  a.reset();
  b.reset();  // moved-from: gives nothing back
  EXPECT_EQ(budget.in_use(), 0u);
}

// A thread carrying its last picture's permit: a request that fits in its
// place takes it at once and the thread keeps its picture buffer for the
// next picture; one that must wait first gives back the buffer, then the
// carried bytes (another holder sees them come back), and then waits.
TEST(MemoryBudget, CarriedPermitIsSwappedAtOnceOrGivenBackWithTheKeptBufferBeforeWaiting) {
  namespace reuse = vanteq_core::reuse;
  reuse::release_kept();
  MemoryBudget budget(100 * MiB);
  std::atomic<bool> cancel{false};
  std::optional<Permit> carried = budget.acquire(60 * MiB, cancel);
  reuse::give(reuse::take(8 * MiB), 8 * MiB);  // the last picture's buffer, kept by this thread

  auto next = budget.acquire(90 * MiB, cancel, carried);
  ASSERT_TRUE(next);
  EXPECT_FALSE(carried);
  EXPECT_EQ(budget.in_use(), 90 * MiB);
  EXPECT_EQ(reuse::kept_bytes(), 8 * MiB);

  carried = std::move(next);
  carried = budget.acquire(70 * MiB, cancel, carried);  // a smaller one takes its place too
  ASSERT_TRUE(carried);
  EXPECT_EQ(budget.in_use(), 70 * MiB);
  auto other = budget.acquire(30 * MiB, cancel);
  std::atomic<bool> saw_carried_back{false};
  std::thread holder([&] {
    const auto until = Clock::now() + 5s;
    while (Clock::now() < until && !saw_carried_back) {
      saw_carried_back = budget.in_use() == 30 * MiB;
      std::this_thread::sleep_for(1ms);
    }
    other.reset();  // now there is room
  });
  auto waited = budget.acquire(80 * MiB, cancel, carried);
  holder.join();
  ASSERT_TRUE(waited);
  EXPECT_TRUE(saw_carried_back.load());
  EXPECT_FALSE(carried);
  EXPECT_EQ(reuse::kept_bytes(), 0u);
  EXPECT_EQ(budget.in_use(), 80 * MiB);
}
