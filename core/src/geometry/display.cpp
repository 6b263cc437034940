// geometry/display.cpp: display encoding of previews.
#include "geometry/display.hpp"

#include <algorithm>
#include <cmath>

#include "codec/codec.hpp"
#include "geometry/resample.hpp"

namespace vanteq_core::thumb {

// Shrinks a picture to fit a square of edge pixels and encodes it for the page. The size is worked
// out first, then the picture is scaled, and the transparency test on the scaled pixels picks PNG
// or JPEG. The scale is the smaller of the two side ratios: 4000 × 1000 at edge 300 gives 0.075,
// so 300 × 75.
std::array<std::uint32_t, 2> display_size(std::uint32_t width, std::uint32_t height, std::uint32_t edge) {
  if (std::max(width, height) <= edge) return {width, height};
  const double s = std::min(static_cast<double>(edge) / width, static_cast<double>(edge) / height);
  // s < 1 here, so the rounded sides fit in 32 bits.
  const auto w = std::max<std::uint32_t>(static_cast<std::uint32_t>(std::round(s * width)), 1);
  // A thin picture could round to nothing: 5000 × 2 at edge 200 gives a height of 0.08, raised to
  // 1.
  const auto h = std::max<std::uint32_t>(static_cast<std::uint32_t>(std::round(s * height)), 1);
  return {w, h};
}

Result<DisplayImage> encode_for_display(const Picture& picture, std::uint32_t edge, std::uint8_t quality,
                                        bool fast) {
  // Declared outside the branch because shown may point to it until encoding ends; an unscaled
  // picture is used in place, without a copy.
  Picture scaled;
  const Picture* shown = &picture;
  if (std::max(picture.width, picture.height) > edge) {
    const auto [w, h] = display_size(picture.width, picture.height, edge);
    scaled = fast ? resample::thumbnail(picture, w, h)
                  : resample::resize_exact(picture, w, h, resample::Filter::CatmullRom);
    shown = &scaled;
  }
  if (codec::has_visible_alpha(*shown)) {
    auto png = codec::encode_png(*shown, codec::PngLevel::Fast);
    if (!png) return std::unexpected(png.error());
    return DisplayImage{std::move(*png), "image/png"};
  }
  auto jpeg = codec::encode_jpeg(*shown, quality, {255, 255, 255});
  if (!jpeg) return std::unexpected(jpeg.error());
  return DisplayImage{std::move(*jpeg), "image/jpeg"};
}

}  // namespace vanteq_core::thumb
