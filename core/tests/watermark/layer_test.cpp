/*
 * Checks the pixel work on premultiplied RGBA layers: trimming, resizing, rotating, shadows,
 * placement, tiling, blending and fading. Flat layers show whether values survive an operation,
 * while layers that store their own coordinates show where each pixel went. Free rotation is
 * compared byte for byte with a plain reference written here, which borrows only the canvas size
 * from the library. The tests share no state and can run in any order.
 */
#include "watermark/layer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace wc = vanteq_core::wmcore;
using wc::Layer;
using wc::Pos;

namespace {

// A layer whose every pixel is the given premultiplied RGBA.
Layer solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> px) {
  Layer l = Layer::transparent(w, h);
  for (std::size_t i = 0; i < l.pixels.size(); i += 4) std::copy(px.begin(), px.end(), l.pixels.begin() + i);
  return l;
}

// A layer where each pixel encodes its own position (x + 1, y + 1, 0, 255).
Layer numbered(std::uint32_t w, std::uint32_t h) {
  Layer l = Layer::transparent(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = l.pixels.data() + (std::size_t{y} * w + x) * 4;
      // Counting from 1 keeps a drawn pixel's coordinates apart from the zeros of an empty one.
      // The value must fit a byte, so neither side may exceed 255.
      p[0] = static_cast<std::uint8_t>(x + 1);
      p[1] = static_cast<std::uint8_t>(y + 1);
      p[3] = 255;
    }
  return l;
}

// Holds when no colour channel exceeds its alpha. Source-over blending adds the layer's colour to
// the dimmed ground and relies on this to stay within 255.
bool premultiplied(const Layer& l) {
  for (std::size_t i = 0; i < l.pixels.size(); i += 4)
    if (l.pixels[i] > l.pixels[i + 3] || l.pixels[i + 1] > l.pixels[i + 3] || l.pixels[i + 2] > l.pixels[i + 3]) return false;
  return true;
}

}  // namespace

TEST(WmcoreLayer, TrimmedKeepsTheDrawnBoxPlusBorder) {
  EXPECT_EQ(Layer::transparent(4, 4).trimmed(1).pixels, Layer::empty().pixels);
  // A layer without any pixels also becomes 1 x 1, so code that divides by a side does not meet a
  // zero here.
  const Layer none = Layer::transparent(0, 0).trimmed(3);
  EXPECT_EQ(none.width, 1u);
  EXPECT_EQ(none.height, 1u);

  Layer one = Layer::transparent(5, 4);
  // Byte (2 * 5 + 3) * 4 + 3 = 55 is the pixel's alpha. Its colour stays zero, so the drawn box
  // has to be found from alpha.
  one.pixels[(2 * 5 + 3) * 4 + 3] = 255;  // pixel (3, 2)
  const Layer t = one.trimmed(1);
  // One pixel plus a border of 1 on both sides makes 3. The kept area is columns 2 to 4 and rows 1
  // to 3 of the source.
  ASSERT_EQ(t.width, 3u);
  ASSERT_EQ(t.height, 3u);
  EXPECT_EQ(t.pixel(1, 1)[3], 255);
  EXPECT_EQ(t.pixel(0, 0)[3], 0);

  const Layer tight = numbered(6, 3).trimmed(0);
  EXPECT_EQ(tight.pixels, numbered(6, 3).pixels);
}

TEST(WmcoreLayer, FromStraightPremultipliesWithRounding) {
  const std::uint8_t rgba[] = {255, 128, 0, 128, 200, 100, 50, 0, 7, 8, 9, 255};
  const Layer l = Layer::from_straight(3, 1, rgba);
  // In the first pixel 128 * 128 / 255 = 64.25 is stored as 64. Alpha 0 wipes the colour of the
  // second pixel, and alpha 255 leaves the third untouched.
  const std::vector<std::uint8_t> expect = {128, 64, 0, 128, 0, 0, 0, 0, 7, 8, 9, 255};
  EXPECT_EQ(std::vector<std::uint8_t>(l.pixels.begin(), l.pixels.end()), expect);
}

