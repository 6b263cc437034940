#include "watermark/text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "support/test_support.hpp"
#include "watermark/layer.hpp"

namespace wt = vanteq_core::wmtext;
using vanteq_core::watermark::Align;
using wt::Layer;

namespace {

const std::vector<wt::Face>& faces() {
  const auto& set = wt::embedded_fonts();
  EXPECT_TRUE(set.ok()) << set.error;
  return set.faces;
}

wt::ShapedLine shape(std::u32string_view line, std::string_view font, bool bold = false, float px = 40) {
  return wt::shape_line(line, wt::font_chain(font, bold), faces(), px);
}

struct Ink {
  std::uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;  // x1, y1 exclusive
  [[nodiscard]] bool empty() const { return x0 >= x1; }
};
Ink ink_box(const Layer& l, std::uint32_t row0 = 0, std::uint32_t row1 = UINT32_MAX) {
  Ink b;
  for (std::uint32_t y = row0; y < std::min(row1, l.height); ++y)
    for (std::uint32_t x = 0; x < l.width; ++x)
      if (l.pixel(x, y)[3] > 64) {
        b.x0 = std::min(b.x0, x);
        b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x + 1);
        b.y1 = std::max(b.y1, y + 1);
      }
  return b;
}

wt::TextRequest request(std::string content, std::string font = "sarabun", float px = 40, bool bold = false) {
  wt::TextRequest r;
  r.content = std::move(content);
  r.font = std::move(font);
  r.px = px;
  r.bold = bold;
  r.color = {20, 40, 200};
  return r;
}

}  // namespace

TEST(WmtextFonts, SixFacesWithTheirRealMetrics) {
  const auto& f = faces();
  ASSERT_EQ(f.size(), wt::kFaceCount);
  struct Row { std::size_t index; std::int32_t ascender, descender; };
  for (const Row& r : {Row{0, 1068, -232}, Row{1, 1068, -232}, Row{2, 1061, -450}, Row{3, 1061, -450},
                       Row{4, 1069, -293}, Row{5, 1069, -293}}) {
    SCOPED_TRACE(r.index);
    EXPECT_EQ(f[r.index].units_per_em, 1000);
    EXPECT_EQ(f[r.index].ascender, r.ascender);
    EXPECT_EQ(f[r.index].descender, r.descender);
  }
}

TEST(WmtextFonts, ChainsPerFontIdAndWeight) {
  using Chain = std::vector<std::size_t>;
  EXPECT_EQ(wt::font_chain("sarabun", false), (Chain{0, 2, 4}));
  EXPECT_EQ(wt::font_chain("sarabun", true), (Chain{1, 3, 5}));
  EXPECT_EQ(wt::font_chain("noto-sans-thai", false), (Chain{2, 4}));
  EXPECT_EQ(wt::font_chain("noto-sans-thai", true), (Chain{3, 5}));
  EXPECT_EQ(wt::font_chain("noto-sans", false), (Chain{4, 2}));
  EXPECT_EQ(wt::font_chain("noto-sans", true), (Chain{5, 3}));
  EXPECT_EQ(wt::font_chain("Helvetica", false), (Chain{0, 2, 4}));
  EXPECT_EQ(wt::font_chain("", true), (Chain{1, 3, 5}));
}

TEST(WmtextFonts, MissingCharsListsEachUndrawableOnce) {
  EXPECT_EQ(wt::missing_chars("a\tb\u00ADc\u200Dd\u200B\u2060\uFEFF \u00A0\u3000\n", "sarabun", false), U"");
  EXPECT_EQ(wt::missing_chars("\u4E00x\U0001F600\u4E00\u05D0", "noto-sans", true), U"\u4E00\U0001F600\u05D0");
  // Cyrillic is only in Noto Sans, which every chain reaches.
  EXPECT_EQ(wt::missing_chars("Жก", "noto-sans-thai", false), U"");
}

TEST(WmtextShape, MarksStayOnTheirBaseConsonantsFace) {
  // Noto Sans comes first in "noto-sans" but has no Thai: the consonant and
  // every mark on it come from Noto Sans Thai, even the combining acute that
  // Noto Sans could draw.
  const auto line = shape(U"กั้\u0301ก", "noto-sans");
  ASSERT_FALSE(line.glyphs.empty());
  for (const wt::Placed& g : line.glyphs) EXPECT_EQ(g.face, wt::kNotoSansThai);
  // A Thai syllable with a tone mark over a vowel mark: one face, all glyphs drawn.
  const auto syllable = shape(U"กี่", "sarabun", true);
  ASSERT_EQ(syllable.glyphs.size(), 3u);
  for (const wt::Placed& g : syllable.glyphs) EXPECT_EQ(g.face, wt::kSarabun + 1);
  // Marks take no advance of their own and sit above the consonant.
  EXPECT_NEAR(syllable.width, syllable.glyphs[0].advance, 0.01);
}

