// enhance/core_avx2.cpp: AVX2 row kernels for the Gaussian blur. Each lane adds the
// taps in the same order as the scalar kernels (multiply, then add; no fused
// multiply-add), so the two give the same bits.
#include <immintrin.h>

#include <algorithm>

#include "enhance/core_rows.hpp"

namespace vanteq_core::enhcore::rows {

namespace {

// Supplies the AVX2 versions of the five row operations, gathered in one table of function
// pointers by the accessor at the end. Vector loops work in groups of eight floats, with the two
// blur passes taking strips of thirty-two first, and scalar loops finish what is left. The kernels
// keep no state between calls and check neither sizes nor processor support, so the caller must
// supply large enough buffers and know that AVX2 is present.
constexpr std::size_t kLanes = 8;

void horizontal_avx2(const float* row, std::size_t width, const float* kernel, std::size_t taps, float* out) {
  const Interior in = horizontal_interior(width, taps);
  // Short rows have no interior and must leave here. Width 2 with 7 taps gives first 3 and end 0,
  // so the loop up to first further down would write out[2], past the row.
  if (in.end <= in.first) {
    for (std::size_t x = 0; x < width; ++x) out[x] = horizontal_at_edge(row, width, kernel, taps, x);
    return;
  }
  for (std::size_t x = 0; x < in.first; ++x) out[x] = horizontal_at_edge(row, width, kernel, taps, x);
  for (std::size_t x = in.end; x < width; ++x) out[x] = horizontal_at_edge(row, width, kernel, taps, x);
  // Interior: output x reads row[x − first + k].
  const float* padded = row - in.first;
  std::size_t x = in.first;
  // Width 100 with 7 taps has the interior 3 to 96: two passes here cover 3 to 66, three passes of
  // eight cover 67 to 90, and the scalar loop does the last six.
  for (; x + 4 * kLanes <= in.end; x += 4 * kLanes) {
    // The four sums do not depend on each other, so their additions can overlap instead of waiting
    // for the previous tap's result.
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
    const float* p = padded + x;
    for (std::size_t k = 0; k < taps; ++k) {
      const __m256 w = _mm256_broadcast_ss(kernel + k);
      a0 = _mm256_add_ps(a0, _mm256_mul_ps(w, _mm256_loadu_ps(p + k)));
      a1 = _mm256_add_ps(a1, _mm256_mul_ps(w, _mm256_loadu_ps(p + k + kLanes)));
      a2 = _mm256_add_ps(a2, _mm256_mul_ps(w, _mm256_loadu_ps(p + k + 2 * kLanes)));
      a3 = _mm256_add_ps(a3, _mm256_mul_ps(w, _mm256_loadu_ps(p + k + 3 * kLanes)));
    }
    _mm256_storeu_ps(out + x, a0);
    _mm256_storeu_ps(out + x + kLanes, a1);
    _mm256_storeu_ps(out + x + 2 * kLanes, a2);
    _mm256_storeu_ps(out + x + 3 * kLanes, a3);
  }
  for (; x + kLanes <= in.end; x += kLanes) {
    __m256 a = _mm256_setzero_ps();
    for (std::size_t k = 0; k < taps; ++k) {
      a = _mm256_add_ps(a, _mm256_mul_ps(_mm256_broadcast_ss(kernel + k), _mm256_loadu_ps(padded + x + k)));
    }
    _mm256_storeu_ps(out + x, a);
  }
  for (; x < in.end; ++x) {
    float acc = 0.0f;
    for (std::size_t k = 0; k < taps; ++k) acc += kernel[k] * padded[x + k];
    out[x] = acc;
  }
}

// Output rows are done together strip by strip, so a strip of the window
// rows stays in the first-level cache for all of them.
void vertical_avx2(const float* const* window, std::size_t count, std::size_t width, const float* kernel,
                   std::size_t taps, float* out) {
  std::size_t x = 0;
  for (; x + 4 * kLanes <= width; x += 4 * kLanes) {
    for (std::size_t j = 0; j < count; ++j) {
      __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
      for (std::size_t k = 0; k < taps; ++k) {
        const __m256 w = _mm256_broadcast_ss(kernel + k);
        // Output row j starts at window row j, so neighbouring outputs share all but one of their
        // rows. The pointers may repeat, as they do at the picture's top and bottom.
        const float* r = window[j + k] + x;
        a0 = _mm256_add_ps(a0, _mm256_mul_ps(w, _mm256_loadu_ps(r)));
        a1 = _mm256_add_ps(a1, _mm256_mul_ps(w, _mm256_loadu_ps(r + kLanes)));
        a2 = _mm256_add_ps(a2, _mm256_mul_ps(w, _mm256_loadu_ps(r + 2 * kLanes)));
        a3 = _mm256_add_ps(a3, _mm256_mul_ps(w, _mm256_loadu_ps(r + 3 * kLanes)));
      }
      // Output rows are packed width floats apart without padding, so their starts need not be
      // aligned and the stores must be unaligned ones.
      float* o = out + j * width + x;
      _mm256_storeu_ps(o, a0);
      _mm256_storeu_ps(o + kLanes, a1);
      _mm256_storeu_ps(o + 2 * kLanes, a2);
      _mm256_storeu_ps(o + 3 * kLanes, a3);
    }
  }
  for (; x + kLanes <= width; x += kLanes) {
    for (std::size_t j = 0; j < count; ++j) {
      __m256 a = _mm256_setzero_ps();
      for (std::size_t k = 0; k < taps; ++k) {
        a = _mm256_add_ps(a, _mm256_mul_ps(_mm256_broadcast_ss(kernel + k), _mm256_loadu_ps(window[j + k] + x)));
      }
      _mm256_storeu_ps(out + j * width + x, a);
    }
  }
  for (; x < width; ++x) {
    for (std::size_t j = 0; j < count; ++j) {
      float acc = 0.0f;
      for (std::size_t k = 0; k < taps; ++k) acc += kernel[k] * window[j + k][x];
      out[j * width + x] = acc;
    }
  }
}

void add_to_bytes_avx2(std::uint8_t* bytes, const float* deltas, std::size_t count) {
  const __m256 half = _mm256_set1_ps(0.5f), zero = _mm256_setzero_ps(), top = _mm256_set1_ps(255.0f);
  std::size_t j = 0;
  for (; j + kLanes <= count; j += kLanes) {
    // Loads exactly eight bytes; a full 16-byte load would run past the buffer in the last group.
    const __m128i raw = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + j));
    __m256 v = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(raw));
    v = _mm256_add_ps(_mm256_add_ps(v, _mm256_loadu_ps(deltas + j)), half);
    // The clamp has to come before the conversion: a float too large for an int converts to the
    // most negative int, which the packing below would turn into 0 instead of 255.
    v = _mm256_min_ps(_mm256_max_ps(v, zero), top);
    const __m256i ints = _mm256_cvttps_epi32(v);
    // The halves are split first because the 256-bit pack works within each 128-bit half and would
    // leave the pixels out of order.
    const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(ints), _mm256_extracti128_si256(ints, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + j), _mm_packus_epi16(words, words));
  }
  for (; j < count; ++j) bytes[j] = add_to_byte(bytes[j], deltas[j]);
}

