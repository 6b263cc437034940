// The per-thread store of large buffers: what is kept, what is handed out
// again, and the pixel buffers going through it.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "base/pixels.hpp"
#include "base/reuse.hpp"

namespace reuse = vanteq_core::reuse;

namespace {
constexpr std::size_t kMiB = std::size_t{1} << 20;

// Pages of [p, p + bytes) that are resident.
std::size_t resident_pages(const void* p, std::size_t bytes) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto from = reinterpret_cast<std::uintptr_t>(p) / page * page;
  const auto to = (reinterpret_cast<std::uintptr_t>(p) + bytes + page - 1) / page * page;
  std::vector<unsigned char> in_core((to - from) / page);
  EXPECT_EQ(mincore(reinterpret_cast<void*>(from), to - from, in_core.data()), 0);
  return static_cast<std::size_t>(std::count_if(in_core.begin(), in_core.end(), [](unsigned char c) { return c & 1; }));
}

}  // namespace

TEST(Reuse, KeepsTheLargestAndServesSmallerRequests) {
  reuse::release_kept();
  void* a = reuse::take(10 * kMiB);
  void* b = reuse::take(16 * kMiB);
  reuse::give(a, 10 * kMiB);
  reuse::give(b, 16 * kMiB);  // larger: kept in place of a

  void* got = reuse::take(12 * kMiB);
  EXPECT_EQ(got, b);
  void* other = reuse::take(7 * kMiB);  // nothing kept while b is in use: a new block
  EXPECT_NE(other, b);
  reuse::give(other, 7 * kMiB);
  // b served 12 MiB; its full 16 come back with it and win over the 7.
  reuse::give(got, 12 * kMiB);
  void* again = reuse::take(16 * kMiB);
  EXPECT_EQ(again, b);
  reuse::give(again, 16 * kMiB);
  reuse::release_kept();
}

// A block far larger than asked still serves, but only the pages asked for
// stay in memory: a worker does not hold its largest picture beside a small one.
TEST(Reuse, AFarSmallerRequestLeavesTheRestOfTheBlockOutOfMemory) {
  reuse::release_kept();
  auto* big = static_cast<unsigned char*>(reuse::take(32 * kMiB));
  std::fill_n(big, 32 * kMiB, 1);
  reuse::give(big, 32 * kMiB);
  auto* small = static_cast<unsigned char*>(reuse::take(5 * kMiB));
  EXPECT_EQ(small, big);
  EXPECT_EQ(small[0], 1);  // what it asked for is untouched
  EXPECT_EQ(resident_pages(small + 6 * kMiB, 26 * kMiB - 4096), 0u);
  reuse::give(small, 5 * kMiB);
  // Back as the 32 MiB block: the next large picture gets it whole.
  auto* whole = static_cast<unsigned char*>(reuse::take(32 * kMiB));
  EXPECT_EQ(whole, big);
  whole[32 * kMiB - 1] = 2;
  reuse::give(whole, 32 * kMiB);
  reuse::release_kept();
}

TEST(Reuse, HugeBlocksAndOtherThreadsKeepNothingHere) {
  reuse::release_kept();
  void* huge = reuse::take(reuse::kMaxKeptBytes + kMiB);
  void* normal = reuse::take(8 * kMiB);
  reuse::give(huge, reuse::kMaxKeptBytes + kMiB);  // freed at once
  reuse::give(normal, 8 * kMiB);
  // Kept by this thread only: another thread gets its own block.
  void* other = nullptr;
  std::thread([&] {
    other = reuse::take(8 * kMiB);
    reuse::give(other, 8 * kMiB);
  }).join();
  EXPECT_NE(other, normal);
  EXPECT_EQ(reuse::take(8 * kMiB), normal);
  reuse::give(normal, 8 * kMiB);
  reuse::release_kept();
}

TEST(Reuse, PictureBuffersOfTheNextPictureReuseTheLast) {
  using vanteq_core::Picture;
  reuse::release_kept();
  const std::uint8_t* first = nullptr;
  {
    Picture p = Picture::uninit(3000, 2000, vanteq_core::Layout::Rgb8);
    first = p.data.data();
    p.data[0] = 7;
  }
  Picture q = Picture::uninit(2900, 2000, vanteq_core::Layout::Rgb8);
  EXPECT_EQ(q.data.data(), first);
  Picture z = Picture::zeroed(3000, 2000, vanteq_core::Layout::Rgb8);
  EXPECT_EQ(z.data[0], 0);  // a reused block is still zeroed when asked for
  Picture small = Picture::uninit(100, 100, vanteq_core::Layout::Rgb8);  // below the threshold: plain heap
  EXPECT_EQ(small.data.size(), 30'000u);
}
