// enhcore_avx2.cpp: AVX2 row kernels for the Gaussian blur. Each lane adds the
// taps in the same order as the scalar kernels (multiply, then add; no fused
// multiply-add), so the two give the same bits.
#include <immintrin.h>

#include "enhcore_rows.hpp"

namespace vanteq_core::enhcore::rows {

namespace {

// Convolves rows of floats with a kernel, 32 outputs at a time, then 8, then one by one, so a
// width of 45 runs as 32 + 8 + 5. The three loops share x and each starts where the one before
// stopped, so every output is written exactly once and none past width. Both kernels have this
// shape and differ in where tap k is read: further along the same row, or at the same column of
// another row. They keep no state, and callers reach them through the table at the end.
constexpr std::size_t kLanes = 8;

void horizontal_avx2(const float* padded, std::size_t width, const float* kernel, std::size_t taps, float* out) {
  std::size_t x = 0;
  // The four sums belong to different outputs, so the processor can overlap their additions while
  // each lane still adds its taps one after another.
  for (; x + 4 * kLanes <= width; x += 4 * kLanes) {
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    const float* p = padded + x;
    for (std::size_t k = 0; k < taps; ++k) {
      const __m256 w = _mm256_broadcast_ss(kernel + k);
      a0 = _mm256_add_ps(a0, _mm256_mul_ps(w, _mm256_loadu_ps(p + k)));
      a1 = _mm256_add_ps(a1, _mm256_mul_ps(w, _mm256_loadu_ps(p + k + kLanes)));
      a2 = _mm256_add_ps(a2, _mm256_mul_ps(w, _mm256_loadu_ps(p + k + 2 * kLanes)));
      // The furthest read is p[k + 31]; as x + 32 ≤ width, that is at most padded[width + taps −
      // 2], the last value the caller must supply.
      a3 = _mm256_add_ps(a3, _mm256_mul_ps(w, _mm256_loadu_ps(p + k + 3 * kLanes)));
    }
    _mm256_storeu_ps(out + x, a0);
    _mm256_storeu_ps(out + x + kLanes, a1);
    _mm256_storeu_ps(out + x + 2 * kLanes, a2);
    _mm256_storeu_ps(out + x + 3 * kLanes, a3);
  }
  for (; x + kLanes <= width; x += kLanes) {
    __m256 a = _mm256_setzero_ps();
    for (std::size_t k = 0; k < taps; ++k) {
      a = _mm256_add_ps(a, _mm256_mul_ps(_mm256_broadcast_ss(kernel + k), _mm256_loadu_ps(padded + x + k)));
    }
    _mm256_storeu_ps(out + x, a);
  }
  // Must stay a separate multiply and add: fusing them rounds once instead of twice and could
  // change the bits.
  for (; x < width; ++x) {
    float acc = 0.0f;
    for (std::size_t k = 0; k < taps; ++k) acc += kernel[k] * padded[x + k];
    out[x] = acc;
  }
}

void vertical_avx2(const float* const* window, std::size_t width, const float* kernel, std::size_t taps,
                   float* out) {
  std::size_t x = 0;
  for (; x + 4 * kLanes <= width; x += 4 * kLanes) {
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    for (std::size_t k = 0; k < taps; ++k) {
      const __m256 w = _mm256_broadcast_ss(kernel + k);
      // Rows are reached by pointer, so they need not be adjacent, and near the picture's edge the
      // same row may appear more than once.
      const float* r = window[k] + x;
      a0 = _mm256_add_ps(a0, _mm256_mul_ps(w, _mm256_loadu_ps(r)));
      a1 = _mm256_add_ps(a1, _mm256_mul_ps(w, _mm256_loadu_ps(r + kLanes)));
      a2 = _mm256_add_ps(a2, _mm256_mul_ps(w, _mm256_loadu_ps(r + 2 * kLanes)));
      a3 = _mm256_add_ps(a3, _mm256_mul_ps(w, _mm256_loadu_ps(r + 3 * kLanes)));
    }
    _mm256_storeu_ps(out + x, a0);
    _mm256_storeu_ps(out + x + kLanes, a1);
    _mm256_storeu_ps(out + x + 2 * kLanes, a2);
    _mm256_storeu_ps(out + x + 3 * kLanes, a3);
  }
  for (; x + kLanes <= width; x += kLanes) {
    __m256 a = _mm256_setzero_ps();
    for (std::size_t k = 0; k < taps; ++k) {
      a = _mm256_add_ps(a, _mm256_mul_ps(_mm256_broadcast_ss(kernel + k), _mm256_loadu_ps(window[k] + x)));
    }
    _mm256_storeu_ps(out + x, a);
  }
  for (; x < width; ++x) {
    float acc = 0.0f;
    for (std::size_t k = 0; k < taps; ++k) acc += kernel[k] * window[k][x];
    out[x] = acc;
  }
}

}  // namespace

const RowKernels& avx2_kernels_unchecked() {
  static const RowKernels k{horizontal_avx2, vertical_avx2};
  return k;
}

}  // namespace vanteq_core::enhcore::rows
