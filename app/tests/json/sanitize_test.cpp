// Values beyond the float range read as infinities and are passed on; the
// engine's sanitising replaces them, and a watermark built from them is
// stamped without undefined behaviour (this binary runs under UBSan).
#include <cmath>

#include <gtest/gtest.h>

#include "base/memory.hpp"
#include "base/pixels.hpp"
#include "base/platform.hpp"
#include "json/edit_json.hpp"
#include "json/output.hpp"
#include "json/watermark_json.hpp"
#include "watermark/watermark.hpp"

namespace qd_vanteq_lib::json {
namespace {

using vanteq_core::watermark::WatermarkOptions;

// The options are checked three times: as parsed, as returned by sanitized(), and as taken by
// prepare. That last step gets the unsanitised struct on purpose, so the engine's own handling is
// exercised and not the caller's.
TEST(OutOfRangeFloats, ReachTheWatermarkAsInfinityAndAreSanitised) {
  // 1e39 fits a double but is above the largest float, about 3.4e38, so it turns into infinity
  // when stored in the float field. The read itself must still succeed.
  const auto read_back = read<WatermarkOptions>(Json::parse(R"({"enabled":true,"text":{"content":"Hi","sizePct":1e39}})"));
  ASSERT_TRUE(read_back.has_value()) << read_back.error();
  EXPECT_TRUE(std::isinf(read_back->text.size_pct));
  EXPECT_GT(read_back->text.size_pct, 0.0f);

  // read_back is const, so sanitized() hands back a separate value and the infinity is still in
  // read_back when prepare gets it below.
  const WatermarkOptions clean = read_back->sanitized();
  // 5 is the field's default. The value falls back to it and is not clamped to an upper limit.
  EXPECT_EQ(clean.text.size_pct, 5.0f);
  ASSERT_TRUE(read_back->is_active());

  vanteq_core::StdFs fs;
  vanteq_core::MemoryBudget budget{1ull << 30};
  // The result has two layers: an error, or a pointer that may be null. Both are ruled out before
  // apply is called through it.
  const auto engine = vanteq_core::watermark::prepare(fs, budget, *read_back);
  ASSERT_TRUE(engine.has_value()) << engine.error().message;
  ASSERT_NE(*engine, nullptr);
  const auto stamped = (*engine)->apply(vanteq_core::Picture::zeroed(64, 48, vanteq_core::Layout::Rgb8));
  // The width only shows that stamping ran to the end on a 64 × 48 picture; bad arithmetic on the
  // way would be reported by UBSan.
  EXPECT_EQ(stamped.width, 64u);
}

TEST(OutOfRangeFloats, EveryWatermarkAndEnhanceNumberAtInfinityIsSanitised) {
  // Both signs appear, so positive and negative infinity are covered. In the custom point one
  // coordinate is a valid 0.5, which shows that a single bad coordinate drops the pair.
  const auto options = read<WatermarkOptions>(Json::parse(
      R"({"enabled":true,"mode":"tiled","text":{"content":"Hi","sizePct":-1e39,"opacity":1e39,"rotation":1e39,)"
      R"("lineSpacing":-1e39},"image":{"widthPct":1e39,"opacity":-1e39,"rotation":1e39},)"
      R"("place":{"marginPct":1e39,"custom":[1e39,0.5]},"tile":{"spacingPct":1e39,"opacity":1e39,"rotation":-1e39}})"));
  ASSERT_TRUE(options.has_value()) << options.error();
  // Every infinity falls back to the field's default; the custom point goes.
  WatermarkOptions expected;
  // Values that were valid in the input must survive sanitising, so they are set again here; the
  // rest of expected stays as default-constructed.
  expected.enabled = true;
  expected.mode = vanteq_core::watermark::WmMode::Tiled;
  expected.text.content = "Hi";
  // Comparing the written JSON checks the fields together, and a failure prints both texts.
  EXPECT_EQ(compact(write(options->sanitized())), compact(write(expected)));

  vanteq_core::StdFs fs;
  vanteq_core::MemoryBudget budget{1ull << 30};
  const auto engine = vanteq_core::watermark::prepare(fs, budget, *options);
  ASSERT_TRUE(engine.has_value()) << engine.error().message;
  ASSERT_NE(*engine, nullptr);
  // This run takes the tiled mode and a four-channel picture, where the test above used Rgb8.
  EXPECT_EQ((*engine)->apply(vanteq_core::Picture::zeroed(80, 60, vanteq_core::Layout::Rgba8)).height, 60u);

  const auto enhance = read<vanteq_core::enhcore::EnhanceOptions>(Json::parse(
      R"({"enabled":true,"auto":{"enabled":true,"strength":1e39},"light":[1e39,-1e39,1e39,-1e39,1e39,-1e39],)"
      R"("sharpen":{"enabled":true,"amount":1e39,"radius":-1e39,"threshold":1e39},)"
      R"("deblur":{"enabled":true,"auto":false,"sigma":1e39,"strength":-1e39}})"));
  ASSERT_TRUE(enhance.has_value()) << enhance.error();
  vanteq_core::enhcore::EnhanceOptions fallback;
  fallback.enabled = true;
  fallback.automatic.enabled = true;
  fallback.sharpen.enabled = true;
  // In the order of the JSON keys: enabled, auto, sigma, strength. The first two come from the
  // input, while 1.5 and 70 replace the infinities.
  fallback.deblur = {true, false, 1.5f, 70.0f};
  EXPECT_TRUE(enhance->sanitized() == fallback);
  // The question is put to the unsanitised options, so infinite strengths must not make them look
  // inactive.
  EXPECT_TRUE(enhance->is_active());
}

}  // namespace
}  // namespace qd_vanteq_lib::json
