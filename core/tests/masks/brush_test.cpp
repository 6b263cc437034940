/*
 * Checks that replaying a list of brush operations onto a base mask gives exact bytes. Small
 * helpers build a base and strokes, the replay wrapper runs the first `cursor` operations, and the
 * result is compared with a hand-computed value, with another replay, or with a stored hash.
 * Comparing two replays lets a test state a rule, such as clamping or skipping, without spelling
 * out pixels. The error and scaling tests call the library directly, because they need the failure
 * itself or the scale argument.
 */
#include "masks/brush.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>

#include "segment/sha256.hpp"

using namespace vanteq_core;
using refine::OpDto;
using refine::ResetOp;
using refine::StrokeOp;
namespace sha256 = ai_bgremove::sha256;

namespace {

using Mask = std::vector<std::uint8_t>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Mask filled(std::uint32_t w, std::uint32_t h, std::uint8_t v) { return Mask(std::size_t{w} * h, v); }

// The value depends on both coordinates, so a pixel restored from the wrong place shows up. It
// wraps at 256: (1, 2) gives 7 + 26 = 33, and (29, 19) gives 450 % 256 = 194.
Mask ramp(std::uint32_t w, std::uint32_t h) {
  Mask m(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) m[std::size_t{y} * w + x] = static_cast<std::uint8_t>((7 * x + 13 * y) % 256);
  return m;
}

// Points are a flat list of x, y pairs, so {5, 10, 35, 10} is one segment from (5, 10) to (35,
// 10).
OpDto stroke(std::string mode, double size, double softness, std::vector<double> pts) {
  return StrokeOp{std::move(mode), size, softness, std::move(pts)};
}

// For replays that must succeed. An error is recorded with its message but does not stop the test;
// the caller then gets an empty mask.
Mask replay(std::uint32_t w, std::uint32_t h, const Mask& base, const std::vector<OpDto>& ops,
            std::size_t cursor) {
  auto out = refine::replay_mask(w, h, base, ops, cursor);
  EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().message);
  return out ? *out : Mask{};
}

std::uint8_t at(const Mask& m, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
  return m[std::size_t{y} * w + x];
}

// The ops file form of one operation (the app layer owns the real decoder).
OpDto from_json(const nlohmann::json& j) {
  // Whatever is not a reset is read as a stroke, and `at` throws on an absent field, so an
  // incomplete fixture fails loudly.
  if (j.at("op") == "reset") return ResetOp{};
  return StrokeOp{j.at("mode").get<std::string>(), j.at("size").get<double>(),
                  j.at("softness").get<double>(), j.at("pts").get<std::vector<double>>()};
}

}  // namespace

TEST(BrushEngine, DotWeights) {
  // Hand-computed: size 3, softness 0 at a pixel centre gives R = 2, E = 1;
  // distance 1 has full weight, distance √2 weight round(smoothstep(2 − √2) · 255) = 160,
  // distance 2 lies on the outer radius and is untouched.
  struct Row {
    const char* mode; double size; std::uint8_t base; std::uint32_t x, y; std::uint8_t want;
  } rows[] = {
      {"erase", 1, 255, 10, 10, 0},     {"erase", 1, 255, 11, 10, 255}, {"erase", 1, 255, 10, 9, 255},
      {"restore", 1, 0, 10, 10, 255},   {"restore", 1, 0, 9, 10, 0},
      {"erase", 3, 255, 11, 10, 0},     {"erase", 3, 255, 11, 11, 255 - 160},
      {"erase", 3, 255, 12, 10, 255},   {"restore", 3, 0, 9, 9, 160},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.mode << " size " << r.size << " at " << r.x << "," << r.y);
    const Mask base = filled(21, 21, r.base);
    // The dot sits at the centre of pixel (10, 10), so offsets between pixels are whole numbers.
    // At (11, 11) a base of 255 loses 160 and keeps 95, while restoring from 0 at (9, 9) reaches
    // 160.
    const Mask out = replay(21, 21, base, {stroke(r.mode, r.size, 0, {10.5, 10.5})}, 1);
    EXPECT_EQ(at(out, 21, r.x, r.y), r.want);
  }
}

