// geometry/resample_avx512.cpp: the resampler's inner loops compiled for AVX-512 (BW,
// VL and VNNI): the 8-bit vertical pass takes 64 columns per step; the float
// loops are the AVX2 ones. Chosen at run time by geometry/resample.cpp.
#include <immintrin.h>

#include "geometry/resample_kernels.hpp"

namespace vanteq_core::resample::detail {
namespace {
#include "geometry/resample_kernels.inc"
}  // namespace

Kernels avx512_kernels() { return make_kernels("avx512"); }

}  // namespace vanteq_core::resample::detail
