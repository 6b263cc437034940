// segment/prep_rows.hpp: the horizontal resampling row kernel of
// resize_rgba_to_rgb (internal). Taps are laid out as a table padded to the
// same count per column with zero weights; adding 0 * pixel to a sum that
// started at +0 changes nothing, so padding keeps the results exact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vanteq_core::ai_bgremove::prep {

struct ColumnTaps {
  std::size_t columns = 0;
  std::size_t taps = 0;              // taps per column after padding
  std::vector<std::size_t> index;    // [column][tap] source pixel index
  std::vector<float> weight;         // [column][tap]
};

// One source row of RGBA bytes to `columns` RGB floats: each channel the sum
// of weight x byte over the column's taps, from 0 in tap order.
using RowKernel = void (*)(const std::uint8_t* rgba, const ColumnTaps& taps, float* rgb);

void resample_row_scalar(const std::uint8_t* rgba, const ColumnTaps& taps, float* rgb);
// Null when the processor lacks AVX2.
[[nodiscard]] RowKernel resample_row_avx2();

}  // namespace vanteq_core::ai_bgremove::prep
