#include "base/memory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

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
