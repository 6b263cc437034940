/*
 * Pins down the watermark options record: its defaults, the cleaning done by sanitized(), the
 * decision made by is_active() and the string built by text_form(). Most cases start from a
 * default-constructed record and change a few fields, so a changed default can break tests well
 * beyond the one that lists the defaults. For example, NaN inputs are expected to fall back to
 * those same values. The tests share no state, only two small builders for options and repeated
 * text.
 */
#include "watermark/watermark.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace wm = vanteq_core::watermark;
using wm::WatermarkOptions;

namespace {

// Sets only the switch and the content. Kind, mode, opacity and the rest stay at their defaults,
// which is why the result counts as active when the content is not blank.
WatermarkOptions text_options(std::string content) {
  WatermarkOptions o;
  o.enabled = true;
  o.text.content = std::move(content);
  return o;
}

// n counts pieces, not bytes: 501 copies of a three-byte Thai letter give 1503 bytes.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += piece;
  return s;
}

}  // namespace

TEST(WatermarkOptions, DefaultsOfEveryRecord) {
  const WatermarkOptions o;
  EXPECT_FALSE(o.enabled);
  EXPECT_EQ(o.kind, wm::WmKind::Text);
  EXPECT_EQ(o.mode, wm::WmMode::Single);
  EXPECT_EQ(o.text.font, "sarabun");
  EXPECT_EQ(o.text.size_pct, 5.0f);
  // The extra parentheses are needed because the preprocessor would otherwise split the macro
  // argument at the commas inside the braces.
  EXPECT_EQ(o.text.color, (std::array<std::uint8_t, 3>{255, 255, 255}));
  EXPECT_EQ(o.text.opacity, 0.8f);
  EXPECT_EQ(o.text.align, wm::Align::Center);
  EXPECT_EQ(o.text.line_spacing, 1.2f);
  EXPECT_TRUE(o.text.shadow);
  EXPECT_EQ(o.image.width_pct, 20.0f);
  EXPECT_FALSE(o.image.fingerprint);
  EXPECT_EQ(o.place.anchor, wm::Anchor::BottomRight);
  EXPECT_EQ(o.place.margin_pct, 3.0f);
  EXPECT_EQ(o.tile.pattern, wm::TilePattern::Staggered);
  EXPECT_EQ(o.tile.spacing_pct, 45.0f);
  EXPECT_EQ(o.tile.opacity, 0.22f);
  EXPECT_EQ(o.tile.rotation, -30.0f);
}