TEST(WmtextShape, FallbackAndDroppedCharactersLeaveNoGap) {
  const auto mixed = shape(U"AЖ", "noto-sans-thai");
  ASSERT_EQ(mixed.glyphs.size(), 2u);
  EXPECT_EQ(mixed.glyphs[0].face, wt::kNotoSansThai);
  EXPECT_EQ(mixed.glyphs[1].face, wt::kNotoSans);
  EXPECT_FLOAT_EQ(mixed.glyphs[1].x, mixed.glyphs[0].advance);

  const auto plain = shape(U"AB", "sarabun");
  for (const char32_t* noisy : {U"A\U0001F600B", U"A\u200BB", U"\u4E00A\u00ADB\u4E00"}) {
    const auto line = shape(noisy, "sarabun");
    ASSERT_EQ(line.glyphs.size(), plain.glyphs.size());
    EXPECT_FLOAT_EQ(line.width, plain.width);
  }
  EXPECT_EQ(shape(U"", "sarabun").width, 0.0f);
}

TEST(WmtextRender, AlignmentOfLines) {
  auto lines_of = [](Align align) {
    wt::TextRequest r = request("AB\nABAB", "noto-sans", 40);
    r.align = align;
    r.line_spacing = 3;
    const Layer l = wt::render_raw(r);
    const std::uint32_t mid = l.height / 2;
    return std::pair{ink_box(l, 0, mid), ink_box(l, mid)};
  };
  const auto [short_r, long_r] = lines_of(Align::Right);
  EXPECT_NEAR(short_r.x1, long_r.x1, 1);
  const auto [short_l, long_l] = lines_of(Align::Left);
  EXPECT_NEAR(short_l.x0, long_l.x0, 1);
  const auto [short_c, long_c] = lines_of(Align::Center);
  const float diff = shape(U"ABAB", "noto-sans").width - shape(U"AB", "noto-sans").width;
  EXPECT_NEAR(static_cast<float>(short_c.x0) - static_cast<float>(long_c.x0), diff * 0.5f, 1.5f);
}

TEST(WmtextRender, CanvasRules) {
  const auto one = wt::canvas_size(request("Ag"));
  const auto trailing = wt::canvas_size(request("Ag\n"));
  EXPECT_EQ(trailing[0], one[0]);
  EXPECT_NEAR(trailing[1] - one[1], 1.2 * 40, 1.0);  // one more line step
  EXPECT_EQ(wt::canvas_size(request("Ag", "sarabun", 0.5f)), wt::canvas_size(request("Ag", "sarabun", 1)));
  // Sarabun at 40 px: pad 24, ascent 42.72, descent 9.28 → 100 high.
  EXPECT_NEAR(one[1], 100, 1);

  const Layer blank = wt::render(request("   \n  "));
  EXPECT_EQ(blank.width, 1u);
  EXPECT_EQ(blank.height, 1u);
  EXPECT_TRUE(blank.is_blank());
  const Layer raw = wt::render_raw(request("A"));
  const Layer cut = wt::render(request("A"));
  const Ink box = ink_box(raw);
  EXPECT_LT(cut.width, raw.width);
  EXPECT_NEAR(cut.width, box.x1 - box.x0 + 2, 2);
  EXPECT_EQ(cut.pixel(0, 0)[3], 0);
}

TEST(WmtextRender, OversizedCanvasIsRedrawnSmaller) {
  // "." at 3400 px needs about 5100 × 8900 canvas pixels: over the limit once.
  const wt::TextRequest big = request(".", "noto-sans", 3400);
  const auto first = wt::canvas_size(big);
  const double area = first[0] * first[1];
  ASSERT_GT(area, wt::kMaxCanvasPixels);
  wt::TextRequest smaller = big;
  smaller.px = big.px * static_cast<float>(std::sqrt(wt::kMaxCanvasPixels / area) * 0.98);
  const auto second = wt::canvas_size(smaller);
  ASSERT_LE(second[0] * second[1], wt::kMaxCanvasPixels);
  const Layer raw = wt::render_raw(big);
  EXPECT_EQ(raw.width, second[0]);
  EXPECT_EQ(raw.height, second[1]);
  EXPECT_FALSE(raw.is_blank());
}

TEST(WmtextOutline, PathCommandRules) {
  wt::Path path;
  wt::Outline o(path, 10, 20, 0.5f);
  o.close();  // nothing on an empty path
  EXPECT_TRUE(path.empty());
  o.move_to(0, 0);
  o.move_to(4, 2);  // replaces the lone move
  ASSERT_EQ(path.commands.size(), 1u);
  EXPECT_EQ(path.commands[0].pts[0], 12.0f);
  EXPECT_EQ(path.commands[0].pts[1], 19.0f);  // y up in font units, down on the canvas
  o.line_to(8, 0);
  o.close();
  o.close();  // a second close adds nothing
  ASSERT_EQ(path.commands.size(), 3u);
  o.quad_to(0, 8, 4, 2);  // after a close: restarts at the last move point
  ASSERT_EQ(path.commands.size(), 5u);
  EXPECT_EQ(path.commands[3].op, wt::Path::Op::Move);
  EXPECT_EQ(path.commands[3].pts[0], 12.0f);
  EXPECT_EQ(path.commands[4].op, wt::Path::Op::Quad);
}

