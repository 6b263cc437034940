// geometry/resize.cpp: size planning (fit, fill, pad) and carrying a plan out.
#include "geometry/resize.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "geometry/crop.hpp"
#include "geometry/resample.hpp"

namespace vanteq_core::resize {
namespace {

// Rounds half away from zero into 64 bits: negative gives 0, and values past
// the range saturate, so a wild scale can never wrap into a small size.
std::uint64_t round_sat(double v) {
  if (!(v > 0.0)) return 0;  // negatives and NaN
  const double r = std::round(v);
  // The literal rounds to 2^64 as a double, so this also catches 2^64 itself, for which the cast
  // below would be undefined. The next smaller double still fits.
  if (r >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(r);
}

// A planned size before the limit check, wide enough that an oversized side can still be compared
// and named in the error.
struct Size64 {
  std::uint64_t w = 0, h = 0;
};

// Narrows only after comparing in 64 bits. A side of exactly kMaxSidePx passes.
Result<std::pair<std::uint32_t, std::uint32_t>> checked(Size64 s) {
  if (s.w > kMaxSidePx || s.h > kMaxSidePx)
    return fail(ErrorKind::TooLarge,
                fmt::format("The planned output of {}\u00d7{} px is larger than the maximum of {} px per side",
                            s.w, s.h, kMaxSidePx));
  return std::pair{static_cast<std::uint32_t>(s.w), static_cast<std::uint32_t>(s.h)};
}

Result<std::pair<std::uint32_t, std::uint32_t>> checked_u32(Size64 s) {
  if (s.w > UINT32_MAX || s.h > UINT32_MAX)
    return fail(ErrorKind::TooLarge,
                fmt::format("The planned output of {}\u00d7{} px is larger than the maximum of {} px per side",
                            s.w, s.h, kMaxSidePx));
  return std::pair{static_cast<std::uint32_t>(s.w), static_cast<std::uint32_t>(s.h)};
}

// Common last step of each branch of plan(). The canvas is checked first, so its error is the one
// returned when both sizes are too large.
Result<ResizePlan> finish(Size64 canvas, Size64 content, PlanMode mode) {
  auto cv = checked(canvas);
  if (!cv) return std::unexpected(cv.error());
  // A fill's content is never made whole, only its centre window on the
  // canvas, so only the canvas is held to the side limit.
  auto ct = mode == PlanMode::Fill ? checked_u32(content) : checked(content);
  if (!ct) return std::unexpected(ct.error());
  return ResizePlan{cv->first, cv->second, ct->first, ct->second, mode};
}

}  // namespace

Result<ResizePlan> plan(std::uint32_t ws, std::uint32_t hs, const ResizeOptions& o) {
  if (ws == 0 || hs == 0) return fail(ErrorKind::Corrupt, "Source has zero size");
  const std::uint32_t w = o.width, h = o.height;
  if (w == 0 && h == 0) return fail(ErrorKind::InvalidOptions, "Enter a width, a height, or both");
  if (w > kMaxSidePx || h > kMaxSidePx)
    return fail(ErrorKind::InvalidOptions, fmt::format("Maximum output size is {} px per side", kMaxSidePx));

  const double sw = ws, sh = hs;
  if (!o.keep_aspect) {
    // Without the aspect, a side not given comes from the source: 800×600 with only width 500
    // becomes 500×600. allow_upscale is not consulted here.
    const Size64 s{w ? w : ws, h ? h : hs};
    return finish(s, s, PlanMode::Plain);
  }
  if (w == 0 || h == 0) {
    // The given side sets the scale for both: 1200×800 with width 300 has s = 0.25 and becomes
    // 300×200.
    double s = w ? w / sw : h / sh;
    if (s > 1.0 && !o.allow_upscale) s = 1.0;
    // At least one pixel per side: 5000×2 at width 100 has s = 0.02, and its height of 0.04 would
    // otherwise round to 0.
    const Size64 size{std::max<std::uint64_t>(round_sat(sw * s), 1),
                      std::max<std::uint64_t>(round_sat(sh * s), 1)};
    return finish(size, size, PlanMode::Plain);
  }

  if (o.mode == FitMode::Fill) {
    double bw = w, bh = h;
    if (!o.allow_upscale && (ws < w || hs < h)) {
      // The largest box of the requested proportions that the source covers.
      const double r = std::min(sw / w, sh / h);
      // Shrinks the box but keeps its proportions. For an 800×600 source and a 1000×500 box, r =
      // min(0.8, 1.2) = 0.8, so the canvas becomes 800×400 and c below is 1.
      bw = r * w;
      bh = r * h;
    }
    const Size64 canvas{std::max<std::uint64_t>(round_sat(bw), 1), std::max<std::uint64_t>(round_sat(bh), 1)};
    // The larger scale makes the content cover both sides: 1200×800 onto 300×300 takes c = 0.375,
    // giving content of 450×300.
    const double c = std::max(bw / sw, bh / sh);
    // The lower bound of the canvas size keeps rounding from leaving the content a pixel short of
    // what the centre cut needs.
    const Size64 content{std::max(canvas.w, round_sat(c * sw)), std::max(canvas.h, round_sat(c * sh))};
    return finish(canvas, content, PlanMode::Fill);
  }

  // The smaller scale keeps both sides inside the box: 1200×800 into 300×300 takes s = 0.25,
  // giving 300×200.
  double s = std::min(w / sw, h / sh);
  if (!o.allow_upscale) s = std::min(s, 1.0);
  const Size64 content{std::min<std::uint64_t>(std::max<std::uint64_t>(round_sat(sw * s), 1), w),
                       std::min<std::uint64_t>(std::max<std::uint64_t>(round_sat(sh * s), 1), h)};
  // The canvas is the full requested box even when upscaling is off and the content stays small.
  if (o.mode == FitMode::Pad) return finish(Size64{w, h}, content, PlanMode::Pad);
  return finish(content, content, PlanMode::Plain);
}

namespace {

// Places `content` (any layout) centred on a canvas of `p`'s size.
Picture pad(const Picture& content, const ResizePlan& p, const ResizeOptions& o, ImageFormat output) {
  const bool transparent = o.pad_transparent && output != ImageFormat::Jpeg;
  Picture canvas = Picture::uninit(p.canvas_width, p.canvas_height, Layout::Rgba8);
  canvas.icc = content.icc;
  const std::uint8_t fill[4] = {o.pad_color[0], o.pad_color[1], o.pad_color[2],
                                static_cast<std::uint8_t>(transparent ? 0 : 255)};
  // The canvas starts uninitialised, so each pixel gets the padding colour before the content goes
  // on top.
  for (std::size_t i = 0; i < canvas.pixel_count(); ++i) std::memcpy(canvas.data.data() + i * 4, fill, 4);

  // Converts only when needed. Otherwise `src` stays empty and `rgba` refers to `content`
  // directly, without a copy.
  const Picture src = content.layout == Layout::Rgba8 ? Picture{} : pixels::to_rgba8(content);
  const Picture& rgba = content.layout == Layout::Rgba8 ? content : src;
  // With an odd number of spare pixels the extra one goes to the right or bottom: 5 spare columns
  // leave 2 on the left and 3 on the right.
  const std::uint32_t left = canvas.width > rgba.width ? (canvas.width - rgba.width) / 2 : 0;
  const std::uint32_t top = canvas.height > rgba.height ? (canvas.height - rgba.height) / 2 : 0;
  const std::uint32_t w = std::min(rgba.width, canvas.width - left);
  const std::uint32_t h = std::min(rgba.height, canvas.height - top);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* s = rgba.row(y);
    std::uint8_t* d = canvas.row(top + y) + std::size_t{left} * 4;
    if (transparent) {
      // Copied with its own alpha, so transparent parts of the content stay transparent instead of
      // taking the padding colour.
      std::memcpy(d, s, std::size_t{w} * 4);
      continue;
    }
    for (std::uint32_t x = 0; x < w; ++x, s += 4, d += 4) {
      const unsigned a = s[3];
      // `d` still holds the padding colour here, so this lays the pixel over it; 127 rounds to
      // nearest. Sample 200 with alpha 128 over 255 gives (25600 + 32385 + 127) / 255 = 227.
      for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>((s[c] * a + d[c] * (255 - a) + 127) / 255);
      d[3] = 255;
    }
  }
  return canvas;
}

}  // namespace

ContentWindow content_window(const ResizePlan& p) {
  if (p.mode != PlanMode::Fill) return {0, 0, p.content_width, p.content_height};
  // Only the centre window of the content is ever visible.
  const std::uint32_t left = p.content_width > p.canvas_width ? (p.content_width - p.canvas_width) / 2 : 0;
  const std::uint32_t top = p.content_height > p.canvas_height ? (p.content_height - p.canvas_height) / 2 : 0;
  // For content of 450×300 on a 300×300 canvas the window is 300×300 at (75, 0).
  return {left, top, std::min(p.content_width, p.canvas_width), std::min(p.content_height, p.canvas_height)};
}

Picture finish(Picture resampled, const ResizePlan& p, const ResizeOptions& o, ImageFormat output) {
  if (p.mode == PlanMode::Pad) return pad(resampled, p, o, output);
  return resampled;
}

Picture apply(Picture picture, const ResizePlan& p, const ResizeOptions& o, ImageFormat output,
              unsigned threads) {
  const resample::Options ro{.threads = threads};
  const bool at_size = picture.width == p.content_width && picture.height == p.content_height;
  const ContentWindow win = content_window(p);
  if (at_size) {
    if (win.x == 0 && win.y == 0 && win.width == picture.width && win.height == picture.height)
      return finish(std::move(picture), p, o, output);
    // Only a fill gets here, since the other modes' window is the whole content; no padding step
    // is therefore skipped.
    return crop::cut(picture, {win.x, win.y, win.width, win.height});
  }
  return finish(resample::resize_window(picture, p.content_width, p.content_height, win.x, win.y, win.width,
                                        win.height, resample::Filter::Lanczos3, ro),
                p, o, output);
}

}  // namespace vanteq_core::resize
