// The memory budget against the process's resident memory: workers that
// wait for a reservation hold nothing outside it (their kept picture buffers
// and the allocator's free memory), so a batch never takes much more than
// its budget, however the workers are scheduled.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/allocator.hpp"
#include "base/memory.hpp"
#include "batch/pipeline.hpp"
#include "batch/reservation.hpp"
#include "support/test_support.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VANTEQ_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VANTEQ_SANITIZED 1
#endif
#endif

namespace vb = vanteq_core::batch;
using vanteq_core::Layout;
using vanteq_core::MemoryBudget;
using vanteq_core::Picture;

namespace {

constexpr std::uint64_t kMiB = 1ull << 20;

// Texture on every pixel, so the encoders work as on a photograph.
Picture textured(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  return vanteq_test::make_picture(w, h, Layout::Rgb8, [&](std::uint32_t x, std::uint32_t y, std::size_t k) -> double {
    seed = seed * 1664525u + 1013904223u;
    const double base = double((x / 7 + y / 5 + k * 50) % 256) / 255.0;
    return 255.0 * std::clamp(base + double(seed >> 24) / 255.0 * 0.06 - 0.03, 0.0, 1.0);
  });
}

constexpr std::uint32_t W = 1500, H = 1000;

vb::BatchSummary run(const std::vector<std::string>& items, const std::string& out_dir, std::uint64_t budget_bytes) {
  const vanteq_core::StdFs fs;
  MemoryBudget budget(budget_bytes);
  const std::atomic<bool> cancel{false};
  vb::BatchOptions options;
  options.resize.width = W;  // the pictures' own size
  options.resize.height = H;
  options.resize.format = vanteq_core::resize::FormatChoice::Webp;
  options.out_dir = out_dir;
  options.workers = 4;
  auto summary = vb::run_batch(fs, budget, items, options, cancel, {});
  for (const auto& f : summary.failures) ADD_FAILURE() << f.input << ": " << f.error.value_or("");
  return summary;
}

}  // namespace

// Eight 1.5 MP JPEGs made lossless WebPs of the same size by four workers on
// 64 MiB: each picture reserves the whole budget (a peak of about 58 MiB), so
// they run one at a time while three workers wait; those waiting used to
// hold their last picture's buffer and their allocator's free memory beside it.
TEST(PeakMemory, FourWorkersWritingLosslessWebpStayWithinTheBudget) {
#if defined(VANTEQ_SANITIZED)
  GTEST_SKIP() << "resident memory under a sanitizer is mostly the sanitizer's own (shadow memory, freed blocks held "
                  "in quarantine); the release build runs this test (make test)";
#else
  constexpr std::uint64_t kBudget = 64 * kMiB;
  vanteq_core::allocator::keep_picture_blocks_in_pools();  // as the application does at start-up
  const std::string dir = vanteq_test::fresh_dir("batch/peak_memory_" + std::to_string(::getpid()));
  std::vector<std::string> items;
  for (std::uint32_t i = 0; i < 8; ++i) {
    items.push_back(dir + "/in" + std::to_string(i) + ".jpg");
    vanteq_test::write_file(items.back(), vanteq_test::jpeg_bytes(textured(W, H, 7 + i), 90));
  }
  {
    const auto info = vanteq_core::formats::probe(vanteq_core::StdFs{}, items[0]);
    ASSERT_TRUE(info.has_value());
    EXPECT_GE(vb::picture_reservation(*info, 8, std::uint64_t{W} * H, vanteq_core::ImageFormat::Webp, {}, {}), kBudget);
  }
  // The libraries' code and tables are mapped in by a first picture.
  ASSERT_EQ(run({items[0]}, dir + "/warm", 1ull << 30).succeeded, 1u);
  vanteq_core::memory::give_back_thread_memory();
  // Writing 5 resets the peak to the present resident size (Linux 4.0 and later).
  std::ofstream("/proc/self/clear_refs") << "5";
  const std::uint64_t before_kib = vanteq_test::status_kib("VmRSS:");

  const auto summary = run(items, dir + "/out", kBudget);
  const std::uint64_t peak_kib = vanteq_test::status_kib("VmHWM:");
  EXPECT_EQ(summary.succeeded, items.size());
  const double growth_mib = double(peak_kib - std::min(peak_kib, before_kib)) / 1024.0;
  std::printf("peak resident growth %.1f MiB on a %llu MiB budget\n", growth_mib,
              static_cast<unsigned long long>(kBudget / kMiB));
  EXPECT_LE(growth_mib, 1.1 * double(kBudget / kMiB));
  std::filesystem::remove_all(dir);
#endif
}
