// geometry/resample.hpp: the engine's one resampler (separable convolution with
// precomputed weights) and the fast thumbnail reduction, over every pixel
// layout. Alpha layouts are resampled premultiplied, then divided back, so a
// transparent pixel's hidden colour never bleeds into its neighbours. Cutting
// and padding live in geometry/crop.hpp and geometry/resize.hpp.
//
// Conventions: pixel centres sit at (i + 0.5); output pixel i of an axis of
// `out` pixels looks at source position (i + 0.5) * in / out. When shrinking,
// the filter is stretched by the scale so every source pixel contributes.
// Taps falling outside the picture are dropped and the rest renormalised
// (edges are neither mirrored nor extended). Results are clamped to the
// layout's range (0..1 for float layouts) and integer samples rounded to the
// nearest level. Work runs in single-precision floats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "base/pixels.hpp"

namespace vanteq_core::resample {

enum class Filter : std::uint8_t {
  Lanczos3,    // windowed sinc, radius 3: final output pictures
  CatmullRom,  // cubic, radius 2: previews
  Triangle,    // linear, radius 1
  Box,         // area average, radius 1/2: fast thumbnails
};

// Which compiled inner loops to run. Every set gives the same bits; tests
// compare them. A set the processor lacks falls back to the portable one.
enum class KernelSet : std::uint8_t {
  Best,      // the widest the processor has (VANTEQ_SCALAR=1 forces Baseline)
  Baseline,  // portable x86-64
  Avx2,
};

struct Options {
  unsigned threads = 1;  // row bands across this many threads (1 = calling thread only)
  KernelSet kernels = KernelSet::Best;
  // Converted rows kept per thread for the vertical pass, in bytes. A strong
  // reduction of a picture with alpha would need thousands; above this limit
  // each source row is instead added into the few output rows it feeds (same
  // result, more memory traffic).
  std::size_t ring_limit_bytes = std::size_t{32} << 20;
};

// `src` resampled to exactly width × height with `filter`; same layout and
// colour profile out. An empty `src` gives a zeroed picture of that size; a
// zero width or height gives an empty picture.
[[nodiscard]] Picture resize_exact(const Picture& src, std::uint32_t width, std::uint32_t height,
                                   Filter filter, Options options = {});

// Resamples only the window [x0, x0+w) × [y0, y0+h) (in output pixels) of the
// picture that `src` would give at out_full_width × out_full_height, pixel for
// pixel the same as cutting that window from resize_exact's result. Used by
// "fill" so the cut-away part is never computed. The window is clipped to the
// full output size.
[[nodiscard]] Picture resize_window(const Picture& src, std::uint32_t out_full_width,
                                    std::uint32_t out_full_height, std::uint32_t x0, std::uint32_t y0,
                                    std::uint32_t width, std::uint32_t height, Filter filter,
                                    Options options = {});

// Fast reduction for thumbnails: box averaging to the exact size when
// shrinking, triangle when enlarging.
[[nodiscard]] Picture thumbnail(const Picture& src, std::uint32_t width, std::uint32_t height,
                                Options options = {});

// A picture whose rows arrive one at a time from the top (a JPEG being
// decoded), so it never has to be held whole.
struct RowPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Layout layout = Layout::Rgb8;
};
// Writes the next source row (width × channels samples) into `row`; false stops.
using RowSource = std::function<bool(std::uint8_t* row)>;

// resize_window of a picture whose rows come from `next_row`, bit for bit
// the same, on the calling thread, reading rows only as far down as the
// window needs (the caller reads or skips the rest). Taken are 8-bit layouts
// without alpha (Rgb8, L8) whose rows to keep fit options.ring_limit_bytes;
// for others std::nullopt before any row is read. std::nullopt also when
// next_row returned false. No profile is set.
[[nodiscard]] std::optional<Picture> resize_window_rows(const RowPicture& src, const RowSource& next_row,
                                                        std::uint32_t out_full_width, std::uint32_t out_full_height,
                                                        std::uint32_t x0, std::uint32_t y0, std::uint32_t width,
                                                        std::uint32_t height, Filter filter, Options options = {});

// Name of the kernels in use ("avx512", "avx2" or "baseline"), for benchmarks and logs.
[[nodiscard]] const char* active_kernels();

}  // namespace vanteq_core::resample
