// geometry/crop.hpp: turns the crop options (a frame in fractions of the picture,
// optionally held to a width:height ratio) into a pixel rectangle and cuts it
// out. Size changes live in geometry/resize.hpp.
#pragma once

#include <cstdint>

#include "base/pixels.hpp"

namespace vanteq_core::crop {

// Proportion of the crop frame: free, or held to w:h. A ratio with a zero side counts as free.
struct CropAspect {
  enum class Kind : std::uint8_t { Free, Ratio };
  Kind kind = Kind::Free;
  std::uint32_t w = 0;  // ratio width (Ratio only)
  std::uint32_t h = 0;  // ratio height (Ratio only)

  [[nodiscard]] static CropAspect free() { return {}; }
  [[nodiscard]] static CropAspect ratio(std::uint32_t w, std::uint32_t h) { return {Kind::Ratio, w, h}; }
  bool operator==(const CropAspect&) const = default;
};

// The frame as fractions of the upright picture, origin at the top left.
struct CropRect {
  double x = 0.0;
  double y = 0.0;
  double w = 1.0;
  double h = 1.0;
  bool operator==(const CropRect&) const = default;
};

struct CropOptions {
  bool enabled = false;
  CropAspect aspect;
  CropRect rect;
  bool operator==(const CropOptions&) const = default;
};

// A rectangle in whole pixels, inside its picture and at least 1 × 1
// (unless the picture itself is empty).
struct PixelRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PixelRect&) const = default;
};

// The crop rectangle for a picture of width × height. Never fails: crop off,
// an empty picture or a frame holding a non-finite number give the whole picture.
[[nodiscard]] PixelRect resolve(std::uint32_t width, std::uint32_t height, const CropOptions& options);

// A copy of `rect` of `picture` (clipped to the picture), same layout and profile.
[[nodiscard]] Picture cut(const Picture& picture, PixelRect rect);

// The picture cut to resolve()'s rectangle; the picture itself, untouched,
// when that is the whole picture.
[[nodiscard]] Picture apply(Picture picture, const CropOptions& options);

}  // namespace vanteq_core::crop

namespace vanteq_core {
using crop::CropAspect;
using crop::CropOptions;
using crop::CropRect;
}  // namespace vanteq_core
