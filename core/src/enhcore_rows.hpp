// enhcore_rows.hpp: internal to the enhance modules. The row kernels behind
// every blur (a scalar reference and an AVX2 variant that sums the taps in the
// same order, so both give the same bits), row-band threading, and the sliding
// row window that lets a blur run band by band without a full-size
// intermediate plane.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <span>
#include <vector>

namespace vanteq_core::enhcore::rows {

struct RowKernels {
  // out[x] = Σ_k kernel[k] · padded[x + k] for x < width; `padded` holds
  // width + taps − 1 values. Taps are added in index order starting from 0.
  void (*horizontal)(const float* padded, std::size_t width, const float* kernel, std::size_t taps,
                     float* out);
  // out[x] = Σ_k kernel[k] · rows[k][x], taps in index order starting from 0.
  void (*vertical)(const float* const* rows, std::size_t width, const float* kernel, std::size_t taps,
                   float* out);
};

[[nodiscard]] const RowKernels& scalar_kernels();
// The AVX2 variant, or null when the processor lacks AVX2.
[[nodiscard]] const RowKernels* avx2_kernels();
// The AVX2 variant without the processor check (enhcore_avx2.cpp).
[[nodiscard]] const RowKernels& avx2_kernels_unchecked();
// The variant in use: AVX2 when available, unless VANTEQ_SCALAR=1 is set in
// the environment or a test forces the scalar path.
[[nodiscard]] const RowKernels& kernels();
// Test hook: true forces the scalar kernels until called with false.
void force_scalar(bool on);

// Runs fn(first_row, end_row) over bands covering [0, rows) on up to
// `threads` threads, the calling one included. Bands have at least
// `min_band_rows` rows (except a lone band); fn runs concurrently on
// different bands and must only write rows of its own band.
void for_each_band(std::size_t rows, std::size_t threads, std::size_t min_band_rows,
                   const std::function<void(std::size_t, std::size_t)>& fn);

// Slides a window of rows y − before .. y + after (clamped to the picture)
// over output rows [y0, y1): make(r, dst) produces window row r (row_len
// floats) once, combine(rows, out) folds the before + after + 1 window rows
// (in order, edge rows repeated) into out, and emit(y, out) consumes it before
// the next row overwrites it.
template <class Make, class Combine, class Emit>
void slide_rows(std::size_t height, std::size_t before, std::size_t after, std::size_t row_len,
                std::size_t y0, std::size_t y1, Make&& make, Combine&& combine, Emit&& emit) {
  if (height == 0 || y0 >= y1) return;
  const std::size_t taps = before + after + 1;
  std::vector<float> ring(taps * row_len);
  std::vector<float> out(row_len);
  std::vector<const float*> window(taps);
  const auto clamp_row = [&](std::ptrdiff_t r) {
    return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(r, 0, static_cast<std::ptrdiff_t>(height) - 1));
  };
  const auto slot = [&](std::size_t r) { return ring.data() + (r % taps) * row_len; };
  // A ring of `taps` rows suffices: the newest row with a given residue is
  // always the one the window needs.
  std::size_t next_row = clamp_row(static_cast<std::ptrdiff_t>(y0) - static_cast<std::ptrdiff_t>(before));
  for (std::size_t y = y0; y < y1; ++y) {
    const std::size_t last = clamp_row(static_cast<std::ptrdiff_t>(y + after));
    for (; next_row <= last; ++next_row) make(next_row, slot(next_row));
    for (std::size_t k = 0; k < taps; ++k) {
      window[k] = slot(clamp_row(static_cast<std::ptrdiff_t>(y + k) - static_cast<std::ptrdiff_t>(before)));
    }
    combine(window.data(), out.data());
    emit(y, static_cast<const float*>(out.data()));
  }
}

// Bands shorter than this waste too much on the rows that neighbouring bands
// both blur.
inline constexpr std::size_t kMinBandRows = 48;

// Separable convolution of a plane, handing each finished row to
// emit(y, row) (called concurrently for different rows when threads > 1).
// Same values, bit for bit, as convolve_separable_reference.
template <class Emit>
void convolve_rows(const float* plane, std::size_t width, std::size_t height, std::span<const float> kernel,
                   std::size_t threads, Emit&& emit) {
  if (width == 0 || height == 0 || kernel.empty()) return;
  const RowKernels& rk = kernels();
  const std::size_t taps = kernel.size();
  const std::size_t half = taps / 2;
  for_each_band(height, threads, kMinBandRows, [&](std::size_t y0, std::size_t y1) {
    std::vector<float> padded(width + taps - 1);
    slide_rows(
        height, half, taps - 1 - half, width, y0, y1,
        [&](std::size_t r, float* dst) {
          const float* src = plane + r * width;
          std::fill_n(padded.begin(), half, src[0]);
          std::copy_n(src, width, padded.begin() + static_cast<std::ptrdiff_t>(half));
          std::fill(padded.begin() + static_cast<std::ptrdiff_t>(half + width), padded.end(), src[width - 1]);
          rk.horizontal(padded.data(), width, kernel.data(), taps, dst);
        },
        [&](const float* const* window, float* out) { rk.vertical(window, width, kernel.data(), taps, out); },
        emit);
  });
}

}  // namespace vanteq_core::enhcore::rows
