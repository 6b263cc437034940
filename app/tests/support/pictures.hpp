// support/pictures.hpp: small generated pictures written as files, for tests
// of the commands that read pictures.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/pixels.hpp"
#include "codec/codec.hpp"

namespace qd_vanteq_lib::testing {

// A width × height 8-bit RGB picture whose pixel (x, y) is `colour(x, y)`.
inline vanteq_core::Picture rgb_picture(std::uint32_t width, std::uint32_t height,
                                        const std::function<std::array<std::uint8_t, 3>(std::uint32_t, std::uint32_t)>& colour) {
  auto picture = vanteq_core::Picture::zeroed(width, height, vanteq_core::Layout::Rgb8);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto c = colour(x, y);
      std::uint8_t* px = picture.row(y) + std::size_t{x} * 3;
      px[0] = c[0];
      px[1] = c[1];
      px[2] = c[2];
    }
  }
  return picture;
}

// A portrait-like test picture: a light background with a darker upright
// ellipse ("head and shoulders") in the middle; `seed` shifts the colours so
// two pictures of one size differ.
inline vanteq_core::Picture figure_picture(std::uint32_t width, std::uint32_t height, std::uint8_t seed = 0) {
  return rgb_picture(width, height, [&](std::uint32_t x, std::uint32_t y) {
    const double dx = (x + 0.5 - width / 2.0) / (width * 0.3);
    const double dy = (y + 0.5 - height * 0.55) / (height * 0.45);
    const bool inside = dx * dx + dy * dy < 1.0;
    const auto s = static_cast<std::uint8_t>(seed);
    return inside ? std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(150 + s), 110, 90}
                  : std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(40 + s), 170, 60};
  });
}

inline bool write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Writes `picture` as a PNG file; false on failure.
inline bool write_png(const std::string& path, const vanteq_core::Picture& picture) {
  auto png = vanteq_core::codec::encode_png(picture, vanteq_core::codec::PngLevel::Fast);
  return png && write_bytes(path, *png);
}

inline std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace qd_vanteq_lib::testing
