/*
 * Exercises the watermark engine from size choice to stamped pixels, and its layer cache on its
 * own. A picture's dimensions go into layer_and_pos, which picks an integer size key, caches the
 * layer under it and returns that layer with its position; build_layer takes such a key directly
 * and skips placement, while apply stamps a whole picture. The cache fills even through a const
 * Engine, so the tests that compare exact keys or byte totals start from a fresh engine. Expected
 * values are mostly hand-computed percentages of the picture's sides.
 */
#include <gtest/gtest.h>

#include <barrier>
#include <cmath>
#include <thread>

#include "watermark/watermark.hpp"
#include "watermark/layer.hpp"

namespace wm = vanteq_core::watermark;
using vanteq_core::Layout;
using vanteq_core::Picture;
using wm::Engine;
using wm::Layer;
using wm::WatermarkOptions;

namespace {

// The shadow is off so that a layer's extent comes from the glyphs alone; tests that need a shadow
// switch it on afterwards.
WatermarkOptions text_options(std::string content, float size_pct = 5) {
  WatermarkOptions o;
  o.enabled = true;
  o.text.content = std::move(content);
  o.text.size_pct = size_pct;
  o.text.shadow = false;
  return o.sanitized();
}

// Sanitizes again because tests edit the options after text_options has returned them. Text stamps
// need no logo, hence the null layer.
Engine text_engine(const WatermarkOptions& o) { return Engine(o.sanitized(), nullptr); }

std::shared_ptr<const Layer> opaque_logo(std::uint32_t w, std::uint32_t h) {
  auto l = std::make_shared<Layer>(Layer::transparent(w, h));
  std::fill(l->pixels.begin(), l->pixels.end(), std::uint8_t{255});
  return l;
}

WatermarkOptions logo_options(float width_pct) {
  WatermarkOptions o;
  o.enabled = true;
  o.kind = wm::WmKind::Image;
  o.image.path = "/logo.png";
  o.image.width_pct = width_pct;
  o.image.opacity = 1;
  return o.sanitized();
}

}  // namespace

TEST(WatermarkEngine, SizeKeysFollowTheShorterSide) {
  struct Row { std::uint32_t w, h; float size_pct; std::uint32_t key; };
  // Only the first element has to name Row: it lets the list's type be deduced, and the bare
  // braces then convert to it.
  for (const Row& r : {Row{4000, 3000, 5, 600}, {300, 200, 5, 40}, {100, 100, 1, 16}, {3000, 4000, 5, 600}}) {
    SCOPED_TRACE(testing::Message() << r.w << "x" << r.h);
    const Engine e = text_engine(text_options("Shop", r.size_pct));
    (void)e.layer_and_pos(r.w, r.h);
    // The key is four times the text size in pixels: 5 % of 3000 is 150, giving 600. For 100 x 100
    // at 1 % that would be 4, but the key does not go below 16. Swapping the sides changes
    // nothing.
    EXPECT_EQ(e.cached_keys(), std::vector<std::uint32_t>{r.key});
  }
}

TEST(WatermarkEngine, LogoWidthFollowsThePicture) {
  const Engine e(logo_options(20), opaque_logo(500, 250));
  const wm::Stamp s = e.layer_and_pos(1000, 800);
  EXPECT_EQ(s.layer->width, 200u);
  EXPECT_EQ(s.layer->height, 100u);
  // Bottom right, margin 3 % of 800 = 24.
  EXPECT_EQ(s.x, 1000 - 200 - 24);
  EXPECT_EQ(s.y, 800 - 100 - 24);
  // On a 10 × 10 picture the margin rounds to 0: a 2 × 1 stamp in the very corner.
  const wm::Stamp tiny = e.layer_and_pos(10, 10);
  // 20 % of 10 is 2 pixels, and the logo's 2:1 shape makes the height 1, so the corner position is
  // 10 - 2 = 8 and 10 - 1 = 9.
  EXPECT_EQ(tiny.layer->width, 2u);
  EXPECT_EQ(tiny.x, 8);
  EXPECT_EQ(tiny.y, 9);
}

