// base/allocator.cpp: glibc's mallopt settings and trimming.
#include "base/allocator.hpp"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

// Under a sanitizer the sanitizer's allocator serves every block, and
// glibc's own arena calls would only disturb glibc's bookkeeping of threads.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#if defined(__has_feature)
#if !__has_feature(address_sanitizer) && !__has_feature(thread_sanitizer) && !__has_feature(memory_sanitizer)
#define VANTEQ_GLIBC_MALLOC 1
#endif
#else
#define VANTEQ_GLIBC_MALLOC 1
#endif
#endif

namespace vanteq_core::allocator {
#ifdef VANTEQ_GLIBC_MALLOC
namespace {
// Above glibc's threshold for consolidating (64 KiB), below the pools' block size.
constexpr std::size_t kTrimBlockBytes = std::size_t{256} << 10;
// Set once our thresholds are in force: only then is the one we put back ours.
std::atomic<bool> settings_made{false};
// One thread at a time lowers the threshold and puts it back.
std::mutex threshold_mutex;
}  // namespace
#endif

void keep_picture_blocks_in_pools() noexcept {
#ifdef VANTEQ_GLIBC_MALLOC
  // Setting either fixes both: glibc stops moving its thresholds itself.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kPoolBlockBytes));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptFreeBytes));
  settings_made = true;
#endif
}

void give_back_free_memory() noexcept {
#ifdef VANTEQ_GLIBC_MALLOC
  // Free blocks inside every pool, and the free end of the main one.
  malloc_trim(0);
  // The free end of a thread's own pool shrinks only when a large block is
  // freed into that pool while the free end is above the trim threshold;
  // malloc_trim leaves it (up to kKeptFreeBytes a thread). So one such
  // block is freed here under a threshold of 0, then the setting is put
  // back. Without our settings glibc's own moving threshold stays untouched.
  if (!settings_made) return;
  const std::lock_guard lock(threshold_mutex);
  mallopt(M_TRIM_THRESHOLD, 0);
  void* volatile block = std::malloc(kTrimBlockBytes);
  std::free(block);
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptFreeBytes));
#endif
}

}  // namespace vanteq_core::allocator
