// base/pixels.hpp: the decoded picture (ten pixel layouts) and conversions between
// layouts. Resampling lives in geometry/resample.hpp, file formats in codec/codec.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "base/reuse.hpp"

namespace vanteq_core::pixels {

// The ten layouts a decoded picture can have. Samples are interleaved per
// pixel, rows are tightly packed, 16-bit and float samples in native byte order.
enum class Layout : std::uint8_t {
  L8, La8, Rgb8, Rgba8,      // 8-bit grey, grey+alpha, RGB, RGBA
  L16, La16, Rgb16, Rgba16,  // the same with 16-bit samples
  Rgb32F, Rgba32F,           // 32-bit float RGB and RGBA, nominal range 0..1
};

[[nodiscard]] constexpr std::size_t channels(Layout l) {
  switch (l) {
    case Layout::L8: case Layout::L16: return 1;
    case Layout::La8: case Layout::La16: return 2;
    case Layout::Rgb8: case Layout::Rgb16: case Layout::Rgb32F: return 3;
    case Layout::Rgba8: case Layout::Rgba16: case Layout::Rgba32F: return 4;
  }
  return 4;
}
[[nodiscard]] constexpr std::size_t bytes_per_sample(Layout l) {
  switch (l) {
    case Layout::L8: case Layout::La8: case Layout::Rgb8: case Layout::Rgba8: return 1;
    case Layout::L16: case Layout::La16: case Layout::Rgb16: case Layout::Rgba16: return 2;
    case Layout::Rgb32F: case Layout::Rgba32F: return 4;
  }
  return 1;
}
[[nodiscard]] constexpr bool has_alpha(Layout l) {
  return l == Layout::La8 || l == Layout::Rgba8 || l == Layout::La16 || l == Layout::Rgba16 ||
         l == Layout::Rgba32F;
}

// Allocator that leaves new bytes uninitialised: a 200-megapixel buffer is
// about to be overwritten by a decoder or kernel, so zeroing it is wasted time.
// Large buffers come from the thread's kept ones (base/reuse.hpp), so a
// worker does not fault a fresh mapping in for every picture.
template <class T>
struct UninitAllocator : std::allocator<T> {
  static_assert(alignof(T) <= 16);
  template <class U> struct rebind { using other = UninitAllocator<U>; };
  UninitAllocator() = default;
  template <class U> UninitAllocator(const UninitAllocator<U>&) noexcept {}
  [[nodiscard]] T* allocate(std::size_t n) {
    if (n >= reuse::kMinBytes / sizeof(T)) {
      if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
      return static_cast<T*>(reuse::take(n * sizeof(T)));
    }
    return std::allocator<T>::allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n >= reuse::kMinBytes / sizeof(T)) return reuse::give(p, n * sizeof(T));
    std::allocator<T>::deallocate(p, n);
  }
  template <class U, class... Args> void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) == 0) ::new (static_cast<void*>(p)) U;
    else ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using Bytes = std::vector<std::uint8_t, UninitAllocator<std::uint8_t>>;

// A decoded picture standing upright.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Layout layout = Layout::Rgb8;
  Bytes data;                     // width * height * bytes_per_pixel() bytes
  std::vector<std::uint8_t> icc;  // embedded colour profile (kept, never applied); empty if none

  // A picture of the given size whose samples are all zero.
  [[nodiscard]] static Picture zeroed(std::uint32_t w, std::uint32_t h, Layout layout);
  // A picture of the given size whose samples are left uninitialised.
  [[nodiscard]] static Picture uninit(std::uint32_t w, std::uint32_t h, Layout layout);

  [[nodiscard]] std::size_t channels() const { return pixels::channels(layout); }
  [[nodiscard]] std::size_t bytes_per_pixel() const {
    return pixels::channels(layout) * pixels::bytes_per_sample(layout);
  }
  [[nodiscard]] std::size_t row_bytes() const { return std::size_t{width} * bytes_per_pixel(); }
  [[nodiscard]] std::size_t pixel_count() const { return std::size_t{width} * height; }
  [[nodiscard]] bool has_alpha() const { return pixels::has_alpha(layout); }
  [[nodiscard]] bool empty() const { return width == 0 || height == 0; }

  // Typed views of the samples (T = uint8_t, uint16_t or float, matching the layout).
  template <class T> [[nodiscard]] T* samples() { return reinterpret_cast<T*>(data.data()); }
  template <class T> [[nodiscard]] const T* samples() const {
    return reinterpret_cast<const T*>(data.data());
  }
  [[nodiscard]] std::uint8_t* row(std::uint32_t y) { return data.data() + y * row_bytes(); }
  [[nodiscard]] const std::uint8_t* row(std::uint32_t y) const {
    return data.data() + y * row_bytes();
  }
};

// Converts to another layout with the usual rules: grey is copied to R, G and
// B; colour becomes grey by Rec. 709 luma (0.2126, 0.7152, 0.0722) rounded;
// 16-bit to 8-bit is round(v / 257); float is clamped to 0..1 and scaled;
// a missing alpha becomes fully opaque; a dropped alpha is discarded (no
// flattening). The colour profile travels along. Converting to the same
// layout copies.
[[nodiscard]] Picture convert(const Picture& src, Layout to);
// Moves when the layout already matches, converts otherwise.
[[nodiscard]] Picture into_layout(Picture&& src, Layout to);

[[nodiscard]] inline Picture to_rgba8(const Picture& p) { return convert(p, Layout::Rgba8); }
[[nodiscard]] inline Picture to_rgb8(const Picture& p) { return convert(p, Layout::Rgb8); }

}  // namespace vanteq_core::pixels

namespace vanteq_core {
using pixels::Layout;
using pixels::Picture;
}  // namespace vanteq_core
