// enhance/enhance_avx2.cpp: the tone-and-colour stages on eight pixels at once. Every
// lane performs the scalar code's operations in the same order (table
// lookups by gather, branches by blends, no fused multiply-add), so the
// results equal enhance/enhance.cpp's run_stages bit for bit.
#include <immintrin.h>

#include "enhance/enhance_rows.hpp"
#include "enhance/core.hpp"

namespace vanteq_core::enhance::rows {

namespace {

// One 256-bit register holds eight floats.
constexpr std::size_t kLanes = 8;

// Eight pixels in planar form, one register per channel.
struct Vec3 {
  __m256 r, g, b;
};

__m256 splat(float v) { return _mm256_set1_ps(v); }

// std::clamp(v, lo, hi): max_ps(lo, v) is lo > v ? lo : v, min_ps(hi, x) is hi < x ? hi : x.
__m256 clamp(__m256 v, __m256 lo, __m256 hi) { return _mm256_min_ps(hi, _mm256_max_ps(lo, v)); }
__m256 clamp01(__m256 v) { return clamp(v, _mm256_setzero_ps(), splat(1.0f)); }

// Red and green are added first, then blue, as in the scalar sum. Another grouping could round
// differently and break the bit-for-bit match.
__m256 luma(const Vec3& c) {
  return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(splat(0.2126f), c.r), _mm256_mul_ps(splat(0.7152f), c.g)),
                       _mm256_mul_ps(splat(0.0722f), c.b));
}

// std::min({r, g, b}) and std::max({r, g, b}); the sign of a zero result may
// differ from the scalar one, which no use of them can tell apart.
__m256 min3(const Vec3& c) { return _mm256_min_ps(_mm256_min_ps(c.r, c.g), c.b); }
__m256 max3(const Vec3& c) { return _mm256_max_ps(_mm256_max_ps(c.r, c.g), c.b); }

// Takes yes where the mask lane's top bit is set. The intrinsic wants the operands the other way
// round, hence the swap.
__m256 select(__m256 mask, __m256 yes, __m256 no) { return _mm256_blendv_ps(no, yes, mask); }

// enhcore::lookup: v forced into 0..1 (NaN to 0), then linear interpolation.
__m256 lookup(const float* table, std::size_t entries, __m256 v) {
  // The ordered comparison is false for NaN, so the mask clears NaN and negative lanes to 0 in one
  // step.
  v = _mm256_and_ps(v, _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GT_OQ));
  v = _mm256_min_ps(splat(1.0f), v);
  const __m256 pos = _mm256_mul_ps(v, splat(static_cast<float>(entries - 1)));
  // Held at entries − 2 so that the second gather, one entry further on, stays inside the table.
  // At v = 1 the fraction becomes 1 and the last entry results.
  const __m256i i = _mm256_min_epi32(_mm256_cvttps_epi32(pos), _mm256_set1_epi32(static_cast<int>(entries - 2)));
  const __m256 lo = _mm256_i32gather_ps(table, i, 4);
  const __m256 hi = _mm256_i32gather_ps(table + 1, i, 4);
  return _mm256_add_ps(lo, _mm256_mul_ps(_mm256_sub_ps(pos, _mm256_cvtepi32_ps(i)), _mm256_sub_ps(hi, lo)));
}

// C = l + (C − l)·k on the lanes of `mask`.
void pull_towards(Vec3& c, __m256 l, __m256 k, __m256 mask) {
  // The new value is computed in each lane and dropped where the mask is off, so an unusable k
  // there does no harm.
  c.r = select(mask, _mm256_add_ps(l, _mm256_mul_ps(_mm256_sub_ps(c.r, l), k)), c.r);
  c.g = select(mask, _mm256_add_ps(l, _mm256_mul_ps(_mm256_sub_ps(c.g, l), k)), c.g);
  c.b = select(mask, _mm256_add_ps(l, _mm256_mul_ps(_mm256_sub_ps(c.b, l), k)), c.b);
}

