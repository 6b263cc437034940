// geometry/resample_avx2.cpp: the resampler's inner loops compiled for AVX2 (eight
// floats per operation); chosen at run time by geometry/resample.cpp.
#include <immintrin.h>

#include "geometry/resample_kernels.hpp"

namespace vanteq_core::resample::detail {
namespace {
#include "geometry/resample_kernels.inc"
}  // namespace

Kernels avx2_kernels() { return make_kernels("avx2"); }

}  // namespace vanteq_core::resample::detail
