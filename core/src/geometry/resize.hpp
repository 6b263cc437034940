// geometry/resize.hpp: what the size options mean. plan() turns them and a source
// size into canvas and content sizes (fit, fill, pad); apply() carries the
// plan out on a picture. The resampling itself lives in geometry/resample.hpp, the
// final encoding in geometry/encode.hpp.
#pragma once

#include <array>
#include <cstdint>

#include "codec/codec.hpp"
#include "base/error.hpp"
#include "codec/formats.hpp"
#include "base/pixels.hpp"

namespace vanteq_core::resize {

// How a picture meets a box when both sides are given and the aspect is kept.
enum class FitMode : std::uint8_t { Fit, Fill, Pad };

// Output format: the input's own, or one fixed format.
enum class FormatChoice : std::uint8_t { Source, Jpeg, Png, Webp };

// Largest requested side, and largest planned canvas or content side.
inline constexpr std::uint32_t kMaxSidePx = 20000;

struct ResizeOptions {
  std::uint32_t width = 0;   // requested width in pixels; 0 = not given
  std::uint32_t height = 0;  // requested height in pixels; 0 = not given
  bool keep_aspect = true;   // keep the source's proportions
  FitMode mode = FitMode::Fit;
  bool allow_upscale = false;  // allow results larger than the source
  std::array<std::uint8_t, 3> pad_color{255, 255, 255};  // padding, and the JPEG background in pad mode
  bool pad_transparent = false;  // transparent padding when the output format can hold it
  FormatChoice format = FormatChoice::Source;
  std::uint8_t quality = 85;  // JPEG quality (clamped to 1..100 when encoding)
  codec::PngLevel png_level = codec::PngLevel::Balanced;
  bool name_suffix = false;  // append the output size to the file name
  bool operator==(const ResizeOptions&) const = default;
};

enum class PlanMode : std::uint8_t {
  Plain,  // canvas = content
  Fill,   // content covers the canvas and is cut to it, centred
  Pad,    // content sits centred on a larger canvas
};

struct ResizePlan {
  std::uint32_t canvas_width = 0;
  std::uint32_t canvas_height = 0;
  std::uint32_t content_width = 0;   // the size the picture is resampled to
  std::uint32_t content_height = 0;
  PlanMode mode = PlanMode::Plain;
  bool operator==(const ResizePlan&) const = default;
};

// Plans the output for a source of source_width × source_height. Errors:
// "Source has zero size" (Corrupt); "Enter a width, a height, or both" and
// "Maximum output size is 20000 px per side" for a requested side above the
// limit (InvalidOptions); a planned canvas or content side above the limit
// (such as a one-pixel-wide source stretched to 20000 wide without keeping the
// aspect) is refused with TooLarge, naming the planned size. A fill's content
// is never made whole, so there only the canvas is held to the limit. All sizes are
// computed in double precision and saturate instead of wrapping.
[[nodiscard]] Result<ResizePlan> plan(std::uint32_t source_width, std::uint32_t source_height,
                                      const ResizeOptions& options);

// Carries out `p` on `picture`: Lanczos3 to the content size (for fill only
// the visible centre window is computed), then the centre cut (fill) or the
// padding canvas (pad, 8-bit RGBA out; transparent only when
// pad_transparent is on and `output` is not JPEG). `threads` splits the
// resampling into row bands.
// The part of the content apply() resamples, in content pixels: the
// visible centre window for fill, all of it otherwise.
struct ContentWindow {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
};
[[nodiscard]] ContentWindow content_window(const ResizePlan& p);

// What apply() does once the window is resampled: the padding canvas for
// pad; the picture itself otherwise.
[[nodiscard]] Picture finish(Picture resampled, const ResizePlan& p, const ResizeOptions& options,
                             ImageFormat output);

[[nodiscard]] Picture apply(Picture picture, const ResizePlan& p, const ResizeOptions& options,
                            ImageFormat output, unsigned threads = 1);

}  // namespace vanteq_core::resize

namespace vanteq_core {
using resize::FitMode;
using resize::FormatChoice;
using resize::ResizeOptions;
using resize::ResizePlan;
}  // namespace vanteq_core