TEST(WmcoreResize, SizesCopiesAndConstantLayers) {
  const Layer src = numbered(7, 5);
  const Layer same = wc::resize(src, 7, 5);
  EXPECT_EQ(same.pixels, src.pixels);
  // A target side of 0 is raised to 1.
  const Layer tiny = wc::resize(src, 0, 0);
  EXPECT_EQ(tiny.width, 1u);
  EXPECT_EQ(tiny.height, 1u);
  // A source without columns has nothing to sample, so the result is a transparent layer of the
  // requested size.
  const Layer from_empty = wc::resize(Layer::transparent(0, 3), 4, 2);
  EXPECT_EQ(from_empty.pixels, Layer::transparent(4, 2).pixels);

  // A constant layer stays constant whether shrunk, enlarged or stretched.
  const Layer flat = solid(9, 6, {60, 40, 20, 200});
  // The sizes cover an exact division by three, an uneven enlargement, a collapse to one pixel,
  // and a change of height or width alone. Exact equality requires the filter weights to add up to
  // one everywhere, including at the edges.
  for (auto [w, h] : {std::pair{3u, 2u}, {20u, 13u}, {1u, 1u}, {9u, 17u}, {4u, 6u}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    const Layer out = wc::resize(flat, w, h);
    ASSERT_EQ(out.width, w);
    ASSERT_EQ(out.height, h);
    EXPECT_EQ(out.pixels, solid(w, h, {60, 40, 20, 200}).pixels);
  }
}

TEST(WmcoreResize, ShrinkToAPixelCount) {
  const Layer src = solid(800, 300, {9, 9, 9, 9});
  // 800 * 300 is exactly 240000, and a layer right at the limit is left as it is.
  EXPECT_EQ(wc::shrink_to(src, 240000).pixels, src.pixels);
  // The scale is sqrt(24000 / 240000), about 0.316, which gives roughly 252.98 x 94.87. Rounding
  // both sides up would make 253 * 95 = 24035 and break the limit.
  const Layer small = wc::shrink_to(src, 24000);
  EXPECT_LE(small.width * small.height, 24000u);
  EXPECT_GT(small.width * small.height, 23000u);
  EXPECT_NEAR(double(small.width) / small.height, 800.0 / 300.0, 0.02);
  // Scaling both sides by sqrt(100 / 5000) would give 0.14 x 707. The width cannot go below 1, so
  // the height has to shrink further, to 100.
  const Layer thin = wc::shrink_to(solid(1, 5000, {1, 1, 1, 1}), 100);
  EXPECT_EQ(thin.width, 1u);
  EXPECT_EQ(thin.height, 100u);
}

TEST(WmcoreResize, HalvingAveragesAndStaysPremultiplied) {
  Layer checker = Layer::transparent(8, 8);
  for (std::uint32_t y = 0; y < 8; ++y)
    for (std::uint32_t x = 0; x < 8; ++x)
      if ((x + y) % 2 == 0) std::fill_n(checker.pixels.begin() + (y * 8 + x) * 4, 4, std::uint8_t{255});
  // Each 2 x 2 block holds two opaque and two empty pixels, so the average is 127.5. Only the
  // inner pixels are measured, away from the rim where a wider filter would run out of neighbours.
  const Layer half = wc::resize(checker, 4, 4);
  EXPECT_TRUE(premultiplied(half));
  for (std::uint32_t y = 1; y < 3; ++y)
    for (std::uint32_t x = 1; x < 3; ++x) EXPECT_NEAR(half.pixel(x, y)[3], 128, 2);
}

TEST(WmcoreRotate, WholeTurnsAndQuarterTurns) {
  const Layer src = numbered(3, 2);
  // Whole turns return the source bytes, and angles that are not finite count as no turn.
  for (float deg : {0.0f, 360.0f, -360.0f, 720.0f, NAN, INFINITY}) {
    SCOPED_TRACE(deg);
    EXPECT_EQ(wc::rotate(src, deg).pixels, src.pixels);
  }
  const Layer cw = wc::rotate(src, 90);
  ASSERT_EQ(cw.width, 2u);
  ASSERT_EQ(cw.height, 3u);
  EXPECT_EQ(cw.pixel(1, 0)[0], 1);  // source (0, 0) lands top right
  EXPECT_EQ(cw.pixel(1, 0)[1], 1);
  // Quarter turns move pixels without mixing them, so turning back restores every byte. -90 and
  // 270 must give the same result.
  EXPECT_EQ(wc::rotate(cw, -90).pixels, src.pixels);
  EXPECT_EQ(wc::rotate(cw, 270).pixels, src.pixels);
  EXPECT_EQ(wc::rotate(wc::rotate(src, 180), 180).pixels, src.pixels);
  const Layer half = wc::rotate(src, -180);
  // After half a turn the last source pixel, (2, 1), comes first, and it carries the values 3 and
  // 2.
  EXPECT_EQ(half.pixel(0, 0)[0], 3);
  EXPECT_EQ(half.pixel(0, 0)[1], 2);
}

TEST(WmcoreRotate, FreeAnglesGrowTheCanvasAndTurnClockwise) {
  const Layer sq = solid(10, 10, {255, 255, 255, 255});
  const Layer r45 = wc::rotate(sq, 45);
  // The turned square spans 10 * (cos 45° + sin 45°) = 14.14 pixels; the canvas of 17 leaves room
  // around it for the blended rim. Quarter turns get no such extra and simply swap the sides.
  EXPECT_EQ(r45.width, 17u);
  EXPECT_EQ(r45.height, 17u);
  EXPECT_EQ(wc::rotated_size(10, 10, 45), (std::array<std::uint64_t, 2>{17, 17}));
  EXPECT_EQ(wc::rotated_size(3, 2, 90), (std::array<std::uint64_t, 2>{2, 3}));
  EXPECT_TRUE(premultiplied(r45));
  EXPECT_EQ(r45.pixel(8, 8)[3], 255);  // centre stays covered
  EXPECT_EQ(r45.pixel(0, 0)[3], 0);    // corners of the new canvas are empty

  // A horizontal bar turned by +30° falls to the right: its right end is lower.
  Layer bar = Layer::transparent(40, 2);
  std::fill(bar.pixels.begin(), bar.pixels.end(), std::uint8_t{255});
  const Layer turned = wc::rotate(bar, 30);
  // Gives the average row of a column, weighted by alpha. The column must contain ink, otherwise
  // this is 0 / 0 and the comparison fails, which is why the columns are taken a little inside
  // both ends.
  auto ink_row = [&](std::uint32_t x) {
    double sum = 0, weight = 0;
    for (std::uint32_t y = 0; y < turned.height; ++y) {
      sum += y * turned.pixel(x, y)[3];
      weight += turned.pixel(x, y)[3];
    }
    return sum / weight;
  };
  // The canvas is 38 wide, so columns 5 and 32 are compared. Over those 27 columns a slope of 30°
  // drops about 15.6 rows, well over the 10 required.
  EXPECT_GT(ink_row(turned.width - 6), ink_row(5) + 10);
}

// The turn written out pixel by pixel over the whole canvas, as the rule
// reads; rotate() skips what cannot be reached and must give the same bytes.
Layer rotate_reference(const Layer& src, float degrees) {
  // Brings the angle into 0 to 360: -30 stays -30 after the first fmod, becomes 330 with the
  // addition, and the second fmod removes a full 360.
  const float a = std::fmod(std::fmod(degrees, 360.0f) + 360.0f, 360.0f);
  const auto size = wc::rotated_size(src.width, src.height, degrees);
  Layer out = Layer::transparent(static_cast<std::uint32_t>(size[0]), static_cast<std::uint32_t>(size[1]));
  const double rad = static_cast<double>(a) * 0.017453292519943295, s = std::sin(rad), c = std::cos(rad);
  const std::int64_t w = src.width, h = src.height;
  for (std::uint32_t Y = 0; Y < out.height; ++Y)
    for (std::uint32_t X = 0; X < out.width; ++X) {
      const double u = X + 0.5 - out.width / 2.0, v = Y + 0.5 - out.height / 2.0;
      // Works backwards from the canvas to the source, so each output pixel is computed once and
      // no holes appear. The final 0.5 turns a position measured from pixel edges back into a
      // pixel index.
      const double sx = w / 2.0 + c * u + s * v - 0.5, sy = h / 2.0 - s * u + c * v - 0.5;
      const double x0 = std::floor(sx), y0 = std::floor(sy);
      // An index of -1 is kept, because its right or lower neighbour is row or column 0 and still
      // contributes.
      if (x0 >= w || y0 >= h || x0 < -1 || y0 < -1) continue;
      const float fx = static_cast<float>(sx - x0), fy = static_cast<float>(sy - y0);
      // Bit 0 of k picks the right neighbour and bit 1 the lower one, in the same order as these
      // weights.
      const float wts[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
      float acc[4] = {0, 0, 0, 0};
      for (int k = 0; k < 4; ++k) {
        const std::int64_t nx = static_cast<std::int64_t>(x0) + (k & 1), ny = static_cast<std::int64_t>(y0) + (k >> 1);
        // Neighbours outside the source count as transparent. Their weight is not shared out among
        // the others, which gives the turned layer its soft edge.
        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
        for (int ch = 0; ch < 4; ++ch) acc[ch] += wts[k] * src.pixel(std::uint32_t(nx), std::uint32_t(ny))[ch];
      }
      std::uint8_t* o = out.pixels.data() + (std::size_t{Y} * out.width + X) * 4;
      auto to8 = [](float f) { return static_cast<std::uint8_t>(std::clamp(f + 0.5f, 0.0f, 255.0f)); };
      o[3] = to8(acc[3]);
      // Alpha is rounded first because it caps the colours; this keeps the pixel premultiplied
      // after rounding.
      for (int ch = 0; ch < 3; ++ch) o[ch] = std::min(to8(acc[ch]), o[3]);
    }
  return out;
}

TEST(WmcoreRotate, MatchesThePixelByPixelRule) {
  Layer src = numbered(23, 7);
  // Five does not divide the width of 23, so the holes shift from row to row and the skipping in
  // rotate() meets gaps in varied places.
  for (std::size_t i = 0; i < src.pixels.size(); i += 4)
    if ((i / 4) % 5 == 0) std::fill_n(src.pixels.begin() + i, 4, std::uint8_t{0});  // transparent holes
  for (float deg : {-30.0f, 30.0f, 45.0f, 1.0f, -0.25f, 89.5f, 135.0f, 179.0f, -100.0f, 271.0f}) {
    SCOPED_TRACE(deg);
    EXPECT_EQ(wc::rotate(src, deg).pixels, rotate_reference(src, deg).pixels);
  }
  // A layer one pixel wide leaves the bounds of the skipped area almost no slack.
  const Layer line = numbered(1, 40);
  EXPECT_EQ(wc::rotate(line, -30).pixels, rotate_reference(line, -30).pixels);
}

TEST(WmcoreShadow, GrowsByExtentAndFallsBelowRight) {
  const Layer dot = solid(4, 4, {255, 255, 255, 255});
  const Layer out = wc::with_shadow(dot, 3, 3, 0, 0.5f);
  const std::uint32_t e = wc::shadow_extent(3, 3, 0);
  EXPECT_EQ(e, 5u);
  ASSERT_EQ(out.width, 4 + 2 * e);
  EXPECT_EQ(out.pixel(e, e)[0], 255);                   // the layer itself, drawn over
  // The layer covers e to e + 3 and its shadow e + 3 to e + 6, so this point sees shadow alone.
  // 0.5 * 255 = 127.5 rounds to 128.
  EXPECT_EQ(out.pixel(e + 5, e + 5)[3], 128);           // unblurred shadow: opacity × 255
  EXPECT_EQ(out.pixel(e + 5, e + 5)[0], 0);             // black
  EXPECT_EQ(out.pixel(e - 1, e - 1)[3], 0);             // nothing above left

  const Layer soft = wc::with_shadow(dot, 2, 2, 2, 1.0f);
  EXPECT_EQ(soft.width, 4 + 2 * wc::shadow_extent(2, 2, 2));
  EXPECT_TRUE(premultiplied(soft));
  const std::uint32_t se = wc::shadow_extent(2, 2, 2);
  // The shifted shadow ends at se + 5, so one pixel further on only the blur can have left
  // something.
  EXPECT_GT(soft.pixel(se + 6, se + 6)[3], 0);   // blur spreads the shadow
  EXPECT_LT(soft.pixel(se + 6, se + 6)[3], 255);
}

TEST(WmcorePlace, AnchorsMarginsAndCustomPoints) {
  using Custom = std::optional<std::array<float, 2>>;
  struct Row { std::uint32_t w, h, lw, lh, anchor, margin; Custom custom; Pos expect; };
  // BottomRight gives 100 - 20 - 3 = 77 and 100 - 10 - 3 = 87. A custom point is a fraction of the
  // picture that the layer's centre should hit: 0.5 * 100 - 20 / 2 = 40. An oversized layer is
  // centred on that axis whatever the anchor, (100 - 120) / 2 = -10, while the other axis still
  // follows the anchor.
  const Row rows[] = {
      {100, 100, 20, 10, 8, 3, {}, {77, 87}},           // BottomRight
      {100, 100, 20, 10, 0, 3, {}, {3, 3}},             // TopLeft
      {100, 100, 20, 10, 4, 3, {}, {40, 45}},           // Center
      {100, 100, 20, 10, 0, 80, {}, {49, 49}},          // margin limited to 49, no room for two
      {100, 100, 20, 10, 8, 80, {}, {31, 41}},          // BottomRight target, clamped to 0..80, 0..90
      {100, 50, 120, 10, 0, 3, {}, {-10, 3}},           // wider than the picture: centred
      {100, 50, 120, 10, 8, 3, {}, {-10, 37}},
      {100, 100, 20, 10, 0, 3, Custom{{0.5f, 0.5f}}, {40, 45}},
      {100, 100, 20, 10, 0, 3, Custom{{1.0f, 0.0f}}, {77, 3}},   // clamped back inside the margins
      {100, 100, 20, 10, 0, 0, Custom{{1.5f, -0.2f}}, {80, 0}},
      {101, 100, 20, 10, 1, 0, {}, {40, 0}},            // (101 - 20) / 2 truncates
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << " layer " << r.lw << "x" << r.lh << " anchor " << r.anchor
                                    << " margin " << r.margin);
    EXPECT_EQ(wc::place(r.w, r.h, r.lw, r.lh, r.anchor, r.margin, r.custom), r.expect);
  }
}

TEST(WmcoreTiles, GridAndStaggeredRows) {
  // From the centred stamp at 45, steps of 10 reach -5 and 95, which makes 11 stamps per axis. One
  // at -15 would end at -5 and be invisible.
  const auto grid = wc::tile_positions(100, 100, 10, 10, wc::TilePattern::Grid, 0);
  ASSERT_EQ(grid.size(), 121u);
  EXPECT_EQ(grid.front(), (Pos{-5, -5}));
  EXPECT_EQ(grid.back(), (Pos{95, 95}));
  EXPECT_TRUE(std::find(grid.begin(), grid.end(), Pos{45, 45}) != grid.end());  // one centred stamp

  const auto stag = wc::tile_positions(100, 100, 10, 10, wc::TilePattern::Staggered, 0);
  // Rows y = -5 (index -5, odd and negative), 5, ... are shifted by half a step.
  std::map<std::int32_t, std::vector<std::int32_t>> rows;
  for (const Pos& p : stag) rows[p.y].push_back(p.x);
  ASSERT_EQ(rows.size(), 11u);
  for (const auto& [y, xs] : rows) {
    SCOPED_TRACE(y);
    // The row index runs from -5 to 5. In C++ the remainder of a negative odd number is -1, so the
    // test has to be != 0, not == 1.
    const bool odd = ((y - 45) / 10) % 2 != 0;
    // Shifted rows run from 0 to 90, since stamps at -10 or 100 would only touch the picture's
    // edge.
    EXPECT_EQ(xs.size(), odd ? 10u : 11u);
    EXPECT_EQ(xs.front(), odd ? 0 : -5);
  }

  // Spacing: 50 % of a 20-pixel stamp gives a 30-pixel step; rows keep their index parity.
  const auto spaced = wc::tile_positions(200, 90, 20, 10, wc::TilePattern::Grid, 50);
  EXPECT_EQ(spaced[1].x - spaced[0].x, 30);
  // Non-finite spacing falls back to 45 %.
  const auto fallback = wc::tile_positions(200, 90, 20, 10, wc::TilePattern::Grid, NAN);
  EXPECT_EQ(fallback[1].x - fallback[0].x, 29);
}

TEST(WmcoreTiles, CountStaysBounded) {
  // One-pixel stamps without spacing would need 400 million positions, so the count has to be
  // limited.
  const auto many = wc::tile_positions(20000, 20000, 1, 1, wc::TilePattern::Staggered, 0);
  EXPECT_LT(many.size(), 40001u);
  EXPECT_GT(many.size(), 10000u);
  for (const Pos& p : many) {
    ASSERT_GT(p.x + 1, 0);
    ASSERT_LT(p.x, 20000);
  }
}

TEST(WmcoreBlend, PremultipliedRoundTripOverAllValues) {
  // A straight colour premultiplied into a layer and blended onto a fully
  // transparent picture pixel comes back within the rounding of both steps;
  // a layer pixel of alpha 0 leaves the picture alone.
  for (int a = 0; a < 256; ++a)
    for (int c = 0; c < 256; ++c) {
      const std::uint8_t straight[] = {static_cast<std::uint8_t>(c), 0, 255, static_cast<std::uint8_t>(a)};
      const Layer l = Layer::from_straight(1, 1, straight);
      ASSERT_LE(l.pixels[0], l.pixels[3]);
      std::uint8_t px[4] = {0, 0, 0, 0};
      wc::blend_rgba(px, 1, 1, l, 0, 0);
      if (a == 0) {
        ASSERT_EQ(px[0] | px[1] | px[2] | px[3], 0);
        continue;
      }
      ASSERT_EQ(px[3], a);
      // Premultiplying is off by at most 0.5, which dividing by alpha magnifies to 127.5 / a; the
      // second rounding adds another 0.5. At alpha 1 that allows 128, at alpha 255 only 1.
      ASSERT_LE(std::abs(px[0] - c), 0.5 + 127.5 / a) << "c " << c << " a " << a;
      ASSERT_EQ(px[2], 255);
      if (a == 255) {
        ASSERT_EQ(px[0], c);
      }
    }
}

TEST(WmcoreBlend, OpaqueTransparentAndClipped) {
  const Layer white = solid(10, 10, {255, 255, 255, 255});
  std::vector<std::uint8_t> rgb(20 * 20 * 3, 10);
  // Only the lower right quarter of the stamp falls inside the picture, covering its first five
  // rows and columns.
  wc::blend_rgb(rgb, 20, 20, white, -5, -5);
  for (std::uint32_t y = 0; y < 20; ++y)
    for (std::uint32_t x = 0; x < 20; ++x) ASSERT_EQ(rgb[(y * 20 + x) * 3], (x < 5 && y < 5) ? 255 : 10) << x << "," << y;
  // The stamp starts exactly one column past the last, and the next one ends just before the
  // first, so an off-by-one in the clipping would show.
  wc::blend_rgb(rgb, 20, 20, white, 20, 0);     // fully outside
  wc::blend_rgb(rgb, 20, 20, white, -10, -10);  // fully outside
  EXPECT_EQ(rgb[(19 * 20 + 19) * 3], 10);

  // Half-covered picture pixel: source-over in premultiplied space.
  const Layer half = solid(1, 1, {64, 0, 0, 128});
  std::vector<std::uint8_t> px = {200, 100, 0, 255};
  // The ground keeps 127 / 255 of its colour: 200 becomes 99.6, rounded to 100, and 100 becomes
  // 49.8, rounded to 50.
  wc::blend_rgba(px, 1, 1, half, 0, 0);
  EXPECT_EQ(px, (std::vector<std::uint8_t>{64 + 100, 50, 0, 255}));
  std::vector<std::uint8_t> trans = {200, 100, 0, 128};
  wc::blend_rgba(trans, 1, 1, half, 0, 0);
  // oa = 128 + 127·128/255 → 192; colour = (64 + 100·127/255 → 114) · 255 / 192
  EXPECT_EQ(trans[3], 192);
  // The 100 is the ground's red premultiplied, 200 * 128 / 255. The terms 127 and 96 round the two
  // divisions, and the result is 29166 / 192 = 151.
  EXPECT_EQ(trans[0], (255 * (64 + (100 * 127 + 127) / 255) + 96) / 192);
}

TEST(WmcoreFade, ScalesEveryChannel) {
  Layer l = solid(2, 1, {100, 50, 0, 200});
  // Colour and alpha shrink by the same factor, so the layer stays premultiplied.
  wc::fade(l, 0.5f);
  EXPECT_EQ(std::vector<std::uint8_t>(l.pixels.begin(), l.pixels.begin() + 4), (std::vector<std::uint8_t>{50, 25, 0, 100}));
  Layer keep = solid(1, 1, {1, 2, 3, 4});
  // Factors above 1 act as 1: alpha stays 4 and does not become 6.
  wc::fade(keep, 1.5f);
  EXPECT_EQ(keep.pixels[3], 4);
  wc::fade(keep, 0.0f);
  EXPECT_TRUE(keep.is_blank());
}