// The scalar early return becomes a mask: lanes already in range pass through unchanged while
// their neighbours are corrected.
void fit_gamut(Vec3& c) {
  const __m256 zero = _mm256_setzero_ps(), one = splat(1.0f), tiny = splat(1e-9f);
  const __m256 mn = min3(c), mx = max3(c);
  const __m256 below = _mm256_cmp_ps(mn, zero, _CMP_LT_OQ);
  const __m256 need = _mm256_or_ps(below, _mm256_cmp_ps(mx, one, _CMP_GT_OQ));
  // Skips the divisions when none of the eight pixels needs fitting.
  if (_mm256_movemask_ps(need) == 0) return;
  // Taken once, before the first pull, and used for both, as the scalar code does. Measuring it
  // again in between could change the last bits.
  const __m256 l = clamp01(luma(c));
  // k = max(1 + mn / max(l − mn, 1e−9), 0); max(x, 0) written as max_ps(0, x).
  const __m256 k_low =
      _mm256_max_ps(zero, _mm256_add_ps(one, _mm256_div_ps(mn, _mm256_max_ps(tiny, _mm256_sub_ps(l, mn)))));
  pull_towards(c, l, k_low, _mm256_and_ps(need, below));
  // Measured after the first pull, since that changes the channels.
  const __m256 m = max3(c);
  const __m256 k_high = _mm256_max_ps(
      zero, _mm256_sub_ps(one, _mm256_div_ps(_mm256_sub_ps(m, one), _mm256_max_ps(tiny, _mm256_sub_ps(m, l)))));
  pull_towards(c, l, k_high, _mm256_and_ps(need, _mm256_cmp_ps(m, one, _CMP_GT_OQ)));
  // Limited to the lanes that needed fitting, to match the scalar function, which returns before
  // its clamps otherwise.
  c.r = select(need, clamp01(c.r), c.r);
  c.g = select(need, clamp01(c.g), c.g);
  c.b = select(need, clamp01(c.b), c.b);
}

// Reads exactly eight bytes and widens them to 32-bit indices, so the caller needs eight readable
// bytes at the pointer.
__m256 gather_bytes(const float* table, const std::uint8_t* bytes) {
  const __m256i idx = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)));
  return _mm256_i32gather_ps(table, idx, 4);
}

}  // namespace

