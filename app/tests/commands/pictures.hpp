// pictures.hpp: small picture files for the preview and inspection command
// tests, made with the engine's own encoders, and the decoding of a data URL.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <sodium.h>

#include "base/pixels.hpp"
#include "codec/codec.hpp"
#include "support/harness.hpp"

namespace qd_vanteq_lib::testing {

// A w × h picture with a colour ramp (and a transparent left half when `alpha`).
inline vanteq_core::Picture ramp(std::uint32_t w, std::uint32_t h, bool alpha = false) {
  const auto layout = alpha ? vanteq_core::Layout::Rgba8 : vanteq_core::Layout::Rgb8;
  vanteq_core::Picture p = vanteq_core::Picture::zeroed(w, h, layout);
  const std::size_t channels = alpha ? 4 : 3;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* px = p.data.data() + (static_cast<std::size_t>(y) * w + x) * channels;
      px[0] = static_cast<std::uint8_t>(x * 255 / (w > 1 ? w - 1 : 1));
      px[1] = static_cast<std::uint8_t>(y * 255 / (h > 1 ? h - 1 : 1));
      px[2] = 128;
      if (alpha) px[3] = x < w / 2 ? 0 : 255;
    }
  }
  return p;
}

inline std::vector<std::uint8_t> jpeg_file(std::uint32_t w, std::uint32_t h) {
  return *vanteq_core::codec::encode_jpeg(ramp(w, h), 90, {255, 255, 255});
}

inline std::vector<std::uint8_t> png_file(std::uint32_t w, std::uint32_t h, bool alpha) {
  return *vanteq_core::codec::encode_png(ramp(w, h, alpha), vanteq_core::codec::PngLevel::Fast);
}

inline std::string put(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return path;
}

// The mime type and bytes of "data:{mime};base64,{}"; empty on a malformed URL.
struct DataUrl {
  std::string mime;
  std::vector<std::uint8_t> bytes;
};
inline DataUrl parse_data_url(std::string_view url) {
  const auto comma = url.find(";base64,");
  if (!url.starts_with("data:") || comma == std::string_view::npos) return {};
  const std::string_view b64 = url.substr(comma + 8);
  std::vector<std::uint8_t> bytes(b64.size());
  std::size_t length = 0;
  if (sodium_base642bin(bytes.data(), bytes.size(), b64.data(), b64.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return {};
  }
  bytes.resize(length);
  return {std::string(url.substr(5, comma - 5)), std::move(bytes)};
}

// Width and height of a picture given as a data URL; {0, 0} when it does not decode.
inline std::pair<std::uint32_t, std::uint32_t> data_url_size(std::string_view url) {
  const auto decoded = vanteq_core::codec::decode_bytes(parse_data_url(url).bytes);
  if (!decoded) return {0, 0};
  return {decoded->picture.width, decoded->picture.height};
}

}  // namespace qd_vanteq_lib::testing
