// display.hpp: pictures made small for showing in the page (previews,
// thumbnails, the mask editor's proxy). The previews themselves live in
// batch/preview.hpp, the resampler in geometry/resample.hpp, the encoders in
// codec/codec.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/pixels.hpp"

namespace vanteq_core::thumb {

// Encoded bytes for the page with their mime type.
struct DisplayImage {
  std::vector<std::uint8_t> bytes;
  std::string mime;  // "image/jpeg" or "image/png"
};

// The size a width × height picture is shown at for `edge`: unchanged when its
// longer side is at most `edge`, else fitted into edge × edge (sides rounded,
// at least 1).
[[nodiscard]] std::array<std::uint32_t, 2> display_size(std::uint32_t width, std::uint32_t height, std::uint32_t edge);

// Scales `picture` down to fit `edge` (a picture whose longer side is at most
// `edge` keeps its size; sides never fall below 1) with the fast box reduction
// when `fast`, else Catmull-Rom; then PNG (level fast) when the result shows
// transparency, else JPEG at `quality` on white. Encoder errors pass through.
[[nodiscard]] Result<DisplayImage> encode_for_display(const Picture& picture, std::uint32_t edge,
                                                      std::uint8_t quality, bool fast);

}  // namespace vanteq_core::thumb