// Handles whole groups of eight and returns how many pixels are done; the caller must finish the
// rest with run_stages. It executes AVX2 instructions, so it may be called only where they are
// available, which RowStages::run checks through vector_enabled.
std::size_t stages_avx2(const Pipeline& pipeline, const std::uint8_t* r8, const std::uint8_t* g8,
                        const std::uint8_t* b8, std::size_t count, float* out_r, float* out_g, float* out_b) {
  // Leaves the whole row to the scalar path, which hands the bytes back exactly.
  if (pipeline.stages.empty()) return 0;
  const float* srgb8 = enhcore::srgb8_to_linear().data();
  const auto to_srgb = enhcore::linear_to_srgb();
  const auto to_linear = enhcore::srgb_to_linear();
  const __m256 zero = _mm256_setzero_ps(), one = splat(1.0f);
  std::size_t x = 0;
  // Stops before a partial group, so neither the inputs nor the outputs are touched beyond count:
  // 20 pixels give two rounds and a result of 16.
  for (; x + kLanes <= count; x += kLanes) {
    Vec3 c{gather_bytes(srgb8, r8 + x), gather_bytes(srgb8, g8 + x), gather_bytes(srgb8, b8 + x)};
    for (const Stage& st : pipeline.stages) {
      const __m256 gain = splat(st.gain);
      c = {_mm256_mul_ps(c.r, gain), _mm256_mul_ps(c.g, gain), _mm256_mul_ps(c.b, gain)};
      if (!st.tone_table.empty()) {
        const __m256 y = luma(c);
        const __m256 s = lookup(to_srgb.data(), to_srgb.size(), clamp01(y));
        // 2048 and 2047 have to agree with kToneSteps and the table length built in Stage::make.
        const __m256 u = _mm256_mul_ps(splat(2048.0f), s);
        const __m256i i = _mm256_min_epi32(_mm256_cvttps_epi32(u), _mm256_set1_epi32(2047));
        const float* t = st.tone_table.data();
        const __m256 t0 = _mm256_i32gather_ps(t, i, 4), t1 = _mm256_i32gather_ps(t + 1, i, 4);
        const __m256 y2 = _mm256_add_ps(t0, _mm256_mul_ps(_mm256_sub_ps(u, _mm256_cvtepi32_ps(i)), _mm256_sub_ps(t1, t0)));
        // Stands in for the scalar test of y against 1e-9. Lanes at or below it take y2 in all
        // three channels, which also discards the quotient of a division by zero.
        const __m256 lit = _mm256_cmp_ps(y, splat(1e-9f), _CMP_GT_OQ);
        // k = min(y2 / y, 3): min_ps(3, q) is 3 < q ? 3 : q, as std::min(q, 3).
        const __m256 k = _mm256_min_ps(splat(3.0f), _mm256_div_ps(y2, y));
        c.r = select(lit, _mm256_add_ps(y2, _mm256_mul_ps(_mm256_sub_ps(c.r, y), k)), y2);
        c.g = select(lit, _mm256_add_ps(y2, _mm256_mul_ps(_mm256_sub_ps(c.g, y), k)), y2);
        c.b = select(lit, _mm256_add_ps(y2, _mm256_mul_ps(_mm256_sub_ps(c.b, y), k)), y2);
      }
      fit_gamut(c);
      if (st.saturation != 0.0f) {
        Vec3 e{lookup(to_srgb.data(), to_srgb.size(), c.r), lookup(to_srgb.data(), to_srgb.size(), c.g),
               lookup(to_srgb.data(), to_srgb.size(), c.b)};
        const __m256 mx = max3(e), mn = min3(e);
        // A black lane divides 0 by 0 here; the select below replaces the outcome with a damp of
        // 0.
        const __m256 ratio = _mm256_min_ps(one, _mm256_div_ps(_mm256_sub_ps(mx, mn), mx));
        const __m256 damp =
            select(_mm256_cmp_ps(mx, splat(1e-6f), _CMP_GT_OQ), _mm256_mul_ps(splat(0.6f), ratio), zero);
        const __m256 ys = luma(e);
        const __m256 sat = splat(st.saturation);
        // The sign belongs to the stage and not to the pixel, so an ordinary branch serves all
        // eight lanes.
        const __m256 f = st.saturation > 0.0f ? _mm256_add_ps(one, _mm256_mul_ps(sat, _mm256_sub_ps(one, damp)))
                                              : _mm256_add_ps(one, sat);
        e.r = _mm256_add_ps(ys, _mm256_mul_ps(_mm256_sub_ps(e.r, ys), f));
        e.g = _mm256_add_ps(ys, _mm256_mul_ps(_mm256_sub_ps(e.g, ys), f));
        e.b = _mm256_add_ps(ys, _mm256_mul_ps(_mm256_sub_ps(e.b, ys), f));
        // Fits the encoded values before they are decoded, for the same reason as in run_stages:
        // the lookup would clip each channel on its own.
        fit_gamut(e);
        c = {lookup(to_linear.data(), to_linear.size(), e.r), lookup(to_linear.data(), to_linear.size(), e.g),
             lookup(to_linear.data(), to_linear.size(), e.b)};
      }
    }
    const __m256 full = splat(255.0f);
    // Unaligned stores, because the output vectors promise no 32-byte alignment. The values are
    // scaled to 0..255 but not rounded; rounding waits until a sharpening delta may have been
    // added.
    _mm256_storeu_ps(out_r + x, _mm256_mul_ps(full, lookup(to_srgb.data(), to_srgb.size(), clamp01(c.r))));
    _mm256_storeu_ps(out_g + x, _mm256_mul_ps(full, lookup(to_srgb.data(), to_srgb.size(), clamp01(c.g))));
    _mm256_storeu_ps(out_b + x, _mm256_mul_ps(full, lookup(to_srgb.data(), to_srgb.size(), clamp01(c.b))));
  }
  // A multiple of eight, at most seven short of count.
  return x;
}

}  // namespace vanteq_core::enhance::rows
