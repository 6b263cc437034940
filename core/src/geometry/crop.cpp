// geometry/crop.cpp: crop frame → pixel rectangle, and the rectangle cut.
#include "geometry/crop.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace vanteq_core::crop {
namespace {

// Rounds half away from zero; the inputs here are fractions times a side, so
// they lie in 0..side and fit easily.
std::uint32_t round_px(double v) {
  const double r = std::round(v);
  return r <= 0.0 ? 0u : static_cast<std::uint32_t>(std::min(r, 4294967295.0));
}

}  // namespace

PixelRect resolve(std::uint32_t width, std::uint32_t height, const CropOptions& options) {
  const PixelRect whole{0, 0, width, height};
  if (width == 0 || height == 0 || !options.enabled) return whole;

  const CropRect& r = options.rect;
  double x0 = 0.0, y0 = 0.0, x1 = 1.0, y1 = 1.0;
  if (std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h)) {
    x0 = std::clamp(r.x, 0.0, 1.0);
    y0 = std::clamp(r.y, 0.0, 1.0);
    // x + w may overflow to infinity for huge finite values; clamp copes with that.
    x1 = std::clamp(r.x + r.w, 0.0, 1.0);
    y1 = std::clamp(r.y + r.h, 0.0, 1.0);
  }

  const std::uint32_t left = std::min(round_px(x0 * width), width - 1);
  const std::uint32_t top = std::min(round_px(y0 * height), height - 1);
  std::uint32_t right = round_px(x1 * width);
  if (right <= left) right = left + 1;
  right = std::min(right, width);
  std::uint32_t bottom = round_px(y1 * height);
  if (bottom <= top) bottom = top + 1;
  bottom = std::min(bottom, height);
  PixelRect out{left, top, right - left, bottom - top};

  const CropAspect& a = options.aspect;
  if (a.kind != CropAspect::Kind::Ratio || a.w == 0 || a.h == 0) return out;
  const std::uint32_t g = std::gcd(a.w, a.h);
  const std::uint32_t rw = a.w / g, rh = a.h / g;
  const std::uint32_t n = std::min(out.height / rh, out.width / rw);
  std::uint32_t new_w = out.width, new_h = out.height;
  if (n > 0) {
    new_w = rw * n;  // ≤ out.width, so no overflow
    new_h = rh * n;
  } else {
    // Smaller than one step of the ratio: keep the ratio as closely as whole pixels allow.
    const double q = static_cast<double>(a.w) / a.h;
    if (static_cast<double>(out.width) / out.height > q)
      new_w = std::clamp(round_px(q * out.height), 1u, out.width);
    else
      new_h = std::clamp(round_px(out.width / q), 1u, out.height);
  }
  out.x += (out.width - new_w) / 2;
  out.y += (out.height - new_h) / 2;
  out.width = new_w;
  out.height = new_h;
  return out;
}

Picture cut(const Picture& picture, PixelRect rect) {
  const std::uint32_t x = std::min(rect.x, picture.width);
  const std::uint32_t y = std::min(rect.y, picture.height);
  const std::uint32_t w = std::min(rect.width, picture.width - x);
  const std::uint32_t h = std::min(rect.height, picture.height - y);
  Picture out = Picture::uninit(w, h, picture.layout);
  out.icc = picture.icc;
  const std::size_t bpp = picture.bytes_per_pixel();
  for (std::uint32_t row = 0; row < h; ++row)
    std::memcpy(out.row(row), picture.row(y + row) + x * bpp, w * bpp);
  return out;
}

Picture apply(Picture picture, const CropOptions& options) {
  const PixelRect r = resolve(picture.width, picture.height, options);
  if (r == PixelRect{0, 0, picture.width, picture.height}) return picture;
  return cut(picture, r);
}

}  // namespace vanteq_core::crop