TEST(BrushEngine, OverlapAppliesStrongestWeightOnce) {
  const Mask base = filled(40, 20, 255);
  const Mask once = replay(40, 20, base, {stroke("erase", 9, 0.7, {5, 10, 35, 10})}, 1);
  // The same segment is walked three times within one stroke. Softness 0.7 matters here: fully
  // erased pixels stay 0 however often they are hit, and only partial weights at the rim would
  // reveal repeated blending.
  const Mask back_and_forth =
      replay(40, 20, base, {stroke("erase", 9, 0.7, {5, 10, 35, 10, 5, 10, 35, 10})}, 1);
  EXPECT_EQ(once, back_and_forth);
  // A second stroke does blend again from the first one's result.
  const Mask twice = replay(40, 20, base,
                            {stroke("erase", 9, 0.7, {5, 10, 35, 10}), stroke("erase", 9, 0.7, {5, 10, 35, 10})}, 2);
  EXPECT_NE(once, twice);
}

TEST(BrushEngine, RevertResetAndCursor) {
  const std::uint32_t w = 30, h = 20;
  const Mask base = ramp(w, h);
  const OpDto erase = stroke("erase", 8, 0.2, {15, 10});
  // At size 30 this covers the whole size 8 erase around the same centre, including its soft rim,
  // so nothing of the erase may remain.
  const OpDto revert = stroke("revert", 30, 0, {15, 10});

  EXPECT_EQ(replay(w, h, base, {erase, revert}, 2), base) << "revert over the erased area restores the base";
  EXPECT_EQ(replay(w, h, base, {revert}, 1), base) << "revert over untouched pixels changes nothing";
  EXPECT_EQ(replay(w, h, base, {erase, OpDto{ResetOp{}}}, 2), base) << "reset within the cursor";
  // The cursor counts operations, it is not an index: 1 runs the erase and leaves the reset out.
  EXPECT_EQ(replay(w, h, base, {erase, OpDto{ResetOp{}}}, 1), replay(w, h, base, {erase}, 1))
      << "reset beyond the cursor";
  EXPECT_EQ(replay(w, h, base, {erase, erase}, 0), base) << "cursor 0";
  EXPECT_EQ(replay(w, h, base, {erase}, 99), replay(w, h, base, {erase}, 1)) << "cursor past the end";
}

TEST(BrushEngine, OddInputs) {
  const std::uint32_t w = 16, h = 12;
  const Mask base = filled(w, h, 255);
  EXPECT_EQ(replay(w, h, base, {stroke("erase", 4, 0, {kNaN, 3})}, 1), base) << "NaN point skipped";
  // The infinite pair is skipped, and the trailing 5 has no partner, so nothing is left to paint.
  EXPECT_EQ(replay(w, h, base, {stroke("erase", 4, 0, {kInf, 3, 5})}, 1), base) << "inf and odd tail";
  EXPECT_EQ(replay(w, h, base, {stroke("erase", 4, 0, {})}, 1), base) << "no points";
  // A non-finite pair neither paints nor becomes the previous point.
  EXPECT_EQ(replay(w, h, base, {stroke("erase", 3, 0, {2, 6, kNaN, 0, 13, 6})}, 1),
            replay(w, h, base, {stroke("erase", 3, 0, {2, 6, 13, 6})}, 1));
  EXPECT_EQ(replay(w, h, base, {stroke("erase", 5, 5, {8, 6})}, 1),
            replay(w, h, base, {stroke("erase", 5, 1, {8, 6})}, 1)) << "softness 5 is 1";
  EXPECT_EQ(replay(w, h, base, {stroke("erase", 5, -1, {8, 6})}, 1),
            replay(w, h, base, {stroke("erase", 5, 0, {8, 6})}, 1)) << "softness -1 is 0";
  EXPECT_EQ(replay(w, h, base, {stroke("erase", 5, kNaN, {8, 6})}, 1),
            replay(w, h, base, {stroke("erase", 5, 0, {8, 6})}, 1)) << "NaN softness is 0";
  // Accepted huge values: the box is clamped before any integer conversion.
  EXPECT_EQ(replay(w, h, base, {stroke("erase", 1e300, 0, {8, 6})}, 1), filled(w, h, 0));
  // The end points are finite and so pass the point filter, but the square of their distance
  // exceeds the range of a double. The expected result is an unchanged mask.
  EXPECT_EQ(replay(w, h, base, {stroke("erase", 4, 0, {-1e300, 6, 1e300, 6})}, 1), base);
  EXPECT_EQ(replay(w, h, base, {stroke("erase", 4, 0, {1e300, 1e300})}, 1), base);
}

