// watermark/watermark.cpp: sanitising, activity and the diagnostic text forms of the
// watermark options. Logo loading, preparing and the page's check are in
// watermark/files.cpp, the engine in watermark/engine.cpp.
#include "watermark/watermark.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/text.hpp"

namespace vanteq_core::watermark {
namespace {

// Counted in code points, not bytes, after control characters are dropped; line feeds count too.
constexpr std::size_t kMaxChars = 500;
constexpr std::size_t kMaxLines = 10;

// Clamps a finite value into lo..hi; a non-finite one becomes `fallback`.
float clamp_or(float v, float lo, float hi, float fallback) {
  // The finiteness test comes first because std::clamp hands NaN back unchanged and would turn
  // infinity into a bound: an infinite size_pct becomes the fallback 5, not 40.
  return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
}

// Works in two passes: the first decodes, normalises line ends and stops at kMaxChars, the second
// encodes again and stops at kMaxLines. next_code_point moves `pos` forward itself, so the loop
// has no step of its own.
std::string sanitize_content(std::string_view in) {
  std::u32string cps;
  for (std::size_t pos = 0; pos < in.size();) {
    char32_t c = text::next_code_point(in, pos);
    if (c == U'\r') {
      c = U'\n';
      // `pos` already stands behind the CR here, so "a\r\nb" gives a, line feed, b instead of two
      // line feeds.
      if (pos < in.size() && in[pos] == '\n') ++pos;  // CR LF → one LF
    }
    if (c != U'\n' && (c < 0x20 || (c >= 0x7F && c <= 0x9F))) continue;
    cps.push_back(c);
    // Checked after the filter, so dropped characters use up nothing: 600 tabs followed by "Hi"
    // still give "Hi".
    if (cps.size() == kMaxChars) break;
  }
  std::string out;
  std::size_t lines = 1;
  for (char32_t c : cps) {
    // Only a line feed raises the count. The tenth one makes it 11 and ends the loop before it is
    // written, so the result holds at most nine line feeds and the cut leaves no empty last line.
    if (c == U'\n' && ++lines > kMaxLines) break;
    text::append_utf8(out, c);
  }
  return out;
}

std::string_view name(WmKind k) { return k == WmKind::Text ? "Text" : "Image"; }
std::string_view name(WmMode m) { return m == WmMode::Single ? "Single" : "Tiled"; }
std::string_view name(TilePattern p) { return p == TilePattern::Grid ? "Grid" : "Staggered"; }
std::string_view name(Align a) {
  switch (a) {
    case Align::Left: return "Left";
    case Align::Center: return "Center";
    case Align::Right: return "Right";
  }
  return "Center";
}
std::string_view name(Anchor a) {
  // Indexed by the enumerator's value, so the order must stay that of Anchor.
  static constexpr std::string_view names[] = {"TopLeft", "Top",        "TopRight", "Left",       "Center",
                                               "Right",   "BottomLeft", "Bottom",   "BottomRight"};
  const auto i = static_cast<std::size_t>(a);
  return i < std::size(names) ? names[i] : "BottomRight";
}

// Shortest text that reads back as the same float, always with a decimal
// point or exponent ("5.0", "0.22", "-30.0").
std::string num(float v) {
  std::string s = fmt::format("{}", v);
  // "inf" and "nan" have neither a point nor an e, so without the finiteness test they would
  // become "inf.0" and "nan.0"; 1e20 keeps its exponent form.
  if (std::isfinite(v) && s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

// A string in double quotes with quotes and backslashes escaped, so the end of
// the string is never ambiguous.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      // Without this, a backslash in the text followed by the closing quote would look like an
      // escaped quote.
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  out += '"';
  return out;
}

std::string_view boolean(bool b) { return b ? "true" : "false"; }

}  // namespace

// Starts from a full copy, so fields not named below, such as colour, anchor, shadow and the logo
// path, pass through unchanged. The fallbacks repeat the default member values in the header and
// have to change together with them.
WatermarkOptions WatermarkOptions::sanitized() const {
  WatermarkOptions o = *this;
  o.text.content = sanitize_content(text.content);
  if (o.text.font != "sarabun" && o.text.font != "noto-sans-thai" && o.text.font != "noto-sans") o.text.font = "sarabun";
  o.text.size_pct = clamp_or(text.size_pct, 1, 40, 5);
  o.text.opacity = clamp_or(text.opacity, 0, 1, 0.8f);
  o.text.rotation = clamp_or(text.rotation, -180, 180, 0);
  o.text.line_spacing = clamp_or(text.line_spacing, 0.8f, 3, 1.2f);
  o.image.width_pct = clamp_or(image.width_pct, 1, 100, 20);
  o.image.opacity = clamp_or(image.opacity, 0, 1, 0.8f);
  o.image.rotation = clamp_or(image.rotation, -180, 180, 0);
  o.tile.spacing_pct = clamp_or(tile.spacing_pct, 0, 150, 45);
  o.tile.opacity = clamp_or(tile.opacity, 0, 1, 0.22f);
  o.tile.rotation = clamp_or(tile.rotation, -180, 180, -30);
  o.place.margin_pct = clamp_or(place.margin_pct, 0, 20, 3);
  if (place.custom) {
    const auto [cx, cy] = *place.custom;
    // One bad coordinate discards the whole point, and the anchor decides the position again.
    // Finite ones are clamped one by one: (1.4, -0.2) becomes (1, 0).
    if (std::isfinite(cx) && std::isfinite(cy)) o.place.custom = std::array<float, 2>{std::clamp(cx, 0.0f, 1.0f), std::clamp(cy, 0.0f, 1.0f)};
    else o.place.custom.reset();
  }
  return o;
}

bool WatermarkOptions::is_active() const {
  if (!enabled) return false;
  const WatermarkOptions s = sanitized();
  // Judged after sanitising, so text made only of control characters and spaces counts as blank.
  // For a logo only the path is looked at, not the file.
  const bool has_source = s.kind == WmKind::Text ? !text::trim_white_space(s.text.content).empty()
                                                 : !text::trim_white_space(s.image.path).empty();
  // The tile's opacity replaces that of the source, so tiled text with its own opacity 0 and tile
  // opacity 0.22 is still active.
  const float opacity = s.mode == WmMode::Tiled ? s.tile.opacity
                        : s.kind == WmKind::Text ? s.text.opacity
                                                 : s.image.opacity;
  return has_source && opacity > 0.0f;
}

std::string text_form(const Fingerprint& f) {
  return fmt::format("Fingerprint {{ size: {}, mtime: {} }}", f.size, f.mtime);
}

std::string text_form(const TextSpec& t) {
  return fmt::format(
      "TextSpec {{ content: {}, font: {}, bold: {}, size_pct: {}, color: [{}, {}, {}], opacity: {}, rotation: {}, "
      "align: {}, line_spacing: {}, shadow: {} }}",
      quoted(t.content), quoted(t.font), boolean(t.bold), num(t.size_pct), t.color[0], t.color[1], t.color[2],
      num(t.opacity), num(t.rotation), name(t.align), num(t.line_spacing), boolean(t.shadow));
}

std::string text_form(const ImageSpec& i) {
  return fmt::format("ImageSpec {{ path: {}, fingerprint: {}, width_pct: {}, opacity: {}, rotation: {} }}", quoted(i.path),
                     i.fingerprint ? "Some(" + text_form(*i.fingerprint) + ")" : std::string("None"), num(i.width_pct),
                     num(i.opacity), num(i.rotation));
}

std::string text_form(const Placement& p) {
  return fmt::format("Placement {{ anchor: {}, margin_pct: {}, custom: {} }}", name(p.anchor), num(p.margin_pct),
                     p.custom ? fmt::format("Some([{}, {}])", num((*p.custom)[0]), num((*p.custom)[1]))
                              : std::string("None"));
}

std::string text_form(const TileSpec& t) {
  return fmt::format("TileSpec {{ pattern: {}, spacing_pct: {}, opacity: {}, rotation: {} }}", name(t.pattern),
                     num(t.spacing_pct), num(t.opacity), num(t.rotation));
}

// Builds the outer record from the forms of its parts. It prints the values as they stand, without
// sanitising, and the doubled braces in the format strings come out as single ones.
std::string text_form(const WatermarkOptions& o) {
  return fmt::format("WatermarkOptions {{ enabled: {}, kind: {}, text: {}, image: {}, place: {}, mode: {}, tile: {} }}",
                     boolean(o.enabled), name(o.kind), text_form(o.text), text_form(o.image), text_form(o.place),
                     name(o.mode), text_form(o.tile));
}

}  // namespace vanteq_core::watermark