TEST(WatermarkEngine, MarginsAndAnchors) {
  WatermarkOptions o = text_options("x");
  o.place.anchor = wm::Anchor::TopLeft;
  const Engine e = text_engine(o);
  const wm::Stamp big = e.layer_and_pos(1000, 800);
  EXPECT_EQ(big.x, 24);
  EXPECT_EQ(big.y, 24);
  // The anchor is still TopLeft here, so a centred result shows that a custom position wins over
  // it.
  o.place.custom = std::array<float, 2>{0.5f, 0.5f};
  const wm::Stamp centred = text_engine(o).layer_and_pos(1000, 800);
  EXPECT_NEAR(centred.x + centred.layer->width / 2.0, 500, 1);
  EXPECT_NEAR(centred.y + centred.layer->height / 2.0, 400, 1);
}

TEST(WatermarkEngine, FitLoopShrinksStampsThatDoNotFit) {
  for (auto mode : {wm::WmMode::Single, wm::WmMode::Tiled}) {
    WatermarkOptions o = text_options("WWWWWWWWWWWW", 40);
    o.mode = mode;
    o.tile.rotation = 0;
    const Engine e = text_engine(o);
    const wm::Stamp s = e.layer_and_pos(1000, 1000);
    // A single stamp must leave the 3 % margin, 30 pixels, free on both sides, which gives 940; a
    // tiled one may use the full 1000.
    const std::uint32_t limit = mode == wm::WmMode::Single ? 1000 - 2 * 30 : 1000;
    EXPECT_LE(s.layer->width, limit);
    EXPECT_GT(s.layer->width, limit * 0.9);  // shrinks by about 2 % more than needed
    // At least one retry must happen, and each size tried leaves its own key: the start, 4 x 400 =
    // 1600, plus at most 16 smaller ones.
    EXPECT_GE(e.cached_keys().size(), 2u);
    EXPECT_LE(e.cached_keys().size(), 17u);
    EXPECT_EQ(e.cached_keys().front(), 1600u);  // the starting size came first
  }
}

TEST(WatermarkEngine, RotatedTextIsSupersampledAndQuarterTurnsAreExact) {
  WatermarkOptions o = text_options("Shop");
  const Layer upright = text_engine(o).build_layer(200);
  o.text.rotation = 90;
  const Layer quarter = text_engine(o).build_layer(200);
  EXPECT_EQ(quarter.width, upright.height);
  EXPECT_EQ(quarter.height, upright.width);
  o.text.rotation = 45;
  const Layer slanted = text_engine(o).build_layer(200);
  // The box that encloses the upright stamp after a 45 degree turn; the extra pixel below allows
  // for rounding.
  const auto expect = vanteq_core::wmcore::rotated_size(upright.width, upright.height, 45);
  // Trimmed to its ink, the turned stamp lies inside the turned box of the upright one.
  EXPECT_LE(slanted.width, expect[0] + 1);
  EXPECT_LE(slanted.height, expect[1] + 1);
  // Without a lower bound, a layer that was never turned would pass the two checks above.
  EXPECT_GT(slanted.height, upright.height * 1.5);
}

TEST(WatermarkEngine, ShadowAndOpacityShapeTheStamp) {
  WatermarkOptions o = text_options("I");
  o.text.color = {255, 255, 255};
  o.text.opacity = 1;
  const Layer plain = text_engine(o).build_layer(400);
  o.text.shadow = true;
  const Layer shadowed = text_engine(o).build_layer(400);
  EXPECT_GT(shadowed.width, plain.width);
  o.text.opacity = 0.5f;
  const Layer faded = text_engine(o).build_layer(400);
  std::uint8_t max_alpha = 0;
  // Every fourth byte from index 3 is alpha. Half of 255 is 127.5, rounded to 128; the shadow is
  // still on, so the peak also shows that it adds no alpha beneath the glyphs.
  for (std::size_t i = 3; i < faded.pixels.size(); i += 4) max_alpha = std::max(max_alpha, faded.pixels[i]);
  EXPECT_EQ(max_alpha, 128);
}

