// watermark/text.cpp: embedded faces, fallback, shaping, layout and filling of text
// watermarks. HarfBuzz parses, shapes and delivers outlines; FreeType's
// anti-aliasing rasteriser fills the combined path.
#include "watermark/text.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "base/text.hpp"
#include "wm_font_noto_sans_bold.hpp"
#include "wm_font_noto_sans_regular.hpp"
#include "wm_font_noto_sans_thai_bold.hpp"
#include "wm_font_noto_sans_thai_regular.hpp"
#include "wm_font_sarabun_bold.hpp"
#include "wm_font_sarabun_regular.hpp"

namespace vanteq_core::wmtext {
namespace {

// Characters that are never drawn nor reported missing.
bool is_invisible(char32_t c) {
  // These are the zero-width space, non-joiner and joiner, the soft hyphen, the byte order mark
  // and the word joiner. shape_line removes them before shaping, so HarfBuzz never sees a joiner
  // or non-joiner.
  return c == 0x200B || c == 0x200C || c == 0x200D || c == 0x00AD || c == 0xFEFF || c == 0x2060;
}

// Combining diacritics and Thai vowel and tone marks: they stay on the face of
// the character they sit on, so a mark is never drawn from another font.
bool is_mark(char32_t c) {
  // The Thai ranges leave out U+0E33, which is therefore looked up and shaped as an ordinary
  // character that can become the base of later marks.
  return (c >= 0x0300 && c <= 0x036F) || c == 0x0E31 || (c >= 0x0E34 && c <= 0x0E3A) ||
         (c >= 0x0E47 && c <= 0x0E4E);
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// One code point takes at least one byte, so the byte count is enough to reserve. The loop depends
// on next_code_point moving pos forward.
std::u32string decode_utf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) out.push_back(text::next_code_point(s, pos));
  return out;
}

// Gives at least one line, even for empty content, and a trailing newline adds an empty last line:
// "a\n" gives two. layout_block relies on this when it computes lines.size() - 1 without a check.
std::vector<std::u32string> split_lines(std::string_view content) {
  std::vector<std::u32string> lines(1);
  for (char32_t c : decode_utf8(content)) {
    if (c == U'\n') lines.emplace_back();
    else lines.back().push_back(c);
  }
  return lines;
}

// The order matters: each bold face directly follows its regular one, because font_chain reaches
// the bold face by adding 1 to the index.
std::span<const std::uint8_t> face_bytes(std::size_t index) {
  switch (index) {
    case 0: return wm_font_sarabun_regular();
    case 1: return wm_font_sarabun_bold();
    case 2: return wm_font_noto_sans_thai_regular();
    case 3: return wm_font_noto_sans_thai_bold();
    case 4: return wm_font_noto_sans_regular();
    default: return wm_font_noto_sans_bold();
  }
}

void release(Face& face) {
  if (face.font) hb_font_destroy(face.font);
  face.font = nullptr;
}

// All or nothing: one face that cannot be parsed releases those already loaded, empties the list
// and sets the error, so the indices used by font_chain never point into a partly filled list.
void load_fonts(FontSet& set) {
  for (std::size_t i = 0; i < kFaceCount; ++i) {
    const auto bytes = face_bytes(i);
    // Read-only mode lets HarfBuzz use the bytes in place, so they must outlive the fonts.
    // Destroying the blob and the face below only drops this function's references; the face keeps
    // the blob alive and the font keeps the face.
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(bytes.data()),
                                     static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_blob_destroy(blob);
    // HarfBuzz never fails to create a face; an unparsable file gives one without glyphs.
    if (hb_face_get_glyph_count(face) == 0 || hb_face_get_upem(face) == 0) {
      hb_face_destroy(face);
      for (Face& f : set.faces) release(f);
      set.faces.clear();
      set.error = "bundled font #" + std::to_string(i) + " could not be parsed";
      return;
    }
    Face f;
    f.units_per_em = static_cast<std::uint16_t>(hb_face_get_upem(face));
    f.font = hb_font_create(face);
    hb_face_destroy(face);
    // With the scale equal to the units per em, HarfBuzz reports advances, offsets and outlines in
    // font units. shape_line and render_raw then scale by size / units_per_em; another scale here
    // would resize the text twice.
    hb_font_set_scale(f.font, f.units_per_em, f.units_per_em);
    hb_font_extents_t extents{};
    hb_font_get_h_extents(f.font, &extents);
    f.ascender = extents.ascender;
    f.descender = extents.descender;
    hb_font_make_immutable(f.font);
    set.faces.push_back(f);
  }
}

// HarfBuzz draw callbacks forwarding to Outline.
hb_draw_funcs_t* outline_funcs() {
  // Built once on first use, with initialisation that is thread-safe by the language, and kept
  // until the process ends. The void* in each callback is the Outline that render_raw passes to
  // hb_font_get_glyph_shape.
  static hb_draw_funcs_t* funcs = [] {
    hb_draw_funcs_t* f = hb_draw_funcs_create();
    hb_draw_funcs_set_move_to_func(
        f, [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float x, float y, void*) { static_cast<Outline*>(d)->move_to(x, y); },
        nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(
        f, [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float x, float y, void*) { static_cast<Outline*>(d)->line_to(x, y); },
        nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(
        f,
        [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float cx, float cy, float x, float y, void*) {
          static_cast<Outline*>(d)->quad_to(cx, cy, x, y);
        },
        nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(
        f,
        [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y, float x, float y,
           void*) { static_cast<Outline*>(d)->curve_to(c1x, c1y, c2x, c2y, x, y); },
        nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(
        f, [](hb_draw_funcs_t*, void* d, hb_draw_state_t*, void*) { static_cast<Outline*>(d)->close(); }, nullptr,
        nullptr);
    hb_draw_funcs_make_immutable(f);
    return f;
  }();
  return funcs;
}

// The language a run is shaped in: fixed per script so that shaping never
// follows the process locale.
hb_language_t language_for(std::u32string_view run) {
  // A single Thai character makes the whole run Thai, even when Latin letters share its face; a
  // run without one is shaped as English.
  static const hb_language_t thai = hb_language_from_string("th", -1);
  static const hb_language_t english = hb_language_from_string("en", -1);
  for (char32_t c : run)
    if (c >= 0x0E00 && c <= 0x0E7F) return thai;
  return english;
}

// One line of the block, laid out.
struct BlockLayout {
  std::vector<ShapedLine> lines;
  // All in pixels. ascent is the distance from the top padding to the first baseline, step the
  // distance between baselines, and block_width the largest advance width of a line, against which
  // render_raw aligns the others.
  float size = 0, ascent = 0, pad = 0, step = 0, block_width = 0;
  double width = 0, height = 0;  // canvas, at least 1 × 1
};

// Shapes every line at `size` and derives the canvas from the results. For size 16, spacing 1.2,
// two lines and a widest line of 70.3, pad is ceil(9.6) = 10 and the width ceil(90.3) = 91. If the
// ascent and descent are at their minimums of 12.8 and 3.2, the height is ceil(20 + 12.8 + 3.2 +
// 19.2) = 56.
BlockLayout layout_block(const std::vector<std::u32string>& lines, const std::vector<std::size_t>& chain,
                         const std::vector<Face>& faces, float size, float spacing) {
  BlockLayout b;
  b.size = size;
  for (const auto& line : lines) {
    b.lines.push_back(shape_line(line, chain, faces, size));
    b.block_width = std::max(b.block_width, b.lines.back().width);
  }
  // Only the first face of the chain sets the vertical metrics, so a character taken from a
  // fallback face does not change the line positions.
  const Face& primary = faces[chain.front()];
  const float scale = size / static_cast<float>(primary.units_per_em);
  b.ascent = std::max(scale * static_cast<float>(primary.ascender), 0.8f * size);
  // HarfBuzz gives the descender as a negative number below the baseline, hence the minus sign.
  // The minimums of 0.8 and 0.2 keep a line at least `size` tall whatever the face declares.
  const float descent = std::max(-scale * static_cast<float>(primary.descender), 0.2f * size);
  // Line widths are sums of advances, not ink extents, so the padding gives room to strokes and
  // marks that reach beyond them.
  b.pad = std::ceil(0.6f * size);
  b.step = spacing * size;
  b.width = std::max(1.0f, std::ceil(b.block_width + 2 * b.pad));
  b.height = std::max(1.0f, std::ceil(2 * b.pad + b.ascent + descent + static_cast<float>(lines.size() - 1) * b.step));
  return b;
}

struct Prepared {
  const FontSet* fonts = nullptr;
  std::vector<std::size_t> chain;
  std::vector<std::u32string> lines;
  float size = 1, spacing = 1.2f;
};

// canvas_size and render_raw both start here, so they agree on limits and defaults. NaN is tested
// separately because std::max and std::clamp would return it unchanged.
Prepared prepare_request(const TextRequest& r) {
  Prepared p;
  p.fonts = &embedded_fonts();
  p.chain = font_chain(r.font, r.bold);
  p.lines = split_lines(r.content);
  p.size = std::isnan(r.px) ? 1.0f : std::max(r.px, 1.0f);
  p.spacing = std::isnan(r.line_spacing) ? 1.2f : std::clamp(r.line_spacing, 0.8f, 3.0f);
  return p;
}

// --- filling --------------------------------------------------------------

// FreeType's outline counts are 16-bit and span x positions are signed
// 16-bit, and its cell pool holds only so many edge cells per row, so a path
// is rendered in vertical bands of at most kBandWidth columns (narrower where
// a band still overflows), each with as many whole glyphs per pass as fit in
// kMaxPoints.
constexpr std::int64_t kBandWidth = 1024;
// Stays below 32767, the largest short, since point counts and contour ends are cast to short
// before they reach FreeType.
constexpr std::size_t kMaxPoints = 32000;

// The flattened path: points with FreeType tags, contour ends, and the
// glyphs (runs of whole contours) with their horizontal extent.
struct Glyph {
  std::size_t first_point = 0, point_count = 0;
  std::size_t first_contour = 0, contour_count = 0;
  // Taken over all points including curve control points, so the range may be wider than the ink
  // but never narrower.
  float min_x = 0, max_x = 0;
};

struct FlatPath {
  std::vector<std::array<float, 2>> pts;
  std::vector<char> tags;
  std::vector<std::size_t> contour_ends;  // index of each contour's last point
  std::vector<Glyph> glyphs;
};

// Curves are kept as tagged control points, not split into lines; FreeType evaluates them. Move,
// Line, Quad, Close gives four points tagged on, on, conic, on and one contour end at index 3.
FlatPath flatten(const Path& path) {
  FlatPath flat;
  std::size_t contour_start = 0;
  bool open = false;
  auto finish_contour = [&] {
    // A contour of a single point encloses nothing; its point and tag are taken back so that the
    // arrays stay parallel and the next contour starts at the right index.
    if (open && flat.pts.size() - contour_start >= 2) {
      flat.contour_ends.push_back(flat.pts.size() - 1);
    } else if (open) {
      flat.pts.resize(contour_start);
      flat.tags.resize(contour_start);
    }
    open = false;
  };
  auto finish_glyph = [&] {
    finish_contour();
    if (flat.glyphs.empty()) return;
    Glyph& g = flat.glyphs.back();
    g.point_count = flat.pts.size() - g.first_point;
    g.contour_count = flat.contour_ends.size() - g.first_contour;
    g.min_x = std::numeric_limits<float>::max();
    g.max_x = std::numeric_limits<float>::lowest();
    for (std::size_t k = g.first_point; k < flat.pts.size(); ++k) {
      g.min_x = std::min(g.min_x, flat.pts[k][0]);
      g.max_x = std::max(g.max_x, flat.pts[k][0]);
    }
    // A glyph without contours, such as a space, has no points left either, since finish_contour
    // took them back, so the entry can be removed without leaving a gap.
    if (g.contour_count == 0) flat.glyphs.pop_back();
  };
  auto start_glyph = [&] {
    finish_glyph();
    flat.glyphs.push_back({flat.pts.size(), 0, flat.contour_ends.size(), 0, 0, 0});
  };
  auto add = [&](float x, float y, char tag) {
    flat.pts.push_back({x, y});
    flat.tags.push_back(tag);
  };
  std::size_t next_group = 0;
  start_glyph();
  for (std::size_t i = 0; i < path.commands.size(); ++i) {
    // Several glyphs may start at the same command when the earlier ones drew nothing; each start
    // opens a glyph and finish_glyph removes the empty ones. Index 0 is skipped because a glyph is
    // already open before the loop.
    while (next_group < path.glyph_starts.size() && path.glyph_starts[next_group] <= i) {
      if (path.glyph_starts[next_group] == i && i > 0) start_glyph();
      ++next_group;
    }
    const Path::Command& c = path.commands[i];
    switch (c.op) {
      case Path::Op::Move:
        // A Move also ends a contour that was never closed explicitly; FreeType joins the last
        // point of a contour to its first, so no closing point is added.
        finish_contour();
        contour_start = flat.pts.size();
        open = true;
        add(c.pts[0], c.pts[1], FT_CURVE_TAG_ON);
        break;
      case Path::Op::Line:
        if (open) add(c.pts[0], c.pts[1], FT_CURVE_TAG_ON);
        break;
      case Path::Op::Quad:
        if (open) {
          add(c.pts[0], c.pts[1], FT_CURVE_TAG_CONIC);
          add(c.pts[2], c.pts[3], FT_CURVE_TAG_ON);
        }
        break;
      case Path::Op::Cubic:
        if (open) {
          add(c.pts[0], c.pts[1], FT_CURVE_TAG_CUBIC);
          add(c.pts[2], c.pts[3], FT_CURVE_TAG_CUBIC);
          add(c.pts[4], c.pts[5], FT_CURVE_TAG_ON);
        }
        break;
      case Path::Op::Close: finish_contour(); break;
    }
  }
  finish_glyph();
  return flat;
}

struct SpanTarget {
  std::uint8_t* plane;
  std::uint32_t width, height;
  std::int64_t band_x;
};

void span_callback(int y, int count, const FT_Span* spans, void* user) {
  auto* t = static_cast<SpanTarget*>(user);
  if (y < 0 || y >= static_cast<int>(t->height)) return;
  // FreeType counts rows upwards from the bottom and the plane is stored from the top: with height
  // 10, y = 0 goes to row 9.
  std::uint8_t* row = t->plane + std::size_t(t->height - 1 - static_cast<std::uint32_t>(y)) * t->width;
  for (int i = 0; i < count; ++i) {
    const std::int64_t x0 = t->band_x + spans[i].x;
    const std::int64_t x1 = std::min<std::int64_t>(x0 + spans[i].len, t->width);
    const std::uint32_t cov = spans[i].coverage;
    for (std::int64_t x = std::max<std::int64_t>(x0, 0); x < x1; ++x) {
      // Example: 128 over 128 gives 256 - (16384 + 127) / 255 = 256 - 64 = 192. Two full values
      // give 510 - 255 = 255, so the sum cannot overflow a byte.
      const std::uint32_t old = row[x];
      // Passes of one fill may overlap at their edges; combine like source-over.
      row[x] = static_cast<std::uint8_t>(old == 0 ? cov : old + cov - (old * cov + 127) / 255);
    }
  }
}

}  // namespace

FontSet::~FontSet() {
  for (Face& f : faces) release(f);
}

// The first caller loads the fonts while concurrent callers wait; afterwards the set is only read.
// A failed load is not tried again, because load_fonts returns normally and call_once counts it as
// done.
const FontSet& embedded_fonts() {
  static FontSet set;
  static std::once_flag once;
  std::call_once(once, [] { load_fonts(set); });
  return set;
}

// The order is the order of preference in shape_line, and the first entry also sets the line
// metrics in layout_block. Unknown names fall back to Sarabun instead of failing.
std::vector<std::size_t> font_chain(std::string_view font, bool bold) {
  std::vector<std::size_t> chain;
  if (font == "noto-sans-thai") chain = {kNotoSansThai, kNotoSans};
  else if (font == "noto-sans") chain = {kNotoSans, kNotoSansThai};
  else chain = {kSarabun, kNotoSansThai, kNotoSans};
  if (bold)
    for (std::size_t& i : chain) ++i;
  return chain;
}

bool has_glyph(const Face& face, char32_t c) {
  hb_codepoint_t glyph = 0;
  return face.font && hb_font_get_nominal_glyph(face.font, c, &glyph) != 0;
}

// Lists each character once, in order of first appearance. The result is also empty when the fonts
// failed to load, so an empty result alone does not prove that the text can be drawn.
std::u32string missing_chars(std::string_view content, std::string_view font, bool bold) {
  const FontSet& fonts = embedded_fonts();
  std::u32string missing;
  if (!fonts.ok()) return missing;
  const auto chain = font_chain(font, bold);
  for (char32_t c : decode_utf8(content)) {
    if (text::is_white_space(c) || is_control(c) || is_invisible(c)) continue;
    const bool drawn = std::any_of(chain.begin(), chain.end(), [&](std::size_t f) { return has_glyph(fonts.faces[f], c); });
    if (!drawn && missing.find(c) == std::u32string::npos) missing.push_back(c);
  }
  return missing;
}

// First picks a face for each character, then shapes each stretch of equal faces as one run.
// Positions come out in pixels relative to the line's start and baseline, with y upwards; width is
// the final pen position.
ShapedLine shape_line(std::u32string_view line, const std::vector<std::size_t>& chain, const std::vector<Face>& faces,
                      float px) {
  ShapedLine out;
  // 1. A face for every kept character.
  std::u32string kept;
  std::vector<std::size_t> kept_face;
  // The face of the last kept character that is not a mark. A mark at the very start of a line has
  // nothing to sit on, so it is looked up in the chain like other characters and leaves base
  // unchanged.
  std::size_t base = chain.front();
  for (char32_t c : line) {
    if (is_invisible(c)) continue;
    if (is_mark(c) && !kept.empty()) {
      kept.push_back(c);
      kept_face.push_back(base);
      continue;
    }
    const auto it = std::find_if(chain.begin(), chain.end(), [&](std::size_t f) { return has_glyph(faces[f], c); });
    if (it == chain.end()) continue;  // no face has it: dropped, no placeholder
    kept.push_back(c);
    kept_face.push_back(*it);
    if (!is_mark(c)) base = *it;
  }
  // 2-3. Runs of one face, shaped separately; the pen runs across all runs.
  float pen = 0;
  hb_buffer_t* buf = hb_buffer_create();
  for (std::size_t start = 0; start < kept.size();) {
    std::size_t end = start + 1;
    while (end < kept.size() && kept_face[end] == kept_face[start]) ++end;
    const std::u32string_view run(kept.data() + start, end - start);
    const Face& face = faces[kept_face[start]];
    // The buffer is reused for all runs, and clearing also resets its language, script and
    // direction, so these are set anew for each run.
    hb_buffer_clear_contents(buf);
    hb_buffer_add_utf32(buf, reinterpret_cast<const std::uint32_t*>(run.data()), static_cast<int>(run.size()), 0,
                        static_cast<int>(run.size()));
    // Must come before the guess, which fills in only what is still unset: script and direction
    // come from the text, but an unset language would come from the process locale.
    hb_buffer_set_language(buf, language_for(run));
    hb_buffer_guess_segment_properties(buf);
    hb_shape(face.font, buf, nullptr, 0);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, nullptr);
    // Pixels per font unit for this run's own face, since faces may differ in units per em. With
    // 1000 units and px 50, an advance of 600 becomes 0.05 × 600 = 30 pixels.
    const float u = px / static_cast<float>(face.units_per_em);
    for (unsigned g = 0; g < n; ++g) {
      // A mark that its base face lacks comes out as glyph 0; drawing that
      // would put a box into the text, so it is left out like any undrawable character.
      if (info[g].codepoint == 0) continue;
      Placed p;
      p.face = kept_face[start];
      p.advance = u * static_cast<float>(pos[g].x_advance);
      // The offset moves only this glyph; the pen advances by x_advance alone, so a shifted mark
      // does not push the following text.
      p.x = pen + u * static_cast<float>(pos[g].x_offset);
      p.y = u * static_cast<float>(pos[g].y_offset);
      p.glyph = static_cast<std::uint16_t>(info[g].codepoint);
      out.glyphs.push_back(p);
      pen += p.advance;
    }
    start = end;
  }
  hb_buffer_destroy(buf);
  out.width = pen;
  return out;
}

// The untrimmed canvas at the requested size, found by shaping without drawing. It does not apply
// the pixel limit of render_raw, so it can exceed what is finally rendered; {0, 0} means that the
// fonts did not load.
std::array<double, 2> canvas_size(const TextRequest& request) {
  const Prepared p = prepare_request(request);
  if (!p.fonts->ok()) return {0, 0};
  const BlockLayout b = layout_block(p.lines, p.chain, p.fonts->faces, p.size, p.spacing);
  return {b.width, b.height};
}

Layer render_raw(const TextRequest& request) {
  const Prepared p = prepare_request(request);
  if (!p.fonts->ok()) return Layer::empty();
  const std::vector<Face>& faces = p.fonts->faces;
  float size = p.size;
  // Area grows roughly with the square of the size, so the size shrinks by the root of the excess:
  // four times the limit gives a factor of 0.5 × 0.98 = 0.49. The 2 % margin absorbs the rounding
  // up of the canvas. The check precedes the allocation of the layer, and if three attempts do not
  // fit, an empty stamp is returned.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const BlockLayout b = layout_block(p.lines, p.chain, faces, size, p.spacing);
    const double area = b.width * b.height;
    if (area > kMaxCanvasPixels) {
      size *= static_cast<float>(std::sqrt(kMaxCanvasPixels / area) * 0.98);
      continue;
    }
    Path path;
    for (std::size_t i = 0; i < b.lines.size(); ++i) {
      const ShapedLine& line = b.lines[i];
      if (line.glyphs.empty()) continue;
      const float baseline = b.pad + b.ascent + static_cast<float>(i) * b.step;
      float offset = 0;
      if (request.align == watermark::Align::Center) offset = (b.block_width - line.width) * 0.5f;
      else if (request.align == watermark::Align::Right) offset = b.block_width - line.width;
      const float start = b.pad + offset;
      for (const Placed& g : line.glyphs) {
        const Face& face = faces[g.face];
        // Marks the boundary before the outline is added, so that flatten can group whole contours
        // by glyph and fill_coverage can split its passes between glyphs.
        path.begin_glyph();
        Outline outline(path, start + g.x, baseline - g.y, size / static_cast<float>(face.units_per_em));
        hb_font_get_glyph_shape(face.font, g.glyph, outline_funcs(), &outline);
      }
    }
    const auto w = static_cast<std::uint32_t>(b.width), h = static_cast<std::uint32_t>(b.height);
    Layer layer = Layer::transparent(w, h);
    // Text of spaces alone gets here with a blank layer of full canvas size; render then reduces
    // it to 1 × 1.
    if (path.empty()) return layer;
    const std::vector<std::uint8_t> cov = fill_coverage(path, w, h);
    const auto [r, g, bl] = request.color;
    for (std::size_t i = 0; i < cov.size(); ++i) {
      const std::uint32_t a = cov[i];
      if (a == 0) continue;
      std::uint8_t* o = layer.pixels.data() + i * 4;
      // Coverage serves as alpha and the colour is premultiplied by it: colour 200 at coverage 128
      // gives (25600 + 127) / 255 = 100. Even colour 255 gives exactly the alpha, which keeps the
      // Layer rule that no colour byte exceeds it.
      o[0] = static_cast<std::uint8_t>((r * a + 127) / 255);
      o[1] = static_cast<std::uint8_t>((g * a + 127) / 255);
      o[2] = static_cast<std::uint8_t>((bl * a + 127) / 255);
      o[3] = static_cast<std::uint8_t>(a);
    }
    return layer;
  }
  return Layer::empty();
}

// Trimming removes the padding of layout_block, so the stamp's size follows the ink and not
// canvas_size.
Layer render(const TextRequest& request) {
  const Layer raw = render_raw(request);
  if (raw.is_blank()) return Layer::empty();
  return raw.trimmed(1);
}

void Outline::move_to(float x, float y) {
  const auto p = map(x, y);
  // Of several moves in a row only the last counts, so it replaces the one before instead of
  // leaving a contour of one point.
  if (!path_.commands.empty() && path_.commands.back().op == Path::Op::Move) {
    path_.commands.back().pts = {p[0], p[1], 0, 0, 0, 0};
    return;
  }
  path_.commands.push_back({Path::Op::Move, {p[0], p[1], 0, 0, 0, 0}});
}

// Drawing may continue after a close without a new move. The last Move is then repeated, so the
// new contour starts where the closed one did; without it flatten would ignore the segments, as no
// contour is open.
void Outline::reopen() {
  if (path_.commands.empty() || path_.commands.back().op != Path::Op::Close) return;
  for (auto it = path_.commands.rbegin(); it != path_.commands.rend(); ++it)
    if (it->op == Path::Op::Move) {
      // Copied first because push_back may reallocate the vector and invalidate the iterator.
      const Path::Command again = *it;
      path_.commands.push_back(again);
      return;
    }
}

void Outline::line_to(float x, float y) {
  reopen();
  const auto p = map(x, y);
  path_.commands.push_back({Path::Op::Line, {p[0], p[1], 0, 0, 0, 0}});
}

void Outline::quad_to(float cx, float cy, float x, float y) {
  reopen();
  const auto c = map(cx, cy), p = map(x, y);
  path_.commands.push_back({Path::Op::Quad, {c[0], c[1], p[0], p[1], 0, 0}});
}

void Outline::curve_to(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  reopen();
  const auto a = map(c1x, c1y), b = map(c2x, c2y), p = map(x, y);
  path_.commands.push_back({Path::Op::Cubic, {a[0], a[1], b[0], b[1], p[0], p[1]}});
}

void Outline::close() {
  if (path_.commands.empty() || path_.commands.back().op == Path::Op::Close) return;
  path_.commands.push_back({Path::Op::Close, {}});
}

// Returns one coverage byte per pixel, top row first. If FreeType cannot be initialised the plane
// stays all zero, which looks the same to the caller as an empty path.
std::vector<std::uint8_t> fill_coverage(const Path& path, std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> plane(std::size_t{width} * height, 0);
  if (width == 0 || height == 0) return plane;
  const FlatPath flat = flatten(path);
  if (flat.glyphs.empty()) return plane;

  FT_Library library = nullptr;
  // One library per fill: FreeType objects are not meant to be shared across threads.
  if (FT_Init_FreeType(&library) != 0) return plane;
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> ends;
  SpanTarget target{plane.data(), width, height, 0};
  // Draws the points collected so far and empties the buffers whether or not rendering succeeded,
  // so the next pass starts clean. Nothing collected counts as success.
  auto render_pass = [&](std::int64_t band_x, std::int64_t band_w) -> bool {
    if (ends.empty()) return true;
    FT_Outline outline{};
    outline.n_contours = static_cast<short>(ends.size());
    outline.n_points = static_cast<short>(points.size());
    outline.points = points.data();
    outline.tags = tags.data();
    outline.contours = ends.data();
    // Without the even-odd flag FreeType fills by the non-zero winding rule, so overlapping
    // contours of the same direction stay solid.
    outline.flags = FT_OUTLINE_NONE;
    FT_Raster_Params params{};
    params.source = &outline;
    // Direct mode sends spans to span_callback instead of a bitmap, and clipping limits them to
    // clip_box, which is in whole pixels relative to the band.
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = span_callback;
    params.user = &target;
    params.clip_box = {0, 0, static_cast<FT_Pos>(band_w), static_cast<FT_Pos>(height)};
    target.band_x = band_x;
    const FT_Error err = FT_Outline_Render(library, &outline, &params);
    points.clear();
    tags.clear();
    ends.clear();
    return err == 0;
  };
  // Renders the glyphs that reach into columns [band_x, band_x + band_w). The
  // rasteriser's cell pool is small; a band whose rows hold too many edges
  // fails, and is then cleared and drawn again as two narrower bands.
  auto render_band = [&](auto& self, std::int64_t band_x, std::int64_t band_w) -> void {
    bool ok = true;
    for (const Glyph& g : flat.glyphs) {
      if (!ok) break;
      // The one-pixel margin guards against rounding at the band's edge. Taking a glyph too many
      // costs only time, since the clip box cuts it off.
      if (g.max_x < static_cast<float>(band_x) - 1 || g.min_x > static_cast<float>(band_x + band_w) + 1) continue;
      if (g.point_count > kMaxPoints) continue;  // no glyph is this complex
      if (points.size() + g.point_count > kMaxPoints) ok = render_pass(band_x, band_w);
      // Read after a possible flush, which resets it to 0. With 31,990 points waiting, a glyph of
      // 40 would exceed the limit, so the waiting ones are drawn first.
      const std::size_t base = points.size();
      for (std::size_t k = g.first_point; k < g.first_point + g.point_count; ++k) {
        // 26.6 fixed point, y up from the canvas bottom, relative to the band.
        points.push_back({static_cast<FT_Pos>(std::lround((flat.pts[k][0] - static_cast<float>(band_x)) * 64.0f)),
                          static_cast<FT_Pos>(std::lround((static_cast<float>(height) - flat.pts[k][1]) * 64.0f))});
        tags.push_back(flat.tags[k]);
      }
      // Contour ends are indices into the whole path and are moved to this pass's buffer: base
      // 100, first_point 500 and end 511 give 111.
      for (std::size_t c = g.first_contour; c < g.first_contour + g.contour_count; ++c)
        ends.push_back(static_cast<short>(base + flat.contour_ends[c] - g.first_point));
    }
    // render_pass stands first so that it runs even after an earlier failure. It then clears the
    // points still collected, which would otherwise be drawn again in the narrower bands with the
    // wrong offset.
    ok = render_pass(band_x, band_w) && ok;
    if (ok || band_w < 2) return;
    // Spans from the failed attempt would be combined with the new ones and make edges too dense,
    // so exactly this band's columns are reset; neighbouring bands are not touched.
    for (std::uint32_t y = 0; y < height; ++y)
      std::fill_n(plane.data() + std::size_t{y} * width + band_x, band_w, std::uint8_t{0});
    self(self, band_x, band_w / 2);
    // Takes the remainder, so an odd width loses no column: 5 splits into 2 and 3.
    self(self, band_x + band_w / 2, band_w - band_w / 2);
  };
  // A width of 2500 gives bands at 0, 1024 and 2048, the last 452 columns wide. A glyph that
  // crosses a border is drawn in both bands, each clipped to its own columns.
  for (std::int64_t band_x = 0; band_x < width; band_x += kBandWidth)
    render_band(render_band, band_x, std::min<std::int64_t>(kBandWidth, width - band_x));
  FT_Done_FreeType(library);
  return plane;
}

}  // namespace vanteq_core::wmtext
