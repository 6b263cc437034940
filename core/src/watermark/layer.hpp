// watermark/layer.hpp: the pixel operations of the watermark: the premultiplied stamp
// (Layer), its trimming, resampling, rotation and drop shadow, where stamps go
// (place, tile_positions) and the two blends onto a picture. Pure functions of
// their inputs; options live in watermark/watermark.hpp, text drawing in watermark/text.hpp.
//
// Rounding throughout: v divided by 255 rounded is (v + 127) / 255; round(x)
// is to nearest with halves away from zero; a float taken to 8 bits has 0.5
// added, is clamped to 0..255 and truncated.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/pixels.hpp"

namespace vanteq_core::wmcore {

// A watermark stamp: RGBA rows top to bottom, colour premultiplied by alpha
// (a colour byte never exceeds its alpha byte). Immutable once built; the
// engine shares layers between threads. A 1 × 1 transparent layer stands for
// an empty stamp.
struct Layer {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  pixels::Bytes pixels;  // width * height * 4 bytes

  // All-zero layer of the given size.
  [[nodiscard]] static Layer transparent(std::uint32_t width, std::uint32_t height);
  // The 1 × 1 transparent stamp.
  [[nodiscard]] static Layer empty() { return transparent(1, 1); }
  // Premultiplies straight RGBA: each colour becomes c × a / 255 rounded.
  // `rgba` holds width * height * 4 bytes.
  [[nodiscard]] static Layer from_straight(std::uint32_t width, std::uint32_t height,
                                           std::span<const std::uint8_t> rgba);

  // The smallest rectangle holding every pixel with alpha above 0, with
  // `border` transparent pixels on every side; 1 × 1 transparent when nothing is drawn.
  [[nodiscard]] Layer trimmed(std::uint32_t border) const;

  [[nodiscard]] std::uint64_t byte_size() const { return std::uint64_t{width} * height * 4; }
  [[nodiscard]] bool is_blank() const;  // every alpha is 0
  [[nodiscard]] const std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) const {
    return pixels.data() + (std::size_t{y} * width + x) * 4;
  }
};

// How stamps of a tiled watermark repeat: Staggered shifts every odd row right
// by half a step.
enum class TilePattern : std::uint8_t { Grid, Staggered };

// Signed top-left corner of a stamp on the picture; may lie outside it.
struct Pos {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Pos&) const = default;
};

// Taps of a one-dimensional triangle filter from `src_len` to `dst_len` samples.
struct FilterTaps {
  std::vector<std::uint32_t> first;  // first source index of each destination sample
  std::vector<std::uint32_t> count;  // number of taps of each destination sample
  std::vector<std::uint32_t> offset; // where each destination sample's weights start
  std::vector<float> weights;        // normalised weights, concatenated
  std::uint32_t max_count = 0;
};
[[nodiscard]] FilterTaps filter_weights(std::uint32_t src_len, std::uint32_t dst_len);

// Resamples with a separable tent filter on the premultiplied bytes (area
// averaging when shrinking, bilinear when enlarging). Sizes below 1 count as 1;
// the same size copies; an empty source gives a transparent layer.
[[nodiscard]] Layer resize(const Layer& layer, std::uint32_t width, std::uint32_t height);

// The layer itself when it has at most `max_pixels` pixels, else resized
// (keeping its aspect ratio) to fit under that count.
[[nodiscard]] Layer shrink_to(Layer layer, double max_pixels);

// Turns the stamp clockwise (as seen on screen) by `degrees`. Multiples of 90
// move pixels exactly; other angles resample bilinearly onto a canvas that
// holds the whole turned stamp plus one pixel on each side. 0 and non-finite
// angles copy.
[[nodiscard]] Layer rotate(const Layer& layer, float degrees);
// Size of rotate()'s result, without rotating (exact for every angle).
[[nodiscard]] std::array<std::uint64_t, 2> rotated_size(std::uint64_t width, std::uint64_t height,
                                                        float degrees);

// One box-blur pass of radius `radius` over `count` values spaced `stride`
// apart: each becomes the mean of its 2·radius + 1 neighbours, outside counting as 0.
void box_blur_pass(float* values, std::size_t count, std::size_t stride, std::uint32_t radius,
                   std::vector<double>& scratch);

// A black shadow of the stamp's own shape, moved by (dx, dy), blurred by three
// box passes of radius `blur` and faded by `opacity`, with the stamp drawn
// over it. The result grows by e = 3·blur + max(|dx|, |dy|) + 2 on every side.
[[nodiscard]] Layer with_shadow(const Layer& layer, std::int32_t dx, std::int32_t dy,
                                std::uint32_t blur, float opacity);
// Growth of with_shadow() on each side.
[[nodiscard]] std::uint32_t shadow_extent(std::int32_t dx, std::int32_t dy, std::uint32_t blur);

// Top-left position of a single stamp: centred on `custom` (fractions of the
// picture, clamped to 0..1) when given, else at `anchor` (0..8 on a 3 × 3
// grid: column anchor % 3, row anchor / 3) keeping `margin` pixels from the
// edges where there is room. A stamp wider (taller) than the picture is centred.
[[nodiscard]] Pos place(std::uint32_t width, std::uint32_t height, std::uint32_t layer_width,
                        std::uint32_t layer_height, std::uint32_t anchor, std::uint32_t margin,
                        std::optional<std::array<float, 2>> custom);

// Positions of a tiled pattern, row by row, each stamp overlapping the
// picture; the row and column through the picture's centre have index 0. The
// gap between stamps is `spacing_pct` % of the stamp's size (clamped to
// 0..150, 45 when not finite); steps grow so that at most about 40,000
// positions come out.
[[nodiscard]] std::vector<Pos> tile_positions(std::uint32_t width, std::uint32_t height,
                                              std::uint32_t layer_width, std::uint32_t layer_height,
                                              TilePattern pattern, float spacing_pct);

// Blends the stamp at (x, y) onto an 8-bit RGB buffer (width × height × 3),
// clipping at the picture's edges.
void blend_rgb(std::span<std::uint8_t> rgb, std::uint32_t width, std::uint32_t height,
               const Layer& layer, std::int32_t x, std::int32_t y);
// Likewise onto 8-bit RGBA with straight alpha; the result stays straight.
void blend_rgba(std::span<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                const Layer& layer, std::int32_t x, std::int32_t y);

// Multiplies every byte (all four channels, so it stays premultiplied) by
// `opacity` clamped to 0..1, rounding: min(255, trunc(opacity × byte + 0.5)).
// Nothing changes when opacity is 1 or more.
void fade(Layer& layer, float opacity);

}  // namespace vanteq_core::wmcore
