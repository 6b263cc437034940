// geometry/resample_kernels.hpp: the inner loops of the resampler, declared once and
// compiled per instruction set from geometry/resample_kernels.inc (geometry/resample.cpp:
// baseline x86-64; geometry/resample_avx2.cpp: AVX2; geometry/resample_avx512.cpp:
// AVX-512). Internal to geometry/resample.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vanteq_core::resample::detail {

// Contributions of source samples to each output position along one axis.
struct Taps {
  const std::int32_t* first = nullptr;  // first source index per output position
  const std::int32_t* count = nullptr;  // number of source indices per output position (≥ 1)
  const float* weights = nullptr;       // `stride` weights per output position, `count` used
  std::int32_t stride = 0;
};

// Row buffers handed to the kernels carry this many spare floats at the end,
// because the vector loops load and store four samples for a 3-sample pixel.
inline constexpr std::size_t kRowPadFloats = 4;

// Fractional bits of the fixed-point weights of the 8-bit vertical pass.
inline constexpr int kWeightBits = 14;

struct Kernels {
  // out[i] = Σ_k weights[k] · rows[k][i] for i < n.
  void (*vertical)(const float* const* rows, const float* weights, int taps, float* out,
                   std::size_t n);
  // The same straight from 8-bit source rows (layouts without alpha), with
  // fixed-point weights of kWeightBits fractional bits.
  void (*vertical_u8)(const std::uint8_t* const* rows, const std::int16_t* weights, int taps, float* out,
                      std::size_t n);
  // out[i] = in[i] clamped to 0..255 and rounded, for i < n.
  void (*store_u8)(const float* in, std::size_t n, std::uint8_t* out);
  // One row of interleaved pixels with 1..4 channels (index = channels − 1):
  // out[x·C + c] = Σ_k w[x][k] · in[(first[x] + k)·C + c].
  void (*horizontal[4])(const float* in, const Taps& taps, std::uint32_t out_width, float* out);
  // The same bits for rows whose samples are all finite (integer sources),
  // where spare vector lanes may be multiplied by zero.
  void (*horizontal_finite[4])(const float* in, const Taps& taps, std::uint32_t out_width, float* out);
  const char* name;
};

[[nodiscard]] Kernels baseline_kernels();
[[nodiscard]] Kernels avx2_kernels();
[[nodiscard]] Kernels avx512_kernels();

}  // namespace vanteq_core::resample::detail
