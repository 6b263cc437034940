// base/reuse.cpp: the per-thread store of large buffers.
#include "base/reuse.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace vanteq_core::reuse {
namespace {

// Every block carries its real size in front of what the caller sees, since
// a kept block may be larger than the request it serves.
constexpr std::size_t kHeader = 64;

struct Kept {
  void* block = nullptr;  // the header's address
  std::size_t size = 0;   // usable bytes

  Kept() = default;
  Kept(const Kept&) = delete;
  Kept& operator=(const Kept&) = delete;
  ~Kept() { std::free(block); }
};

thread_local Kept kept;

std::size_t& size_of(void* header) { return *static_cast<std::size_t*>(header); }

// Hands the whole pages of a block beyond its first `used` bytes back to the
// system; they read as zeros (or fault in afresh) when next touched. The
// mapping stays, so no other thread waits on an unmapping.
void drop_pages_after(void* header, std::size_t used, std::size_t size) {
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto base = reinterpret_cast<std::uintptr_t>(header) + kHeader;
  const std::uintptr_t from = (base + used + page - 1) / page * page;
  const std::uintptr_t to = (base + size) / page * page;
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

}  // namespace

void* take(std::size_t bytes) {
  if (kept.block != nullptr && kept.size >= bytes) {
    // Far larger than asked: the block serves, but the memory this picture
    // does not need goes back, so a worker never holds its largest picture
    // beside a small one.
    if (kept.size / 2 > bytes) drop_pages_after(kept.block, bytes, kept.size);
    kept.size = 0;
    return static_cast<char*>(std::exchange(kept.block, nullptr)) + kHeader;
  }
  // A kept block too small for this request is of no further use.
  if (kept.block != nullptr) release_kept();
  if (bytes > SIZE_MAX - kHeader) throw std::bad_alloc();
  void* header = std::malloc(bytes + kHeader);
  if (header == nullptr) {
    release_kept();
    header = std::malloc(bytes + kHeader);
    if (header == nullptr) throw std::bad_alloc();
  }
  size_of(header) = bytes;
  return static_cast<char*>(header) + kHeader;
}

void give(void* block, std::size_t) noexcept {
  if (block == nullptr) return;
  void* header = static_cast<char*>(block) - kHeader;
  const std::size_t size = size_of(header);
  // The larger of the kept block and this one stays.
  if (size > kMaxKeptBytes || (kept.block != nullptr && kept.size >= size)) {
    std::free(header);
    return;
  }
  std::free(kept.block);
  kept.block = header;
  kept.size = size;
}

void release_kept() noexcept {
  std::free(std::exchange(kept.block, nullptr));
  kept.size = 0;
}

std::size_t kept_bytes() noexcept { return kept.block != nullptr ? kept.size : 0; }

}  // namespace vanteq_core::reuse
