// base/allocator.cpp: glibc's mallopt settings.
#include "base/allocator.hpp"

#include <malloc.h>

namespace vanteq_core::allocator {

void keep_picture_blocks_in_pools() noexcept {
#ifdef __GLIBC__
  // Setting either fixes both: glibc stops moving its thresholds itself.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kPoolBlockBytes));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptFreeBytes));
#endif
}

void give_back_free_memory() noexcept {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace vanteq_core::allocator