TEST(WatermarkEngine, LayersStayUnderThePixelCap) {
  // A long line turned by -30° and a tall narrow logo at full width would each
  // need gigabytes before the fit loop could shrink them.
  WatermarkOptions o = text_options(std::string(120, 'M'), 40);
  o.mode = wm::WmMode::Tiled;
  o.text.shadow = true;
  const Engine text = text_engine(o);
  const Layer huge = text.build_layer(4 * 400);
  // The product is taken in double because 32-bit arithmetic could wrap and hide an oversized
  // layer. The lower bound below catches a cap that shrinks far more than it has to.
  EXPECT_LE(double(huge.width) * huge.height * 4, wm::kMaxLayerPixels * 1.05);
  EXPECT_GT(double(huge.width) * huge.height * 4, wm::kMaxLayerPixels * 0.3);

  // Full width would be 4000 pixels, and the 1:400 shape makes that 1,600,000 rows, about 25.6 GB.
  // Fitted to 3000 - 180 = 2820 rows the logo is only some 7 pixels wide, and the byte check shows
  // that no oversized layer was left in the cache.
  const Engine logo(logo_options(100), opaque_logo(10, 4000));
  const wm::Stamp s = logo.layer_and_pos(4000, 3000);
  EXPECT_LE(s.layer->height, 3000u - 2 * 90);
  EXPECT_LE(logo.cached_bytes(), 3000u * 100 * 4);

}

TEST(WatermarkEngine, ApplyConvertsLayoutsAndStampsPixels) {
  WatermarkOptions o = text_options("IIII", 20);
  o.text.opacity = 1;
  o.place.anchor = wm::Anchor::Center;
  const Engine e = text_engine(o);
  struct Row { Layout in, out; };
  // Layouts with alpha come out as Rgba8 and the others as Rgb8, whatever their sample depth was.
  for (const Row& r : {Row{Layout::L8, Layout::Rgb8}, {Layout::La16, Layout::Rgba8}, {Layout::Rgb32F, Layout::Rgb8},
                       {Layout::Rgba16, Layout::Rgba8}, {Layout::Rgb8, Layout::Rgb8}, {Layout::Rgba8, Layout::Rgba8}}) {
    SCOPED_TRACE(static_cast<int>(r.in));
    const Picture out = e.apply(Picture::zeroed(200, 100, r.in));
    ASSERT_EQ(out.layout, r.out);
    std::size_t changed = 0;
    // The input is all zero, so each non-zero byte was written by the stamp.
    for (std::uint8_t v : out.data) changed += v != 0;
    EXPECT_GT(changed, 100u);
    // Nothing lands in the corner, far from the centred stamp.
    EXPECT_EQ(out.data[0], 0);
  }
  // A picture without pixels comes back in its own layout, not converted to 8 bits.
  const Picture empty = e.apply(Picture::zeroed(0, 5, Layout::L16));
  EXPECT_EQ(empty.layout, Layout::L16);
}

TEST(WatermarkEngine, TiledStampsCoverThePicture) {
  WatermarkOptions o = text_options("A", 5);
  o.mode = wm::WmMode::Tiled;
  o.tile.opacity = 1;
  const Engine e = text_engine(o);
  const Picture out = e.apply(Picture::zeroed(400, 300, Layout::Rgb8));
  std::size_t rows_hit = 0;
  for (std::uint32_t y = 0; y < 300; y += 30) {
    bool hit = false;
    // Looks at two rows, 10 apart, in each 30-row band. The last band starts at 270, so y + 10
    // stays inside the picture; 8 of the 10 bands must be hit, as gaps between tiles may swallow
    // some.
    for (std::uint32_t x = 0; x < 400 * 3 && !hit; ++x) hit = out.row(y)[x] != 0 || out.row(y + 10)[x] != 0;
    rows_hit += hit;
  }
  EXPECT_GE(rows_hit, 8u);
}

