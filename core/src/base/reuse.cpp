// base/reuse.cpp: the per-thread store of large buffers.
#include "base/reuse.hpp"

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
  void* block[2] = {nullptr, nullptr};  // the header's address
  std::size_t size[2] = {0, 0};         // usable bytes

  Kept() = default;
  Kept(const Kept&) = delete;
  Kept& operator=(const Kept&) = delete;
  Kept& operator=(Kept&&) = delete;
  ~Kept() {
    for (void* b : block) std::free(b);
  }
};

thread_local Kept kept;

std::size_t& size_of(void* header) { return *static_cast<std::size_t*>(header); }

}  // namespace

void* take(std::size_t bytes) {
  for (int i = 0; i < 2; ++i) {
    if (kept.block[i] != nullptr && kept.size[i] >= bytes && kept.size[i] / 2 <= bytes) {
      void* header = std::exchange(kept.block[i], nullptr);
      kept.size[i] = 0;
      return static_cast<char*>(header) + kHeader;
    }
  }
  if (bytes > SIZE_MAX - kHeader) throw std::bad_alloc();
  void* header = std::malloc(bytes + kHeader);
  if (header == nullptr) {
    // Kept blocks that did not fit may be what stands in the way.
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
  // Of the kept blocks and this one, keep the largest, and the next largest
  // while both stay within kMaxKeptBytes; free the rest.
  void* blocks[3] = {kept.block[0], kept.block[1], header};
  std::size_t sizes[3] = {kept.size[0], kept.size[1], size_of(header)};
  for (int i = 0; i < 3; ++i) {
    for (int j = i + 1; j < 3; ++j) {
      if (sizes[j] > sizes[i]) {
        std::swap(sizes[i], sizes[j]);
        std::swap(blocks[i], blocks[j]);
      }
    }
  }
  kept.block[0] = kept.block[1] = nullptr;
  kept.size[0] = kept.size[1] = 0;
  int n = 0;
  std::size_t total = 0;
  for (int i = 0; i < 3; ++i) {
    if (blocks[i] == nullptr) continue;
    if (n < 2 && total + sizes[i] <= kMaxKeptBytes) {
      kept.block[n] = blocks[i];
      kept.size[n] = sizes[i];
      total += sizes[i];
      ++n;
    } else {
      std::free(blocks[i]);
    }
  }
}

void release_kept() noexcept {
  for (int i = 0; i < 2; ++i) {
    std::free(std::exchange(kept.block[i], nullptr));
    kept.size[i] = 0;
  }
}

}  // namespace vanteq_core::reuse
