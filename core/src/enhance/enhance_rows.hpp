// enhance/enhance_rows.hpp: internal to enhance/enhance.cpp. The AVX2 form of the tone and
// colour stages (enhance/enhance_avx2.cpp), which gives the scalar code's bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "enhance/enhance.hpp"

namespace vanteq_core::enhance::rows {

// Runs a non-empty stage list on the first count − count % 8 pixels given as
// separate R, G and B bytes, writing sRGB 0..255 floats; returns how many
// pixels it did (the rest are the caller's). Only call with AVX2 present.
std::size_t stages_avx2(const Pipeline& pipeline, const std::uint8_t* r8, const std::uint8_t* g8,
                        const std::uint8_t* b8, std::size_t count, float* out_r, float* out_g, float* out_b);

}  // namespace vanteq_core::enhance::rows