TEST(BrushEngine, Errors) {
  const Mask base = filled(10, 10, 255);
  struct Row {
    const char* name;
    // Strokes here have no points, so an error can come only from validation, not from painting.
    // The rows show two scopes: modes are checked in the whole list, sizes only before the cursor.
    std::vector<OpDto> ops;
    std::size_t cursor;
    Mask base;
    const char* message;  // nullptr: succeeds
  } rows[] = {
      {"unknown mode beyond cursor", {stroke("erase", 3, 0, {}), stroke("paint", 3, 0, {})}, 1, base,
       "unknown brush mode"},
      {"mode is case-sensitive", {stroke("Erase", 3, 0, {})}, 1, base, "unknown brush mode"},
      {"size below 1", {stroke("erase", 0.5, 0, {})}, 1, base, "invalid stroke: size must be >= 1"},
      {"NaN size", {stroke("erase", kNaN, 0, {})}, 1, base, "invalid stroke: size must be >= 1"},
      {"infinite size", {stroke("erase", kInf, 0, {})}, 1, base, "invalid stroke: size must be >= 1"},
      {"bad size beyond cursor", {stroke("erase", 3, 0, {}), stroke("erase", 0.5, 0, {})}, 1, base, nullptr},
      {"short base", {}, 0, Mask(99, 255), "mask size does not match image"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto out = refine::replay_mask(10, 10, r.base, r.ops, r.cursor);
    if (r.message == nullptr) {
      EXPECT_TRUE(out.has_value());
      continue;
    }
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().message, r.message);
    EXPECT_EQ(out.error().kind, ErrorKind::InvalidOptions);
  }
  // An empty base does match 0 × 5 pixels, so the zero side itself has to be refused.
  EXPECT_FALSE(refine::replay_mask(0, 5, {}, {}, 0).has_value()) << "zero side";
}

TEST(BrushEngine, ScaledReplayMatchesFullSize) {
  // Replaying at half scale is the same as painting the halved stroke.
  namespace eng = refine::engine;
  const Mask base = filled(20, 20, 255);
  const std::vector<eng::Entry> full{eng::Stroke{{4, 4, 16, 12}, 6, 0.5, eng::BrushMode::Erase}};
  const std::vector<eng::Entry> half{eng::Stroke{{2, 2, 8, 6}, 3, 0.5, eng::BrushMode::Erase}};
  // Scale 0.5 halves the points and the size, 6 to 3, but leaves the softness at 0.5, since that
  // is a proportion and not a length.
  EXPECT_EQ(eng::replay(20, 20, base, full, 1, 0.5).value(), eng::replay(20, 20, base, half, 1, 1.0).value());
  // The scaled size never drops below 1.
  const std::vector<eng::Entry> tiny{eng::Stroke{{10, 10}, 1, 0, eng::BrushMode::Erase}};
  // Unclamped, 1 × 0.01 would fall under the minimum size of 1 that stroke validation demands.
  EXPECT_TRUE(eng::replay(20, 20, base, tiny, 1, 0.01).has_value());
}

TEST(BrushEngine, GoldenVectors) {
  std::ifstream in(std::string(VANTEQ_FIXTURES) + "/brush_golden.json");
  ASSERT_TRUE(in) << "missing fixture";
  const nlohmann::json doc = nlohmann::json::parse(in);
  // Without this, a fixture with no cases would pass having checked nothing.
  ASSERT_FALSE(doc.at("cases").empty());
  for (const auto& c : doc.at("cases")) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    const auto w = c.at("width").get<std::uint32_t>(), h = c.at("height").get<std::uint32_t>();
    const std::string kind = c.at("base");
    // A kind other than "ramp" or "full" gives an all-zero base.
    const Mask base = kind == "ramp" ? ramp(w, h) : filled(w, h, kind == "full" ? 255 : 0);
    std::vector<OpDto> ops;
    for (const auto& op : c.at("ops")) ops.push_back(from_json(op));
    const Mask out = replay(w, h, base, ops, c.at("cursor").get<std::size_t>());
    // The digest covers the whole mask, so one pixel off by one fails the case; the trace names
    // the case but not the pixel.
    EXPECT_EQ(sha256::to_hex(sha256::digest(out)), c.at("sha256").get<std::string>());
  }
}
