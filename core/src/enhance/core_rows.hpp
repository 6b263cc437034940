// enhance/core_rows.hpp: internal to the enhance modules. The row kernels behind
// every blur (a scalar reference and an AVX2 variant that sums the taps in the
// same order, so both give the same bits), row-band threading, and the sliding
// row window that lets a blur run band by band without a full-size
// intermediate plane.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "base/pixels.hpp"

namespace vanteq_core::enhcore::rows {

// Channels of the 8-bit layouts the enhance modules take; 0 for every other
// layout, which they leave untouched.
inline std::size_t channels_of(pixels::Layout layout) {
  using pixels::Layout;
  switch (layout) {
    case Layout::L8: return 1;
    case Layout::La8: return 2;
    case Layout::Rgb8: return 3;
    case Layout::Rgba8: return 4;
    default: return 0;
  }
}

struct RowKernels {
  // out[x] = Σ_k kernel[k] · row[clamp(x + k − taps / 2, 0, width − 1)] for
  // x < width. Taps are added in index order starting from 0.
  void (*horizontal)(const float* row, std::size_t width, const float* kernel, std::size_t taps, float* out);
  // For j < count: out[j · width + x] = Σ_k kernel[k] · rows[j + k][x], taps
  // in index order starting from 0 (rows holds count + taps − 1 rows).
  // Several output rows at once let each window row be read from memory
  // once for all of them.
  void (*vertical)(const float* const* rows, std::size_t count, std::size_t width, const float* kernel,
                   std::size_t taps, float* out);
  // bytes[j] = truncate(clamp(bytes[j] + deltas[j] + 0.5, 0, 255)) for j < count.
  void (*add_to_bytes)(std::uint8_t* bytes, const float* deltas, std::size_t count);
  // Richardson–Lucy steps on one row: ratio = (clamp(observed, 0, 1) + 0.001) / (blurred + 0.001),
  // and out = clamp(estimate × clamp(correction, 0.5, 2), 0, 1) (out may be estimate).
  void (*lucy_ratio)(const float* observed, const float* blurred, float* ratio, std::size_t count);
  void (*lucy_update)(const float* estimate, const float* correction, float* out, std::size_t count);
};

// The scalar forms of the Richardson–Lucy row steps, shared by both variants' tails.
inline float lucy_ratio_at(float observed, float blurred) {
  return (std::min(std::max(observed, 0.0f), 1.0f) + 0.001f) / (blurred + 0.001f);
}
inline float lucy_update_at(float estimate, float correction) {
  return std::min(std::max(estimate * std::min(std::max(correction, 0.5f), 2.0f), 0.0f), 1.0f);
}
inline std::uint8_t add_to_byte(std::uint8_t byte, float delta) {
  return static_cast<std::uint8_t>(std::min(std::max(static_cast<float>(byte) + delta + 0.5f, 0.0f), 255.0f));
}

// One output of the horizontal pass near the row's ends, where the taps
// reach past the row and repeat its edge values.
inline float horizontal_at_edge(const float* row, std::size_t width, const float* kernel, std::size_t taps,
                                std::size_t x) {
  const auto half = static_cast<std::ptrdiff_t>(taps / 2);
  const auto last = static_cast<std::ptrdiff_t>(width) - 1;
  float acc = 0.0f;
  for (std::size_t k = 0; k < taps; ++k) {
    const std::ptrdiff_t sx = std::clamp(static_cast<std::ptrdiff_t>(x + k) - half, std::ptrdiff_t{0}, last);
    acc += kernel[k] * row[sx];
  }
  return acc;
}

// The outputs x in [first, end) whose taps all fall inside the row (the
// rest go through horizontal_at_edge); end may be below first for short rows.
struct Interior {
  std::size_t first, end;
};
inline Interior horizontal_interior(std::size_t width, std::size_t taps) {
  const std::size_t half = taps / 2, after = taps - 1 - half;
  return {half, width > after ? width - after : 0};
}

// Spreads one delta per pixel over its colour bytes, ready for add_to_bytes;
// alpha bytes get 0, which leaves them unchanged.
inline void spread_deltas(const float* per_pixel, std::size_t pixels, std::size_t channels, float* per_byte) {
  const std::size_t colours = channels >= 3 ? 3 : 1;
  for (std::size_t x = 0; x < pixels; ++x) {
    float* b = per_byte + x * channels;
    for (std::size_t c = 0; c < colours; ++c) b[c] = per_pixel[x];
    for (std::size_t c = colours; c < channels; ++c) b[c] = 0.0f;
  }
}

[[nodiscard]] const RowKernels& scalar_kernels();
// The AVX2 variant, or null when the processor lacks AVX2.
[[nodiscard]] const RowKernels* avx2_kernels();
// The AVX2 variant without the processor check (enhance/core_avx2.cpp).
[[nodiscard]] const RowKernels& avx2_kernels_unchecked();
// The variant in use: AVX2 when available, unless VANTEQ_SCALAR=1 is set in
// the environment or a test forces the scalar path.
[[nodiscard]] const RowKernels& kernels();
// Test hook: true forces the scalar kernels until called with false.
void force_scalar(bool on);
// True when kernels() is the AVX2 variant, so other AVX2 code may run too.
[[nodiscard]] inline bool vector_enabled() { return &kernels() != &scalar_kernels(); }

// Runs fn(first_row, end_row) over bands covering [0, rows) on up to
// `threads` threads, the calling one included. Bands have at least
// `min_band_rows` rows (except a lone band); fn runs concurrently on
// different bands and must only write rows of its own band.
void for_each_band(std::size_t rows, std::size_t threads, std::size_t min_band_rows,
                   const std::function<void(std::size_t, std::size_t)>& fn);

// A window of rows y − before .. y + after (clamped to the picture) slid
// down the output rows y0, y0 + 1, ... < y_end: make(r, dst) produces window
// row r (row_len floats) once each, in increasing r from clamp(y0 − before),
// and combine(rows, count, out) folds the windows of `count` consecutive
// output rows (count + before + after rows, in order, edge rows repeated)
// into count rows of out. Output rows are combined kBlockRows at a time.
inline constexpr std::size_t kBlockRows = 8;

template <class Make, class Combine>
class RowSlider {
 public:
  RowSlider(std::size_t height, std::size_t before, std::size_t after, std::size_t row_len, std::size_t y0,
            std::size_t y_end, Make make, Combine combine)
      : height_(height), before_(before), after_(after), row_len_(row_len), span_(before + after + kBlockRows),
        y_end_(std::min(y_end, height)), ring_(span_ * row_len), out_(kBlockRows * row_len), window_(span_),
        block_start_(y0), block_end_(y0), next_row_(clamp_row(signed_(y0) - signed_(before))),
        make_(std::move(make)), combine_(std::move(combine)) {}

