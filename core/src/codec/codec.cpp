// codec/codec.cpp: the decode steps (cheap checks first, then the format's decoder,
// then the orientation), alpha detection, and the layout rules in front of
// each encoder. The library glue lives in codec_jpeg/png/webp.cpp.
#include "codec/codec.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

#include "codec/decode_cost.hpp"
#include "codec/detail.hpp"
#include "codec/rows.hpp"

namespace vanteq_core::codec {
namespace {

// Turns files or byte spans into upright pictures, and pictures into PNG, JPEG or WebP bytes.
// decode and decode_bytes meet in decode_stream, which runs check_stream, calls the decoder of the
// sniffed format and applies the stored orientation; open_rows shares the checks but returns a
// JPEG row decoder. The encoders check the dimensions first, then bring the picture to 8-bit RGB
// or RGBA and pass its profile along if that is RGB. Running out of memory while decoding or
// encoding comes back as TooLarge, not as an exception.
constexpr std::uint32_t kJpegMaxSide = 65500;
constexpr std::uint32_t kWebpMaxSide = 16383;

using Reopen = std::function<platform::IoResult<std::unique_ptr<ReadSeek>>()>;

// The checks every decode runs before the decoder starts: not empty, a
// format we read, and for JPEG an end-of-image marker.
Result<ImageFormat> check_stream(ReadSeek& in, std::uint64_t size, const Reopen& reopen) {
  if (size == 0) return fail(ErrorKind::Corrupt, "File is empty (0 bytes)");
  auto sniffed_or = formats::sniff_stream(in);
  if (!sniffed_or) return std::unexpected(sniffed_or.error());
  const formats::Sniffed& sniffed = *sniffed_or;
  // Two separate refusals: matched is false when the bytes fit no known image type, while accepted
  // is empty when the type is known but not one of the three read here.
  if (!sniffed.matched) return fail(ErrorKind::Unsupported, "Not a recognised image file");
  if (!sniffed.accepted) return fail(ErrorKind::Unsupported, "Unsupported format (JPG, PNG, WebP only)");
  const ImageFormat format = *sniffed.accepted;
  if (format == ImageFormat::Jpeg) {
    // The end-of-image check reads through a stream of its own, so the position of `in`, which the
    // decoder continues from, is not disturbed.
    auto second = reopen();
    if (!second) return std::unexpected(platform::to_engine_error(second.error()));
    if (auto ok = formats::check_jpeg_complete(**second, size); !ok) return std::unexpected(ok.error());
  }
  return format;
}

Result<Decoded> decode_stream(ReadSeek& raw, std::uint64_t size, const Reopen& reopen,
                              const std::atomic<bool>* cancel, std::uint8_t jpeg_eighths, std::uint64_t reserved) {
  platform::BufferedReader in(raw);
  auto checked = check_stream(in, size, reopen);
  if (!checked) return std::unexpected(checked.error());
  const ImageFormat format = *checked;
  // Only JPEG decodes at a reduced scale, so other formats report 8 eighths whatever was asked.
  // The clamp turns 0 into 1 and 12 into 8.
  const std::uint8_t eighths = format == ImageFormat::Jpeg ? std::clamp<std::uint8_t>(jpeg_eighths, 1, 8) : 8;
  try {
    Result<detail::Stored> stored = format == ImageFormat::Jpeg  ? detail::jpeg_decode(in, cancel, eighths, reserved)
                                    : format == ImageFormat::Png ? detail::png_decode(in, cancel, reserved)
                                                                 : detail::webp_decode(in, reserved);
    if (!stored) return std::unexpected(stored.error());
    // A missing orientation counts as 1, which apply_orientation hands back untouched.
    Picture upright = apply_orientation(std::move(stored->picture), stored->orientation.value_or(1));
    return Decoded{std::move(upright), format, eighths};
  } catch (const std::bad_alloc&) {
    return fail(ErrorKind::TooLarge, "Not enough memory to decode the image");
  } catch (const std::length_error&) {
    return fail(ErrorKind::TooLarge, "Not enough memory to decode the image");
  }
}

// Copies pixel (sx, sy) of `src` to pixel (dx, dy) of `dst`, for a fixed size.
template <std::size_t Bpp>
void transform(const Picture& src, Picture& dst, std::uint16_t orientation) {
  // Loops over the destination and looks up the source pixel for each place. With orientation 6
  // and a 4×3 source, the result is 3×4 and its pixel (0, 0) comes from source (0, 2), the bottom
  // left corner. dst must already have the swapped sides.
  const std::uint32_t sw = src.width, sh = src.height;
  const std::uint32_t dw = dst.width, dh = dst.height;
  const std::uint8_t* s = src.data.data();
  std::uint8_t* d = dst.data.data();
  // Tiles keep both the reads and the writes within cache lines.
  constexpr std::uint32_t kTile = 64;
  for (std::uint32_t ty = 0; ty < dh; ty += kTile) {
    for (std::uint32_t tx = 0; tx < dw; tx += kTile) {
      const std::uint32_t ey = std::min(dh, ty + kTile), ex = std::min(dw, tx + kTile);
      for (std::uint32_t y = ty; y < ey; ++y) {
        for (std::uint32_t x = tx; x < ex; ++x) {
          std::uint32_t sx = 0, sy = 0;
          switch (orientation) {
            case 5: sx = y; sy = x; break;                    // transpose
            case 6: sx = y; sy = sh - 1 - x; break;           // 90° clockwise
            case 7: sx = sw - 1 - y; sy = sh - 1 - x; break;  // transverse
            default: sx = sw - 1 - y; sy = x; break;          // 8: 270° clockwise
          }
          std::memcpy(d + (std::size_t{y} * dw + x) * Bpp, s + (std::size_t{sy} * sw + sx) * Bpp, Bpp);
        }
      }
    }
  }
}

void swap_pixels(std::uint8_t* a, std::uint8_t* b, std::size_t bpp) {
  // 16 bytes hold the largest pixel, four 32-bit float samples; a wider layout would need a larger
  // buffer.
  std::uint8_t tmp[16];
  std::memcpy(tmp, a, bpp);
  std::memcpy(a, b, bpp);
  std::memcpy(b, tmp, bpp);
}

// 8-bit alpha of a 16-bit or float sample by the layout conversion's rules.
bool alpha16_below_255(std::uint32_t v) { return (v + 128) / 257 < 255; }
bool alpha_float_below_255(float v) {
  // Written as a negated comparison so that NaN also counts as transparent. Together with the next
  // test it keeps NaN, infinities and huge values away from lround.
  if (!(v > 0.0f)) return true;
  if (v >= 1.0f) return false;
  // The same rounding as for 16 bits decides: 0.998 becomes 65404 and then 254, so it is below;
  // 0.999 ends at 255 and counts as opaque.
  return alpha16_below_255(static_cast<std::uint32_t>(std::lround(v * 65535.0f)));
}

bool icc_is_rgb(const std::vector<std::uint8_t>& icc) {
  // An ICC header is 128 bytes followed by a 4-byte tag count, and its colour space signature sits
  // at offset 16. The length test comes first and keeps the comparison within the buffer.
  return icc.size() >= 132 && std::memcmp(icc.data() + 16, "RGB ", 4) == 0;
}

// The profile to write: outputs are RGB, so only an RGB profile fits them.
std::span<const std::uint8_t> profile_for_output(const Picture& p) {
  if (!icc_is_rgb(p.icc)) return {};
  // The span points into p.icc, so the picture must outlive the encoder call that uses it.
  return p.icc;
}

Result<void> check_encodable(const Picture& p, std::uint32_t max_side, std::string_view format) {
  if (p.empty()) return detail::codec_fail(CodecFailure::Parameter, fmt::format("Cannot encode an empty picture as {}", format));
  // A side exactly at the limit is accepted; a JPEG 65500 pixels wide passes and one of 65501 is
  // refused.
  if (p.width > max_side || p.height > max_side) {
    return detail::codec_fail(CodecFailure::Limits, fmt::format("Image too large for {}: {}\u00d7{} (limit {} pixels a side)",
                                                                format, p.width, p.height, max_side));
  }
  return {};
}

}  // namespace

namespace detail {
Result<void> check_reserved(ImageFormat format, const PixelFacts& facts, std::uint32_t width, std::uint32_t height,
                            std::uint64_t file_bytes, std::uint8_t eighths, std::uint64_t reserved) {
  // Recomputes the decode's peak from the facts passed in and refuses when it exceeds what the
  // caller set aside. A smaller need passes, and a reservation of 0 switches the check off.
  if (reserved != 0 && decode_peak_bytes(format, facts, width, height, file_bytes, eighths) > reserved) {
    return fail(ErrorKind::Io, "The file changed while it was being read");
  }
  return {};
}

Result<void> check_stored_size(std::uint32_t width, std::uint32_t height) {
  // Widened before multiplying, as 70000 × 70000 would wrap around in 32 bits and could slip under
  // the limit.
  if (std::uint64_t{width} * height > kMaxPixels) {
    return fail(ErrorKind::TooLarge, fmt::format("Image too large: {}\u00d7{}", width, height));
  }
  return {};
}
}  // namespace detail

EngineError to_engine_error(const CodecError& err) {
  switch (err.failure) {
    case CodecFailure::Decoding: return {err.message, ErrorKind::Corrupt};
    case CodecFailure::Encoding: return {err.message, ErrorKind::Internal};
    case CodecFailure::Parameter: return {err.message, ErrorKind::InvalidOptions};
    case CodecFailure::Limits: return {err.message, ErrorKind::TooLarge};
    case CodecFailure::Unsupported: return {err.message, ErrorKind::Unsupported};
    case CodecFailure::Io: return platform::to_engine_error(platform::IoError{err.io_kind, 0, err.message});
  }
  return {err.message, ErrorKind::Internal};
}

Result<Decoded> decode(const FileSystem& fs, std::string_view path, const std::atomic<bool>* cancel,
                       std::uint8_t jpeg_eighths, std::uint64_t reserved_bytes) {
  auto file = fs.open_read(path);
  if (!file) return std::unexpected(platform::to_engine_error(file.error()));
  auto size = fs.file_len(path);
  if (!size) return std::unexpected(platform::to_engine_error(size.error()));
  if (*size == 0) return fail(ErrorKind::Corrupt, "File is empty (0 bytes)");
  // The lambda holds fs and path by reference, which is fine because it is called only during
  // decode_stream and is not kept.
  return decode_stream(**file, *size, [&] { return fs.open_read(path); }, cancel, jpeg_eighths, reserved_bytes);
}

Result<std::unique_ptr<RowDecoder>> open_rows(const FileSystem& fs, std::string_view path,
                                              const std::atomic<bool>* cancel, std::uint8_t jpeg_eighths,
                                              std::uint64_t reserved_bytes) {
  auto file = fs.open_read(path);
  if (!file) return std::unexpected(platform::to_engine_error(file.error()));
  auto size = fs.file_len(path);
  if (!size) return std::unexpected(platform::to_engine_error(size.error()));
  try {
    // The row decoder goes on reading after this function returns, so the stream is put on the
    // heap and its ownership moves into the decoder.
    auto stream = std::make_unique<detail::OwnedStream>(std::move(*file));
    auto checked = check_stream(stream->in, *size, [&] { return fs.open_read(path); });
    if (!checked) return std::unexpected(checked.error());
    if (*checked != ImageFormat::Jpeg) return fail(ErrorKind::Unsupported, "Only JPEG files are read row by row");
    return detail::jpeg_rows(std::move(stream), cancel, std::clamp<std::uint8_t>(jpeg_eighths, 1, 8), reserved_bytes);
  } catch (const std::bad_alloc&) {
    return fail(ErrorKind::TooLarge, "Not enough memory to decode the image");
  }
}

Result<Decoded> decode_bytes(std::span<const std::uint8_t> bytes) {
  platform::SpanReader in(bytes);
  // Reopening means a second reader over the same bytes. Decoding from memory cannot be cancelled,
  // runs at full scale and checks no reservation.
  return decode_stream(in, bytes.size(), [&]() -> platform::IoResult<std::unique_ptr<ReadSeek>> {
    return std::make_unique<platform::SpanReader>(bytes);
  }, nullptr, 8, 0);
}

Picture apply_orientation(Picture&& p, std::uint16_t orientation) {
  // Values outside 2 to 8, including 0, leave the picture as it is. 2 to 4 work in place; 5 to 8
  // hold a second picture of the same size while they run.
  if (orientation < 2 || orientation > 8 || p.empty()) return std::move(p);
  const std::size_t bpp = p.bytes_per_pixel();
  const std::uint32_t w = p.width, h = p.height;
  if (orientation == 2) {
    for (std::uint32_t y = 0; y < h; ++y) {
      std::uint8_t* row = p.row(y);
      // Stopping at half the width leaves the middle pixel of an odd row in place; going on would
      // swap the pairs back.
      for (std::uint32_t x = 0; x < w / 2; ++x) swap_pixels(row + x * bpp, row + (w - 1 - x) * bpp, bpp);
    }
    return std::move(p);
  }
  if (orientation == 3) {
    const std::size_t n = p.pixel_count();
    std::uint8_t* d = p.data.data();
    // A half turn is the pixel order reversed: in a 3×2 picture, pixels 0 and 5, 1 and 4, 2 and 3
    // change places.
    for (std::size_t i = 0; i < n / 2; ++i) swap_pixels(d + i * bpp, d + (n - 1 - i) * bpp, bpp);
    return std::move(p);
  }
  if (orientation == 4) {
    const std::size_t rb = p.row_bytes();
    std::vector<std::uint8_t> tmp(rb);
    for (std::uint32_t y = 0; y < h / 2; ++y) {
      std::memcpy(tmp.data(), p.row(y), rb);
      std::memcpy(p.row(y), p.row(h - 1 - y), rb);
      std::memcpy(p.row(h - 1 - y), tmp.data(), rb);
    }
    return std::move(p);
  }
  // 5..8 turn the picture on its side: a new buffer of swapped size.
  Picture out = Picture::uninit(h, w, p.layout);
  out.icc = std::move(p.icc);
  // The pixel size becomes a template argument, so the innermost memcpy has a length known at
  // compile time.
  switch (bpp) {
    case 1: transform<1>(p, out, orientation); break;
    case 2: transform<2>(p, out, orientation); break;
    case 3: transform<3>(p, out, orientation); break;
    case 4: transform<4>(p, out, orientation); break;
    case 6: transform<6>(p, out, orientation); break;
    case 8: transform<8>(p, out, orientation); break;
    case 12: transform<12>(p, out, orientation); break;
    default: transform<16>(p, out, orientation); break;
  }
  return out;
}

bool has_visible_alpha(const Picture& p) {
  // Alpha is the last sample of a pixel. The scan stops at the first one that would be below 255
  // in 8 bits, so a fully opaque picture is read to its end.
  if (!p.has_alpha() || p.empty()) return false;
  const std::size_t ch = p.channels();
  const std::size_t n = p.pixel_count();
  switch (pixels::bytes_per_sample(p.layout)) {
    case 1: {
      const std::uint8_t* s = p.data.data();
      for (std::size_t i = 0; i < n; ++i) if (s[i * ch + ch - 1] < 255) return true;
      return false;
    }
    case 2: {
      const std::uint16_t* s = p.samples<std::uint16_t>();
      for (std::size_t i = 0; i < n; ++i) if (alpha16_below_255(s[i * ch + ch - 1])) return true;
      return false;
    }
    default: {
      const float* s = p.samples<float>();
      for (std::size_t i = 0; i < n; ++i) if (alpha_float_below_255(s[i * ch + ch - 1])) return true;
      return false;
    }
  }
}

Result<std::vector<std::uint8_t>> encode_png(const Picture& picture, PngLevel level) {
  if (auto ok = check_encodable(picture, 0x7FFFFFFF, "PNG"); !ok) return std::unexpected(ok.error());
  try {
    // An alpha channel that is opaque throughout is dropped and the file is written as RGB. Only a
    // picture already in the target layout avoids the converted copy.
    const Layout target = has_visible_alpha(picture) ? Layout::Rgba8 : Layout::Rgb8;
    if (picture.layout == target) return detail::png_encode(picture, level, profile_for_output(picture));
    const Picture converted = pixels::convert(picture, target);
    return detail::png_encode(converted, level, profile_for_output(picture));
  } catch (const std::bad_alloc&) {
    return fail(ErrorKind::TooLarge, "Not enough memory to encode the image");
  }
}

Result<std::vector<std::uint8_t>> encode_jpeg(const Picture& picture, std::uint8_t quality,
                                              std::array<std::uint8_t, 3> background) {
  if (auto ok = check_encodable(picture, kJpegMaxSide, "JPEG"); !ok) return std::unexpected(ok.error());
  const int q = std::clamp<int>(quality, 1, 100);
  try {
    if (picture.layout == Layout::Rgb8) return detail::jpeg_encode(picture, q, profile_for_output(picture));
    // Unlike PNG and WebP, this asks only whether an alpha channel exists; an opaque one goes
    // through the flattening below, which leaves its colours unchanged.
    if (!picture.has_alpha()) {
      const Picture rgb = pixels::to_rgb8(picture);
      return detail::jpeg_encode(rgb, q, profile_for_output(picture));
    }
    // Flatten onto the background: out = ((255 − a)·bg + c·a) / 255, truncated.
    const Picture rgba = pixels::to_rgba8(picture);
    Picture rgb = Picture::uninit(picture.width, picture.height, Layout::Rgb8);
    const std::size_t n = rgba.pixel_count();
    const std::uint8_t* s = rgba.data.data();
    std::uint8_t* d = rgb.data.data();
    for (std::size_t i = 0; i < n; ++i, s += 4, d += 3) {
      const unsigned a = s[3];
      // The two weights add up to 255, so the sum is at most 65025 and the result fits a byte.
      // With a = 128, c = 100 and a background of 255, it is (32385 + 12800) / 255 = 177.
      for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>(((255 - a) * background[c] + s[c] * a) / 255);
    }
    return detail::jpeg_encode(rgb, q, profile_for_output(picture));
  } catch (const std::bad_alloc&) {
    return fail(ErrorKind::TooLarge, "Not enough memory to encode the image");
  }
}

Result<std::vector<std::uint8_t>> encode_webp(const Picture& picture) {
  if (auto ok = check_encodable(picture, kWebpMaxSide, "WebP"); !ok) return std::unexpected(ok.error());
  try {
    // Same layout choice as encode_png: RGBA only when some pixel is really see-through, otherwise
    // RGB.
    const Layout target = has_visible_alpha(picture) ? Layout::Rgba8 : Layout::Rgb8;
    if (picture.layout == target) return detail::webp_encode(picture, profile_for_output(picture));
    const Picture converted = pixels::convert(picture, target);
    return detail::webp_encode(converted, profile_for_output(picture));
  } catch (const std::bad_alloc&) {
    return fail(ErrorKind::TooLarge, "Not enough memory to encode the image");
  }
}

}  // namespace vanteq_core::codec
