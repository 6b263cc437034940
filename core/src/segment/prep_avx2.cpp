// segment/prep_avx2.cpp: the AVX2 horizontal resampling row kernel. Two
// columns share a register (R, G, B, A of each) and eight columns are summed
// at once; each lane adds its products in tap order, as the scalar kernel does.
#include "segment/prep_rows.hpp"

#include <immintrin.h>

namespace vanteq_core::ai_bgremove::prep {
namespace {

constexpr std::size_t kPairs = 4;  // column pairs in flight

inline __m256 load_pair(const std::uint8_t* rgba, std::size_t a, std::size_t b) {
  std::int32_t pa = 0, pb = 0;
  __builtin_memcpy(&pa, rgba + a * 4, 4);
  __builtin_memcpy(&pb, rgba + b * 4, 4);
  const __m128i bytes = _mm_insert_epi32(_mm_cvtsi32_si128(pa), pb, 1);
  return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes));
}

template <std::size_t P>
void columns_at(const std::uint8_t* rgba, const ColumnTaps& t, std::size_t x0, float* rgb) {
  __m256 acc[P];
  for (std::size_t p = 0; p < P; ++p) acc[p] = _mm256_setzero_ps();
  const std::size_t n = t.taps;
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t p = 0; p < P; ++p) {
      const std::size_t a = (x0 + 2 * p) * n + k, b = a + n;
      const __m256 px = load_pair(rgba, t.index[a], t.index[b]);
      const __m256 w = _mm256_set_m128(_mm_set1_ps(t.weight[b]), _mm_set1_ps(t.weight[a]));
      acc[p] = _mm256_add_ps(acc[p], _mm256_mul_ps(w, px));
    }
  }
  for (std::size_t p = 0; p < P; ++p) {
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, acc[p]);
    float* o = rgb + (x0 + 2 * p) * 3;
    o[0] = lanes[0];
    o[1] = lanes[1];
    o[2] = lanes[2];
    o[3] = lanes[4];
    o[4] = lanes[5];
    o[5] = lanes[6];
  }
}

void resample_row(const std::uint8_t* rgba, const ColumnTaps& t, float* rgb) {
  std::size_t x = 0;
  for (; x + 2 * kPairs <= t.columns; x += 2 * kPairs) columns_at<kPairs>(rgba, t, x, rgb);
  for (; x + 2 <= t.columns; x += 2) columns_at<1>(rgba, t, x, rgb);
  if (x < t.columns) {
    // The last odd column: the scalar sum, identical lane for lane.
    const std::size_t n = t.taps;
    float r = 0, g = 0, b = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const std::uint8_t* p = rgba + t.index[x * n + k] * 4;
      const float w = t.weight[x * n + k];
      r += w * static_cast<float>(p[0]);
      g += w * static_cast<float>(p[1]);
      b += w * static_cast<float>(p[2]);
    }
    rgb[3 * x] = r;
    rgb[3 * x + 1] = g;
    rgb[3 * x + 2] = b;
  }
}

}  // namespace

RowKernel resample_row_avx2() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported ? resample_row : nullptr;
}

}  // namespace vanteq_core::ai_bgremove::prep
