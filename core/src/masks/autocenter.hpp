// masks/autocenter.hpp: finds a cut-out product by its alpha channel and places it
// centred and scaled, with an even margin, on a new canvas of fixed size.
// When switched on it replaces the ordinary resize step (geometry/resize.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/error.hpp"
#include "codec/formats.hpp"
#include "base/pixels.hpp"
#include "geometry/resize.hpp"

namespace vanteq_core::autocenter {

// Canvas background, in this order (the numbering is part of stored options).
enum class Background : std::uint8_t { Transparent = 0, White = 1, Custom = 2 };

struct AutoCenterOptions {
  bool enabled = false;            // use auto-centre instead of resize
  std::uint32_t width = 1200;      // canvas width; 0 = the picture's own
  std::uint32_t height = 1200;     // canvas height; 0 = the picture's own
  float padding_pct = 8.0f;        // margin per side in % of the canvas side; 0..40, non-finite = 8
  bool allow_upscale = false;      // the subject may grow above its own size
  Background background = Background::White;
  std::array<std::uint8_t, 3> color{255, 255, 255};  // RGB of the custom background
  std::uint8_t alpha_threshold = 8;  // alpha at or above which a pixel is subject; used as 1..254
  bool ignore_haze = true;           // measure the dense core, leaving soft shadows out
  bool operator==(const AutoCenterOptions&) const = default;
};

// Canvas sides above this are refused.
inline constexpr std::uint32_t kMaxCanvasSide = 20000;
// Beyond this many runs the exact labelling gives way to the plain opaque box.
inline constexpr std::uint32_t kMaxLabels = 2'000'000;

enum class DetectStatus : std::uint8_t {
  Found = 0,         // box of the kept components (specks left out)
  AllOpaqueBox = 1,  // too many runs to label: box of every pixel at or above the threshold
  Nothing = 2,       // no pixel reaches the threshold
};

struct Detection {
  std::uint32_t x = 0, y = 0, w = 0, h = 0;  // subject box in picture pixels
  std::uint64_t transparent_count = 0;       // pixels below the threshold
  DetectStatus status = DetectStatus::Nothing;
  bool operator==(const Detection&) const = default;
};

// Why the whole picture was centred.
enum class AutoCenterNote : std::uint8_t {
  WholeImage,  // "ac-whole-image": no alpha channel, or nothing below the threshold
  NoObject,    // "ac-no-object": no pixel reaches the threshold
};
[[nodiscard]] std::string_view note_text(AutoCenterNote note);

// Placed size and top-left position of the subject on the canvas.
struct Placement {
  std::uint32_t width = 0, height = 0, x = 0, y = 0;
  bool operator==(const Placement&) const = default;
};

struct Centred {
  Picture picture;                    // 8-bit RGBA canvas
  std::optional<AutoCenterNote> note;
};

// The canvas size that `apply` will produce for a source of src_w × src_h:
// Corrupt "Source has zero size", InvalidOptions "Maximum output size is 20000 px per side".
[[nodiscard]] Result<std::array<std::uint32_t, 2>> canvas_size(std::uint32_t src_w, std::uint32_t src_h,
                                                               const AutoCenterOptions& options);

// Centres `picture` (any layout) on the canvas. Transparent backgrounds stay
// transparent unless `format` is JPEG, which gets white.
[[nodiscard]] Result<Centred> apply(const Picture& picture, const AutoCenterOptions& options,
                                    ImageFormat format);

// Subject box of an 8-bit RGBA picture: 8-connected components of pixels with
// alpha ≥ threshold, found on runs; small specks far below the largest part
// are left out. Linear in the pixel count; large pictures are labelled in
// row bands on several threads.
[[nodiscard]] Detection detect(const Picture& rgba8, std::uint8_t threshold);

// A threshold (≥ t) that leaves semi-transparent haze out: half the median
// alpha of the pixels at or above t.
[[nodiscard]] std::uint8_t core_threshold(const Picture& rgba8, std::uint8_t threshold);

// Size and position of a bw × bh subject on a W × H canvas (all ≥ 1).
[[nodiscard]] Placement placement(std::uint32_t bw, std::uint32_t bh, std::uint32_t canvas_w,
                                  std::uint32_t canvas_h, const AutoCenterOptions& options);

// What the size step produced: the picture, the format to encode it with
// (JPEG becomes PNG for a transparent canvas when the format follows the
// source) and the auto-centre note.
struct Staged {
  Picture picture;
  ImageFormat format = ImageFormat::Jpeg;
  std::optional<AutoCenterNote> note;
};

// The output size of the size step for a source of src_w × src_h: the canvas
// when auto-centre is on, the resize plan's canvas otherwise.
[[nodiscard]] Result<std::array<std::uint32_t, 2>> planned_size(std::uint32_t src_w, std::uint32_t src_h,
                                                                const resize::ResizeOptions& resize_options,
                                                                const AutoCenterOptions& options);

// The pipeline's size step: auto-centre when enabled, the ordinary resize otherwise.
[[nodiscard]] Result<Staged> size_stage(Picture picture, const resize::ResizeOptions& resize_options,
                                        ImageFormat format, const AutoCenterOptions& options,
                                        unsigned threads = 1);

// In place on 8-bit RGBA: c → floor((c·a + 127) / 255) for a < 255.
void premultiply(Picture& rgba8);
// In place on 8-bit RGBA: a = 0 → (0, 0, 0, 0); a < 255: c → min(floor((c·255 + a/2) / a), 255).
void unpremultiply(Picture& rgba8);

}  // namespace vanteq_core::autocenter