TEST(WatermarkEngine, EmptyTextGivesTheEmptyStamp) {
  const Engine e = text_engine(text_options("\u4E00"));  // no face draws it
  const Layer l = e.build_layer(100);
  EXPECT_EQ(l.width, 1u);
  EXPECT_TRUE(l.is_blank());
  const Picture in = Picture::zeroed(50, 50, Layout::Rgb8);
  EXPECT_EQ(e.apply(Picture::zeroed(50, 50, Layout::Rgb8)).data, in.data);
}

TEST(WatermarkLayerCache, EvictsOldestByCountAndByBytes) {
  wm::LayerCache cache;
  const auto tiny = std::make_shared<const Layer>(Layer::empty());
  // Keys 0 to 64 are one more than the cache holds, so key 0 goes. At 4 bytes a layer, the byte
  // limit plays no part.
  for (std::uint32_t k = 0; k < 65; ++k) cache.insert(k, tiny);
  EXPECT_EQ(cache.size(), 64u);
  EXPECT_FALSE(cache.find(0));
  EXPECT_TRUE(cache.find(1));
  EXPECT_EQ(cache.order().front(), 1u);
  EXPECT_EQ(cache.bytes(), 64u * 4);
  (void)cache.find(1);  // a lookup does not refresh the key
  cache.insert(100, tiny);
  EXPECT_FALSE(cache.find(1));

  wm::LayerCache by_bytes;
  const auto big = std::make_shared<const Layer>(Layer::transparent(2048, 2048));  // 16 MiB
  for (std::uint32_t k = 0; k < 6; ++k) by_bytes.insert(k, big);
  EXPECT_EQ(by_bytes.size(), 6u);  // exactly 96 MiB stays
  // A seventh 16 MiB layer would make 112 MiB, so the oldest key is dropped to get back to 96.
  by_bytes.insert(6, big);
  EXPECT_EQ(by_bytes.size(), 6u);
  EXPECT_FALSE(by_bytes.find(0));
  EXPECT_EQ(by_bytes.bytes(), 6u * big->byte_size());
  by_bytes.insert(3, big);  // replacing counts the key once
  EXPECT_EQ(by_bytes.bytes(), 6u * big->byte_size());
  // Key 3 keeps its place in the order when replaced, so it gains no extra lifetime.
  EXPECT_EQ(by_bytes.order(), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6}));

  wm::LayerCache single;
  const auto giant = std::make_shared<const Layer>(Layer::transparent(6000, 5000));  // 114 MiB
  single.insert(1, giant);
  EXPECT_EQ(single.size(), 1u);  // the only entry stays
  // Now the giant is no longer alone and the total is over the limit, so the oldest entry goes and
  // the new one survives.
  single.insert(2, tiny);
  EXPECT_EQ(single.order(), std::vector<std::uint32_t>{2});
}

TEST(WatermarkEngine, ThreadsRacingOnOneKeyShareOneEntry) {
  const Engine e = text_engine(text_options("Race"));
  constexpr int kThreads = 8;
  std::barrier start(kThreads);
  // Sized before the threads start: each one writes only its own element, so no lock is needed and
  // nothing reallocates.
  std::vector<std::shared_ptr<const Layer>> got(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      // Holds every thread until all eight have arrived, so the lookups hit the empty cache
      // together.
      start.arrive_and_wait();
      got[i] = e.layer_and_pos(800, 600).layer;
    });
  // Joining comes before any ASSERT, since an early return with a joinable thread would terminate
  // the program.
  for (auto& t : threads) t.join();
  EXPECT_EQ(e.cached_keys(), std::vector<std::uint32_t>{120});
  for (const auto& l : got) {
    ASSERT_TRUE(l);
    // Compares pixels and not pointers, because racing threads may each have built a layer of
    // their own; the byte total below shows that just one is counted.
    EXPECT_EQ(l->pixels, got[0]->pixels);
  }
  EXPECT_EQ(e.cached_bytes(), got[0]->byte_size());
}
