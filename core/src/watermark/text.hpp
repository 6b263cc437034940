// watermark/text.hpp: draws the text of a text watermark into a Layer: the six
// embedded faces (Sarabun, Noto Sans Thai, Noto Sans; Regular and Bold), the
// face chosen for every character by a fixed fallback chain, shaping with
// HarfBuzz, block layout, and anti-aliased filling of all glyph outlines as
// one path (FreeType's rasteriser). Rotation, shadow and opacity are the
// engine's (watermark/watermark.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "watermark/watermark.hpp"
#include "watermark/layer.hpp"

struct hb_font_t;

namespace vanteq_core::wmtext {

using wmcore::Layer;

// Face indices of the embedded fonts; Bold is Regular + 1.
inline constexpr std::size_t kSarabun = 0, kNotoSansThai = 2, kNotoSans = 4;
inline constexpr std::size_t kFaceCount = 6;

// One parsed face, ready for shaping.
struct Face {
  hb_font_t* font = nullptr;  // scaled to font units; immutable, shared by all threads
  std::uint16_t units_per_em = 1000;
  std::int32_t ascender = 0;   // font units, as the face reports them
  std::int32_t descender = 0;  // font units, negative below the baseline
};

// The faces parsed once per process, in index order, or why they could not be.
struct FontSet {
  std::vector<Face> faces;
  std::string error;  // "bundled font #{} could not be parsed"; empty when loaded
  [[nodiscard]] bool ok() const { return error.empty(); }
  FontSet() = default;
  FontSet(const FontSet&) = delete;
  FontSet& operator=(const FontSet&) = delete;
  ~FontSet();
};

// The embedded faces; the first call parses, later calls (any thread) read.
[[nodiscard]] const FontSet& embedded_fonts();

// Face indices tried for a font id, the primary face first; unknown ids use
// the "sarabun" chain; bold shifts every entry to its Bold face.
[[nodiscard]] std::vector<std::size_t> font_chain(std::string_view font, bool bold);

// The face's Unicode character map has an entry for `c`.
[[nodiscard]] bool has_glyph(const Face& face, char32_t c);

// Characters of `text` that no face of the chain can draw, each once, in the
// order of first appearance; white space, control characters, zero-width
// characters, the soft hyphen and the word joiners are never listed.
[[nodiscard]] std::u32string missing_chars(std::string_view text, std::string_view font, bool bold);

// One shaped glyph.
struct Placed {
  std::size_t face = 0;     // index of the face that draws it
  float advance = 0;        // pixels
  float x = 0;              // pixels from the line's start to the glyph origin
  float y = 0;              // pixels, positive = up
  std::uint16_t glyph = 0;  // glyph id in that face
};

struct ShapedLine {
  std::vector<Placed> glyphs;
  float width = 0;  // sum of the advances, pixels
};

// Shapes one line (no line feeds) at `px` pixels per em: marks stay on their
// base character's face, other characters take the first face of the chain
// that has them, characters no face has are dropped without a gap.
[[nodiscard]] ShapedLine shape_line(std::u32string_view line, const std::vector<std::size_t>& chain,
                                    const std::vector<Face>& faces, float px);

// What the engine asks to draw.
struct TextRequest {
  std::string content;     // sanitized text, lines separated by line feeds
  std::string font = "sarabun";
  float line_spacing = 1.2f;  // baseline distance in units of px (0.8..3)
  float px = 16.0f;           // em size in pixels; below 1 counts as 1
  std::array<std::uint8_t, 3> color{255, 255, 255};
  watermark::Align align = watermark::Align::Center;
  bool bold = false;
};

// Canvases above this many pixels are drawn at a smaller size.
inline constexpr double kMaxCanvasPixels = 40'000'000.0;

// The whole canvas: block plus a margin of ceil(0.6 px) around it, glyphs
// opaque in the colour, premultiplied. 1 × 1 transparent when the faces
// failed to load or the block cannot be brought under kMaxCanvasPixels by
// three layouts.
[[nodiscard]] Layer render_raw(const TextRequest& request);
// render_raw() cropped to its drawn pixels plus one transparent pixel on
// every side; 1 × 1 transparent when nothing is drawn.
[[nodiscard]] Layer render(const TextRequest& request);
// Width and height of render_raw()'s first layout, without drawing (0 × 0
// when the faces failed to load).
[[nodiscard]] std::array<double, 2> canvas_size(const TextRequest& request);

// A vector path in canvas pixels, built by Outline and filled once.
struct Path {
  enum class Op : std::uint8_t { Move, Line, Quad, Cubic, Close };
  struct Command {
    Op op;
    std::array<float, 6> pts;  // x, y pairs: 1 (Move, Line), 2 (Quad) or 3 (Cubic); end point last
  };
  std::vector<Command> commands;
  // Index of the first command of every glyph: a glyph's contours are always
  // filled together, so its counters stay holes.
  std::vector<std::size_t> glyph_starts;
  void begin_glyph() { glyph_starts.push_back(commands.size()); }
  [[nodiscard]] bool empty() const { return commands.empty(); }
};

// Receives one glyph's outline in font units (y up) and adds it to `path` in
// canvas pixels (y down): (x, y) → (x0 + x·scale, y0 − y·scale).
class Outline {
 public:
  Outline(Path& path, float x0, float y0, float scale) : path_(path), x0_(x0), y0_(y0), scale_(scale) {}
  void move_to(float x, float y);
  void line_to(float x, float y);
  void quad_to(float cx, float cy, float x, float y);
  void curve_to(float c1x, float c1y, float c2x, float c2y, float x, float y);
  void close();

 private:
  void reopen();  // after a close, a segment starts again at the last move point
  [[nodiscard]] std::array<float, 2> map(float x, float y) const { return {x0_ + x * scale_, y0_ - y * scale_}; }
  Path& path_;
  float x0_, y0_, scale_;
};

// Anti-aliased non-zero fill of `path` into a width × height coverage plane (0..255).
[[nodiscard]] std::vector<std::uint8_t> fill_coverage(const Path& path, std::uint32_t width, std::uint32_t height);

}  // namespace vanteq_core::wmtext
