// base/reuse.hpp: large buffers kept by the thread that freed them, for the
// next picture. glibc serves blocks above 32 MiB with fresh mappings and
// unmaps them on free, so a worker faulted a 50 MP picture's memory in anew
// for every picture (and every unmapping stalled the other workers' page
// faults); a thread now keeps its largest freed buffer (at most
// kMaxKeptBytes) and hands it out again. Used by the pixel buffers'
// allocator (base/pixels.hpp). The kept block is outside the MemoryBudget:
// a thread gives it back before it waits for a reservation
// (base/memory.hpp), and a batch worker carries its last picture's
// reservation until then.
#pragma once

#include <cstddef>

namespace vanteq_core::reuse {

// Requests of at least this many bytes go through the per-thread store.
inline constexpr std::size_t kMinBytes = std::size_t{4} << 20;
// Most bytes a thread keeps: a 50 MP picture's full-size RGB buffer fits.
inline constexpr std::size_t kMaxKeptBytes = std::size_t{192} << 20;

// A block of at least `bytes` (≥ kMinBytes), 16-byte aligned: the kept one
// when it is large enough (when more than twice the size, its pages beyond
// `bytes` first go back to the system), else a new one (a kept block smaller
// than `bytes` is freed first). Throws std::bad_alloc like operator new.
[[nodiscard]] void* take(std::size_t bytes);

// Gives back a block from take() with the same `bytes`; the thread keeps the
// larger of it and its kept block (within kMaxKeptBytes) and frees the
// other. The kept block is freed when the thread ends.
void give(void* block, std::size_t bytes) noexcept;

// Frees the calling thread's kept block.
void release_kept() noexcept;

// Usable bytes of the calling thread's kept block; 0 when it keeps none.
[[nodiscard]] std::size_t kept_bytes() noexcept;

}  // namespace vanteq_core::reuse
