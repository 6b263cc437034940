// enhance/deblur.hpp: blur reduction for slightly soft photographs. Estimates a
// Gaussian blur from edge widths and restores the luminance by
// Richardson–Lucy deconvolution, limited against ringing. Runs on sRGB-encoded
// values and changes only luminance. The blur itself lives in enhance/core.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "enhance/core.hpp"
#include "base/pixels.hpp"

namespace vanteq_core::deblur {

enum class Direction { Rows, Columns };
enum class Extreme { Minimum, Maximum };

// Deblurs 8-bit pixels in place (`layout` L8, La8, Rgb8 or Rgba8); alpha and
// pixels with alpha 0 keep their bytes. Pictures under 8 × 8, inconsistent
// buffers, zero strength and pictures without a measurable blur are left
// unchanged. Up to `threads` row bands run at once; the result does not
// depend on it.
void apply(std::span<std::uint8_t> pixels, std::size_t width, std::size_t height, Layout layout,
           const enhcore::DeblurParams& params, std::size_t threads = 1);

// The blur sigma (pixels, 0.6..4) measured from a luminance plane of values
// 0..1, or 0 when none can be measured (under 16 × 16, fewer than 25 edges,
// or edges sharper than 0.6).
[[nodiscard]] float analyze(std::span<const float> plane, std::size_t width, std::size_t height);

// Appends one sigma sample per edge found on about 220 evenly spaced rows
// (or columns) of the plane.
void edge_widths(std::span<const float> plane, std::size_t width, std::size_t height, Direction direction,
                 std::vector<float>& samples);

// The Richardson–Lucy iteration count for a sigma (clamped to 0.3..4): the
// nearest integer to 4σ + 6, kept within 8..24.
[[nodiscard]] int iterations(float sigma);

// The plane restored from a Gaussian blur of `sigma` (clamped to 0.3..4),
// values 0..1, no value more than 15 % of its neighbourhood's range outside
// that range.
[[nodiscard]] std::vector<float> restore(std::span<const float> observed, std::size_t width, std::size_t height,
                                         float sigma, std::size_t threads = 1);

// The minimum (or maximum) over the (2r + 1)² square around each value,
// clipped to the plane.
[[nodiscard]] std::vector<float> extreme_filter(std::span<const float> plane, std::size_t width,
                                                std::size_t height, std::size_t radius, Extreme which);

}  // namespace vanteq_core::deblur