  // The combined row y; call with y0, y0 + 1, ... < y_end. The result stays
  // valid until the next call.
  const float* next(std::size_t y) {
    if (y >= block_end_) fill_block(y);
    return out_.data() + (y - block_start_) * row_len_;
  }

 private:
  void fill_block(std::size_t y) {
    const std::size_t count = std::min(kBlockRows, y_end_ - y);
    const std::size_t last = clamp_row(signed_(y + count - 1 + after_));
    for (; next_row_ <= last; ++next_row_) make_(next_row_, slot(next_row_));
    const std::size_t rows = count + before_ + after_;
    for (std::size_t k = 0; k < rows; ++k) window_[k] = slot(clamp_row(signed_(y + k) - signed_(before_)));
    combine_(window_.data(), count, out_.data());
    block_start_ = y;
    block_end_ = y + count;
  }
  static std::ptrdiff_t signed_(std::size_t v) { return static_cast<std::ptrdiff_t>(v); }
  std::size_t clamp_row(std::ptrdiff_t r) const {
    return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(r, 0, signed_(height_) - 1));
  }
  // A ring as long as a block's window suffices: the newest row with a
  // given residue is always the one the window needs.
  float* slot(std::size_t r) { return ring_.data() + (r % span_) * row_len_; }

  std::size_t height_, before_, after_, row_len_, span_, y_end_;
  std::vector<float> ring_, out_;
  std::vector<const float*> window_;
  std::size_t block_start_, block_end_, next_row_;
  Make make_;
  Combine combine_;
};

// Runs a RowSlider over output rows [y0, y1), handing each to emit(y, row).
template <class Make, class Combine, class Emit>
void slide_rows(std::size_t height, std::size_t before, std::size_t after, std::size_t row_len,
                std::size_t y0, std::size_t y1, Make&& make, Combine&& combine, Emit&& emit) {
  if (height == 0 || y0 >= y1) return;
  RowSlider slider(height, before, after, row_len, y0, y1, std::ref(make), std::ref(combine));
  for (std::size_t y = y0; y < y1; ++y) emit(y, slider.next(y));
}

// The slider of a separable blur producing rows y0 .. y_end − 1: window rows
// are the horizontal pass of the rows that row_source(r) returns (asked for
// in increasing r), combined by the vertical pass.
template <class RowSource>
auto blur_slider(std::size_t width, std::size_t height, std::span<const float> kernel, std::size_t y0,
                 std::size_t y_end, RowSource row_source) {
  const RowKernels& rk = kernels();
  const std::size_t taps = kernel.size(), half = taps / 2;
  return RowSlider(
      height, half, taps - 1 - half, width, y0, y_end,
      [&rk, kernel, width, taps, row_source](std::size_t r, float* dst) mutable {
        rk.horizontal(row_source(r), width, kernel.data(), taps, dst);
      },
      [&rk, kernel, width, taps](const float* const* window, std::size_t count, float* out) {
        rk.vertical(window, count, width, kernel.data(), taps, out);
      });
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
  for_each_band(height, threads, kMinBandRows, [&](std::size_t y0, std::size_t y1) {
    auto slider =
        blur_slider(width, height, kernel, y0, y1, [plane, width](std::size_t r) { return plane + r * width; });
    for (std::size_t y = y0; y < y1; ++y) emit(y, slider.next(y));
  });
}

}  // namespace vanteq_core::enhcore::rows