TEST(WmtextOutline, FillCoversASquareWithNonZeroWinding) {
  wt::Path path;
  wt::Outline o(path, 0, 10, 1);
  // Two overlapping squares wound the same way: the overlap stays filled.
  for (float off : {2.0f, 4.0f}) {
    o.move_to(off, off);
    o.line_to(off + 4, off);
    o.line_to(off + 4, off + 4);
    o.line_to(off, off + 4);
    o.close();
  }
  const auto cov = wt::fill_coverage(path, 10, 10);
  auto at = [&](int x, int y) { return cov[static_cast<std::size_t>(y) * 10 + x]; };
  EXPECT_EQ(at(5, 4), 255);  // overlap (canvas y = 10 - font y)
  EXPECT_EQ(at(2, 6), 255);
  EXPECT_EQ(at(0, 0), 0);
  EXPECT_EQ(at(9, 9), 0);
}

TEST(WmtextRender, SampleInEveryFaceHasSoundGeometry) {
  const std::string out_dir = std::string(VANTEQ_TEST_OUTPUT) + "/wmtext";
  std::filesystem::create_directories(out_dir);
  const std::string sample = "ตัวอย่าง Sample";
  const float px = 48;
  for (const char* font : {"sarabun", "noto-sans-thai", "noto-sans"})
    for (bool bold : {false, true}) {
      SCOPED_TRACE(testing::Message() << font << (bold ? " bold" : ""));
      EXPECT_EQ(wt::missing_chars(sample, font, bold), U"");
      // Every character but the space gives at least one drawn glyph.
      const auto line = shape(U"ตัวอย่าง Sample", font, bold, px);
      EXPECT_GE(line.glyphs.size(), 14u);
      const Layer one = wt::render(request(sample, font, px, bold));
      const Layer two = wt::render(request(sample + "\n" + sample, font, px, bold));
      const Ink a = ink_box(one), b = ink_box(two);
      ASSERT_FALSE(a.empty());
      // Ink box: about the line's advance wide, Thai marks and descenders within ~1.6 em.
      EXPECT_NEAR(a.x1 - a.x0, line.width, 0.12 * px);
      EXPECT_GT(a.y1 - a.y0, 0.7 * px);
      EXPECT_LT(a.y1 - a.y0, 1.6 * px);
      // The second line sits one line step (1.2 em) lower.
      EXPECT_NEAR((b.y1 - b.y0) - (a.y1 - a.y0), 1.2 * px, 2);
      EXPECT_EQ(b.x1 - b.x0, a.x1 - a.x0);

      // Over a grey ground for viewing.
      vanteq_core::Picture view = vanteq_core::Picture::zeroed(two.width, two.height, vanteq_core::Layout::Rgb8);
      std::fill(view.data.begin(), view.data.end(), std::uint8_t{230});
      vanteq_core::wmcore::blend_rgb({view.data.data(), view.data.size()}, view.width, view.height, two, 0, 0);
      vanteq_test::write_file(out_dir + "/" + font + (bold ? "-bold" : "") + ".png", vanteq_test::png_bytes(view));
    }
}

TEST(WmtextOutline, FillSurvivesRowsFullOfEdges) {
  // A zig-zag 20000 pixels wide puts an edge into every cell of its rows and
  // a long line of text puts hundreds of glyphs side by side: both overflow
  // the rasteriser's cell pool unless the fill is split into bands.
  wt::Path path;
  wt::Outline o(path, 0, 8, 1);
  o.move_to(0, 0);
  for (int x = 0; x < 20000; x += 2) {
    o.line_to(static_cast<float>(x + 1), 3.3f);
    o.line_to(static_cast<float>(x + 2), 0.2f);
  }
  o.line_to(20000, -2);
  o.line_to(0, -2);
  o.close();
  const auto cov = wt::fill_coverage(path, 20000, 12);
  for (std::size_t x = 0; x < 20000; ++x) ASSERT_EQ(cov[8 * 20000 + x], 255) << x;

  const Layer line = wt::render(request(std::string(400, 'M'), "sarabun", 60));
  const Layer few = wt::render(request("MMMM", "sarabun", 60));
  EXPECT_EQ(line.height, few.height);
  const Ink box = ink_box(line);
  EXPECT_EQ(box.y1 - box.y0, ink_box(few).y1 - ink_box(few).y0);
}
