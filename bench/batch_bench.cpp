// batch_bench: drives run_batch over a folder of pictures for bench/batch.sh.
//   batch_bench <input folder> <output folder> <workers> <box px> <jpeg quality>
// Fits every picture into box × box, writes JPEG, and prints pictures per
// second; exits non-zero when a picture failed, so a broken run never counts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/allocator.hpp"
#include "batch/pipeline.hpp"
#include "base/platform.hpp"
#include "batch/scan.hpp"

using namespace vanteq_core;

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s <input folder> <output folder> <workers> <box px> <jpeg quality>\n", argv[0]);
    return 2;
  }
  allocator::keep_picture_blocks_in_pools();  // as the application does at start-up
  const StdFs fs;
  const std::string in_dir = argv[1];
  const auto scanned = scan::scan_paths(fs, std::span(&in_dir, 1), false);
  std::vector<std::string> items;
  for (const auto& info : scanned.items) items.push_back(info.path);

  batch::BatchOptions options;
  options.resize.width = options.resize.height = static_cast<std::uint32_t>(std::atoi(argv[4]));
  options.resize.keep_aspect = true;
  options.resize.mode = resize::FitMode::Fit;
  options.resize.format = resize::FormatChoice::Jpeg;
  options.resize.quality = static_cast<std::uint8_t>(std::clamp(std::atoi(argv[5]), 1, 100));
  options.out_dir = argv[2];
  options.workers = static_cast<std::size_t>(std::max(1, std::atoi(argv[3])));

  // The application's budget rule: a quarter of the memory, 1 to 6 GiB.
  constexpr std::uint64_t kGiB = 1ull << 30;
  MemoryBudget budget(std::clamp(platform::total_memory_bytes() / 4, kGiB, 6 * kGiB));
  const std::atomic<bool> cancel{false};
  const auto start = std::chrono::steady_clock::now();
  const auto summary = batch::run_batch(fs, budget, items, options, cancel, {});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (const auto& f : summary.failures) std::fprintf(stderr, "%s: %s\n", f.input.c_str(), f.error->c_str());
  std::printf("%zu pictures, %zu failed, %.2f s, %.2f pictures/s, budget %llu MiB\n", summary.total, summary.failed,
              seconds, static_cast<double>(summary.succeeded) / seconds,
              static_cast<unsigned long long>(budget.capacity() >> 20));
  return summary.failed == 0 && summary.total > 0 ? 0 : 1;
}
