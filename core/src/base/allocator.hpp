// base/allocator.hpp: the C allocator's settings for a process that handles
// pictures one after another. glibc hands out blocks above a moving threshold
// as fresh mappings and gives a thread's free memory back to the system as
// soon as a little has gathered, so the few-megabyte buffers every picture
// needs were faulted in anew for each one: libjpeg's coefficients of a whole
// output picture (a JPEG written with optimised tables holds all of them,
// 8.6 MB at 1200 × 1200), the output picture, the encoded bytes. That was a
// tenth of a batch worker's time on 4-16 MP photographs. The picture-sized
// buffers themselves are kept per thread by base/reuse.hpp.
#pragma once

#include <cstddef>

namespace vanteq_core::allocator {

// Blocks up to this size come from the allocator's pools, not fresh mappings.
inline constexpr std::size_t kPoolBlockBytes = std::size_t{16} << 20;
// A pool gives memory back to the system only when this much is free at its end.
inline constexpr std::size_t kKeptFreeBytes = std::size_t{32} << 20;

// Sets both for the whole process; called once at start-up, before any
// worker thread runs.
void keep_picture_blocks_in_pools() noexcept;

// Gives every pool's free memory back to the system, and the calling
// thread's pool's free end. What the pools keep is
// outside the MemoryBudget, so this runs before a thread waits for a
// reservation (base/memory.hpp), when a batch worker stops, when a job
// thread ends and when a pool thread ends after a quiet spell; not after
// every task, which would fault the same memory in again for the next picture.
void give_back_free_memory() noexcept;

}  // namespace vanteq_core::allocator