TEST(WatermarkOptions, SanitizesTheText) {
  struct Row { std::string in, out; };
  // Length is limited to 500 characters, not bytes, as the Thai row shows. Lines are limited to
  // ten: twelve lines keep nine line breaks plus the last "l", and twelve bare breaks shrink to
  // nine. In the control character row the length 7 takes in the literal's closing NUL, and the
  // literal is split so that "c" is not read as part of the hex escape.
  const Row rows[] = {
      {"A\r\nB\rC", "A\nB\nC"},
      {"two\twords", "twowords"},
      {std::string("a\0b\x1b" "c\x7f", 7) + "\u0085d\u00a0", "abcd\u00a0"},
      {"  padded  ", "  padded  "},
      {repeat("x", 501), repeat("x", 500)},
      {repeat("ก", 501), repeat("ก", 500)},
      {repeat("l\n", 11) + "l", repeat("l\n", 9) + "l"},
      {"x\n", "x\n"},
      {repeat("\n", 12), repeat("\n", 9)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(text_options(r.in).sanitized().text.content, r.out);
  }
}

TEST(WatermarkOptions, SanitizesFontIdsNumbersAndPoints) {
  struct FontRow { const char* in; const char* out; };
  // Matching is case-sensitive: "NOTO-SANS" falls back to "sarabun" instead of becoming
  // "noto-sans".
  for (const FontRow& r : {FontRow{"Sarabun", "sarabun"}, {" sarabun", "sarabun"}, {"noto-sans", "noto-sans"},
                           {"noto-sans-thai", "noto-sans-thai"}, {"", "sarabun"}, {"NOTO-SANS", "sarabun"}}) {
    WatermarkOptions o;
    o.text.font = r.in;
    EXPECT_EQ(o.sanitized().text.font, r.out) << r.in;
  }

  // Finite values are clamped to the nearest limit, while NaN and infinity give the field's
  // default. So a rotation of 270 becomes 180 and does not wrap to -90, and minus infinity becomes
  // 0, not the lower limit.
  WatermarkOptions o;
  o.text.size_pct = 0.5f;
  o.text.opacity = 2;
  o.text.rotation = 270;
  o.text.line_spacing = NAN;
  o.image.width_pct = 500;
  o.image.opacity = -1;
  o.image.rotation = -INFINITY;
  o.tile.spacing_pct = 151;
  o.tile.opacity = NAN;
  o.tile.rotation = NAN;
  o.place.margin_pct = -4;
  o.place.custom = std::array<float, 2>{1.5f, -0.2f};
  const WatermarkOptions s = o.sanitized();
  EXPECT_EQ(s.text.size_pct, 1.0f);
  EXPECT_EQ(s.text.opacity, 1.0f);
  EXPECT_EQ(s.text.rotation, 180.0f);
  EXPECT_EQ(s.text.line_spacing, 1.2f);
  EXPECT_EQ(s.image.width_pct, 100.0f);
  EXPECT_EQ(s.image.opacity, 0.0f);
  EXPECT_EQ(s.image.rotation, 0.0f);
  EXPECT_EQ(s.tile.spacing_pct, 150.0f);
  EXPECT_EQ(s.tile.opacity, 0.22f);
  EXPECT_EQ(s.tile.rotation, -30.0f);
  EXPECT_EQ(s.place.margin_pct, 0.0f);
  EXPECT_EQ(s.place.custom, (std::array<float, 2>{1.0f, 0.0f}));

  o.text.size_pct = 100;
  // One NaN coordinate discards the whole custom point, although 0.5 is valid; finite coordinates
  // are clamped one by one, as above.
  o.place.custom = std::array<float, 2>{NAN, 0.5f};
  EXPECT_EQ(o.sanitized().text.size_pct, 40.0f);
  EXPECT_FALSE(o.sanitized().place.custom);
  o.text.size_pct = NAN;
  EXPECT_EQ(o.sanitized().text.size_pct, 5.0f);
  // The input stays as it was.
  EXPECT_TRUE(std::isnan(o.text.size_pct));
}

TEST(WatermarkOptions, IsActive) {
  struct Row { const char* what; WatermarkOptions o; bool active; };
  WatermarkOptions disabled = text_options("Shop");
  disabled.enabled = false;
  WatermarkOptions faded = text_options("Shop");
  faded.text.opacity = 0;
  WatermarkOptions tiled_faded = text_options("Shop");
  tiled_faded.mode = wm::WmMode::Tiled;
  tiled_faded.tile.opacity = 0;
  // Copied from the faded text, so text opacity is 0 while tile opacity keeps its default 0.22. In
  // tiled mode only the latter counts.
  WatermarkOptions tiled_only_text_faded = faded;
  tiled_only_text_faded.mode = wm::WmMode::Tiled;
  WatermarkOptions logo;
  logo.enabled = true;
  logo.kind = wm::WmKind::Image;
  logo.image.path = " /logo.png ";
  WatermarkOptions blank_logo = logo;
  // An ideographic space counts as blank too, so trimming ASCII spaces alone would not pass.
  blank_logo.image.path = " \u3000";
  WatermarkOptions faded_logo = logo;
  faded_logo.image.opacity = NAN;  // becomes 0.8
  const Row rows[] = {
      {"text", text_options("Shop"), true},
      {"disabled", disabled, false},
      {"blank text", text_options(" \n\u00a0\t "), false},
      {"opacity 0", faded, false},
      {"tiled opacity 0", tiled_faded, false},
      {"tiled ignores the text opacity", tiled_only_text_faded, true},
      {"logo", logo, true},
      {"blank logo path", blank_logo, false},
      {"non-finite logo opacity", faded_logo, true},
  };
  for (const Row& r : rows) EXPECT_EQ(r.o.is_active(), r.active) << r.what;
}

TEST(WatermarkOptions, TextFormSpellsOutEveryField) {
  WatermarkOptions o;
  o.image.fingerprint = wm::Fingerprint{1200, 1700000000};
  o.place.custom = std::array<float, 2>{0.25f, 1.0f};
  EXPECT_EQ(wm::text_form(*o.image.fingerprint), "Fingerprint { size: 1200, mtime: 1700000000 }");
  EXPECT_EQ(wm::text_form(o),
            "WatermarkOptions { enabled: false, kind: Text, text: TextSpec { content: \"\", font: \"sarabun\", bold: "
            "false, size_pct: 5.0, color: [255, 255, 255], opacity: 0.8, rotation: 0.0, align: Center, line_spacing: "
            "1.2, shadow: true }, image: ImageSpec { path: \"\", fingerprint: Some(Fingerprint { size: 1200, mtime: "
            "1700000000 }), width_pct: 20.0, opacity: 0.8, rotation: 0.0 }, place: Placement { anchor: BottomRight, "
            "margin_pct: 3.0, custom: Some([0.25, 1.0]) }, mode: Single, tile: TileSpec { pattern: Staggered, "
            "spacing_pct: 45.0, opacity: 0.22, rotation: -30.0 } }");
}

TEST(WatermarkOptions, TextFormNeverCollides) {
  // Texts that would read the same with quotes or backslashes left bare.
  std::vector<WatermarkOptions> variants;
  // Stores one record per call, differing only in these three strings, so any difference between
  // the forms must come from how they are quoted.
  auto with = [&](std::string content, std::string font, std::string path) {
    WatermarkOptions o;
    o.text.content = std::move(content);
    o.text.font = std::move(font);
    o.image.path = std::move(path);
    variants.push_back(o);
  };
  with("a\", font: \"b", "c", "");
  with("a", "b\", bold: false, size_pct: 5.0, x: \"c", "");
  with("a\\", "\"b", "");
  with("a\\\"", "b", "");
  // Backslash followed by "n" here, a real line break in the next record: they would read alike if
  // line breaks were escaped but backslashes were not.
  with("a\\n", "", "");
  with("a\n", "", "");
  with("", "", "p\", fingerprint: None");
  with("", "", "p");
  // A set drops duplicates, so two equal forms would leave it smaller than the list of variants.
  std::set<std::string> forms;
  for (const auto& v : variants) forms.insert(wm::text_form(v));
  EXPECT_EQ(forms.size(), variants.size());
  // Different numbers give different forms, even close ones.
  WatermarkOptions a, b;
  // The next float above 0.8 differs only in its last bit, so a form rounded to a few decimals
  // would print both as 0.8 and fail.
  b.text.opacity = std::nextafter(a.text.opacity, 1.0f);
  EXPECT_NE(wm::text_form(a), wm::text_form(b));
}
