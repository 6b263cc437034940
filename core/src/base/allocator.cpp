// base/allocator.cpp: glibc's mallopt settings and trimming.
#include "base/allocator.hpp"

#include <malloc.h>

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

void keep_picture_blocks_in_pools() noexcept {
#ifdef VANTEQ_GLIBC_MALLOC
  // Setting either fixes both: glibc stops moving its thresholds itself.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kPoolBlockBytes));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptFreeBytes));
#endif
}

void give_back_free_memory() noexcept {
#ifdef VANTEQ_GLIBC_MALLOC
  malloc_trim(0);
#endif
}

}  // namespace vanteq_core::allocator