// _mm256_max_ps(lo, v) is lo > v ? lo : v, the same as std::max(v, lo);
// _mm256_min_ps(hi, v) matches std::min(v, hi) likewise.
__m256 clamp8(__m256 v, __m256 lo, __m256 hi) { return _mm256_min_ps(hi, _mm256_max_ps(lo, v)); }

void lucy_ratio_avx2(const float* observed, const float* blurred, float* ratio, std::size_t count) {
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), eps = _mm256_set1_ps(0.001f);
  std::size_t j = 0;
  for (; j + kLanes <= count; j += kLanes) {
    const __m256 o = clamp8(_mm256_loadu_ps(observed + j), zero, one);
    // The small constant keeps the division finite where the blur is 0: an observed 0.5 over 0
    // gives 0.501 / 0.001 = 501, and 0 over 0 gives 1, meaning no change.
    _mm256_storeu_ps(ratio + j, _mm256_div_ps(_mm256_add_ps(o, eps), _mm256_add_ps(_mm256_loadu_ps(blurred + j), eps)));
  }
  for (; j < count; ++j) ratio[j] = lucy_ratio_at(observed[j], blurred[j]);
}

void lucy_update_avx2(const float* estimate, const float* correction, float* out, std::size_t count) {
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  const __m256 half = _mm256_set1_ps(0.5f), two = _mm256_set1_ps(2.0f);
  std::size_t j = 0;
  for (; j + kLanes <= count; j += kLanes) {
    const __m256 c = clamp8(_mm256_loadu_ps(correction + j), half, two);
    // The group is loaded before it is stored, so out may be the estimate itself. An estimate of
    // 0.6 with correction 3 becomes 0.6 × 2 = 1.2 and is stored as 1.
    _mm256_storeu_ps(out + j, clamp8(_mm256_mul_ps(_mm256_loadu_ps(estimate + j), c), zero, one));
  }
  for (; j < count; ++j) out[j] = lucy_update_at(estimate[j], correction[j]);
}

}  // namespace

const RowKernels& avx2_kernels_unchecked() {
  // The entries are matched to the struct's fields by position. The last two functions have the
  // same signature, so swapping them would still compile.
  static const RowKernels k{horizontal_avx2, vertical_avx2, add_to_bytes_avx2, lucy_ratio_avx2, lucy_update_avx2};
  return k;
}

}  // namespace vanteq_core::enhcore::rows
