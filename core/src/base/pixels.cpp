// base/pixels.cpp: layout conversions. Every conversion goes through one pixel of
// normalised samples so the rules stay in one place; the common 8-bit cases
// have direct loops because they run on whole photographs.
#include "base/pixels.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace vanteq_core::pixels {
namespace {

// One pixel as four samples on the 16-bit scale, plus whether it is grey.
struct Px { std::uint32_t c[4]; };

// Both ends are settled before the multiplication, so infinity never reaches lround. Halves round
// up: 0.5 gives 32767.5 and then 32768.
std::uint32_t from_float(float v) {
  if (!(v > 0.0f)) return 0;  // NaN and negatives
  if (v >= 1.0f) return 65535;
  return static_cast<std::uint32_t>(std::lround(v * 65535.0f));
}

Px load(const Picture& p, std::size_t i) {
  const std::size_t ch = p.channels();
  // Alpha starts fully opaque and stays so unless the layout supplies one.
  Px px{{0, 0, 0, 65535}};
  std::array<std::uint32_t, 4> s{};
  for (std::size_t k = 0; k < ch; ++k) {
    switch (bytes_per_sample(p.layout)) {
      // 257 is 65535 / 255, so 0 and 255 land exactly on the ends of the 16-bit scale; 128 becomes
      // 32896.
      case 1: s[k] = p.data[i * ch + k] * 257u; break;
      case 2: s[k] = p.samples<std::uint16_t>()[i * ch + k]; break;
      default: s[k] = from_float(p.samples<float>()[i * ch + k]); break;
    }
  }
  // With two channels the second sample is alpha, not green.
  if (ch <= 2) {
    px.c[0] = px.c[1] = px.c[2] = s[0];
    if (ch == 2) px.c[3] = s[1];
  } else {
    px.c[0] = s[0]; px.c[1] = s[1]; px.c[2] = s[2];
    if (ch == 4) px.c[3] = s[3];
  }
  return px;
}

// The weights add up to 1, so a pixel with three equal samples keeps its value. That lets store
// use this for grey sources too.
std::uint32_t luma16(const Px& px) {
  const double y = 0.2126 * px.c[0] + 0.7152 * px.c[1] + 0.0722 * px.c[2];
  return static_cast<std::uint32_t>(std::min(65535.0, std::floor(y + 0.5)));
}

void store(Picture& p, std::size_t i, const Px& px) {
  const std::size_t ch = p.channels();
  std::array<std::uint32_t, 4> s{};
  // For a one-channel layout s[1] is filled as well, but the loop below stops at ch and drops it.
  if (ch <= 2) {
    s[0] = luma16(px);
    s[1] = px.c[3];
  } else {
    s[0] = px.c[0]; s[1] = px.c[1]; s[2] = px.c[2]; s[3] = px.c[3];
  }
  for (std::size_t k = 0; k < ch; ++k) {
    switch (bytes_per_sample(p.layout)) {
      // Adding 128, half of 257 rounded down, makes the division round to nearest: 32896 returns
      // to 128, and 65535 gives 255, so the cast never wraps.
      case 1: p.data[i * ch + k] = static_cast<std::uint8_t>((s[k] + 128) / 257); break;
      case 2: p.samples<std::uint16_t>()[i * ch + k] = static_cast<std::uint16_t>(s[k]); break;
      default: p.samples<float>()[i * ch + k] = static_cast<float>(s[k]) / 65535.0f; break;
    }
  }
}

std::uint8_t luma8(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  return static_cast<std::uint8_t>(std::min(255.0, std::floor(y + 0.5)));
}

// Direct 8-bit paths; false when the pair has none.
bool convert_8bit(const Picture& s, Picture& d) {
  // The caller must have sized d for the same width and height; the loops write through raw
  // pointers without checking.
  const std::size_t n = s.pixel_count();
  const std::uint8_t* in = s.data.data();
  std::uint8_t* out = d.data.data();
  using L = Layout;
  if (s.layout == L::Rgb8 && d.layout == L::Rgba8) {
    for (std::size_t i = 0; i < n; ++i) {
      out[4 * i] = in[3 * i]; out[4 * i + 1] = in[3 * i + 1]; out[4 * i + 2] = in[3 * i + 2];
      out[4 * i + 3] = 255;
    }
  } else if (s.layout == L::Rgba8 && d.layout == L::Rgb8) {
    for (std::size_t i = 0; i < n; ++i) {
      out[3 * i] = in[4 * i]; out[3 * i + 1] = in[4 * i + 1]; out[3 * i + 2] = in[4 * i + 2];
    }
  } else if (s.layout == L::L8 && (d.layout == L::Rgb8 || d.layout == L::Rgba8)) {
    const std::size_t dc = d.channels();
    for (std::size_t i = 0; i < n; ++i) {
      out[dc * i] = out[dc * i + 1] = out[dc * i + 2] = in[i];
      if (dc == 4) out[dc * i + 3] = 255;
    }
  } else if (s.layout == L::La8 && (d.layout == L::Rgb8 || d.layout == L::Rgba8)) {
    const std::size_t dc = d.channels();
    for (std::size_t i = 0; i < n; ++i) {
      out[dc * i] = out[dc * i + 1] = out[dc * i + 2] = in[2 * i];
      if (dc == 4) out[dc * i + 3] = in[2 * i + 1];
    }
  } else if ((s.layout == L::Rgb8 || s.layout == L::Rgba8) && d.layout == L::L8) {
    // The step is the source's channel count, so an Rgba8 source has its alpha skipped.
    const std::size_t sc = s.channels();
    for (std::size_t i = 0; i < n; ++i) out[i] = luma8(in[sc * i], in[sc * i + 1], in[sc * i + 2]);
  } else {
    // Nothing has been written to d here. Pairs such as Rgb8 to La8 end up here and take the
    // general loop in convert.
    return false;
  }
  return true;
}

}  // namespace

Picture Picture::zeroed(std::uint32_t w, std::uint32_t h, Layout layout) {
  Picture p = uninit(w, h, layout);
  // An empty picture may have a null data pointer, which memset must not be given even for zero
  // bytes.
  if (!p.data.empty()) std::memset(p.data.data(), 0, p.data.size());
  return p;
}

Picture Picture::uninit(std::uint32_t w, std::uint32_t h, Layout layout) {
  Picture p;
  p.width = w;
  p.height = h;
  p.layout = layout;
  // Widening w first keeps the product out of 32-bit arithmetic, where 65536 × 65536 would wrap to
  // 0. The vector's allocator leaves the new bytes unset, so callers must write every sample.
  p.data.resize(std::size_t{w} * h * pixels::channels(layout) * pixels::bytes_per_sample(layout));
  return p;
}

Picture convert(const Picture& src, Layout to) {
  if (src.layout == to) return src;
  Picture dst = Picture::uninit(src.width, src.height, to);
  dst.icc = src.icc;
  if (convert_8bit(src, dst)) return dst;
  const std::size_t n = src.pixel_count();
  // Float to float also passes through the 16-bit scale, so a sample of 1.5 comes out as 1.0 and
  // finer steps are rounded.
  for (std::size_t i = 0; i < n; ++i) store(dst, i, load(src, i));
  return dst;
}

Picture into_layout(Picture&& src, Layout to) {
  if (src.layout == to) return std::move(src);
  // Here src is only read, so both buffers exist until the caller lets go of the source.
  return convert(src, to);
}

}  // namespace vanteq_core::pixels
