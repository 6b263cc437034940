// resample.hpp: the engine's one resampler (separable convolution with
// precomputed weights) and the fast thumbnail reduction, over every pixel
// layout. Alpha layouts are resampled premultiplied, then divided back.
#pragma once

#include <cstdint>

#include "pixels.hpp"

namespace vanteq_core::resample {

enum class Filter : std::uint8_t { Lanczos3, CatmullRom, Triangle };

struct Options {
  unsigned threads = 1;  // row bands across this many threads (1 = calling thread only)
};

// `src` resampled to exactly width × height (both ≥ 1) with `filter`; same layout out.
[[nodiscard]] Picture resize_exact(const Picture& src, std::uint32_t width, std::uint32_t height,
                                   Filter filter, Options options = {});

// Resamples only the window [x0, x0+w) × [y0, y0+h) (in output pixels) of the
// picture that `src` would give at out_full_width × out_full_height. Used by
// "fill" so the cut-away part is never computed.
[[nodiscard]] Picture resize_window(const Picture& src, std::uint32_t out_full_width,
                                    std::uint32_t out_full_height, std::uint32_t x0, std::uint32_t y0,
                                    std::uint32_t width, std::uint32_t height, Filter filter,
                                    Options options = {});

// Fast reduction for thumbnails (box averaging to the exact size).
[[nodiscard]] Picture thumbnail(const Picture& src, std::uint32_t width, std::uint32_t height);

}  // namespace vanteq_core::resample
