// The per-thread store of large buffers: what is kept, what is handed out
// again, and the pixel buffers going through it.
#include <gtest/gtest.h>

#include <thread>

#include "base/pixels.hpp"
#include "base/reuse.hpp"

namespace reuse = vanteq_core::reuse;

namespace {
constexpr std::size_t kMiB = std::size_t{1} << 20;
}

TEST(Reuse, KeepsTheLargestAndServesRequestsUpToTwiceSmaller) {
  reuse::release_kept();
  void* a = reuse::take(10 * kMiB);
  void* b = reuse::take(16 * kMiB);
  reuse::give(a, 10 * kMiB);
  reuse::give(b, 16 * kMiB);  // larger: kept in place of a

  void* small = reuse::take(7 * kMiB);  // half of 16 is more than 7: a new block, b stays
  EXPECT_NE(small, b);
  void* got = reuse::take(12 * kMiB);
  EXPECT_EQ(got, b);
  reuse::give(small, 7 * kMiB);  // nothing kept: kept
  // b served 12 MiB; its full 16 come back with it and win over the 7.
  reuse::give(got, 12 * kMiB);
  void* again = reuse::take(16 * kMiB);
  EXPECT_EQ(again, b);
  reuse::give(again, 16 * kMiB);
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
