// Mask prediction tests: resampling weights and passes against plain
// reference loops, the transparency policies, cancellation, output checks,
// and the embedded model on a real portrait.
#include "segment/prep.hpp"
#include "codec/codec.hpp"
#include "base/pixels.hpp"
#include "support/tflite_builder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

namespace am = vanteq_core::ai_mediapipe;
namespace prep = vanteq_core::ai_bgremove::prep;
namespace tb = tflite_builder;
using vanteq_core::ErrorKind;

namespace {

// The generator and its seed fix the byte sequence, so two calls with equal arguments give equal
// pictures. With `opaque` set, alpha is overwritten with 255, which keeps a picture away from
// predict_mask's transparency policies.
std::vector<std::uint8_t> random_rgba(std::size_t w, std::size_t h, unsigned seed, bool opaque = true) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> px(w * h * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(rng());
  if (opaque) {
    for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  }
  return px;
}

// The resampler as two whole passes over an intermediate picture, the plain
// form the streaming implementation must reproduce bit for bit.
std::vector<std::uint8_t> reference_resize(const std::vector<std::uint8_t>& px, std::size_t w, std::size_t h,
                                           std::size_t tw, std::size_t th, bool bicubic) {
  // One tap list per target column and one per target row. The horizontal pass runs first, and
  // since float sums round differently in another order, swapping the passes could break the exact
  // comparison.
  const auto cols = prep::resample_weights(bicubic, w, tw);
  const auto rows = prep::resample_weights(bicubic, h, th);
  // Intermediate rows keep the source height but already have the target width. They stay float,
  // so rounding to bytes happens once, at the end, and alpha is dropped here.
  std::vector<float> mid(h * tw * 3);
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < tw; ++x) {
      for (std::size_t c = 0; c < 3; ++c) {
        float s = 0;
        for (const prep::Tap& t : cols[x]) s += t.weight * static_cast<float>(px[(y * w + t.index) * 4 + c]);
        mid[(y * tw + x) * 3 + c] = s;
      }
    }
  }
  std::vector<std::uint8_t> out(th * tw * 3);
  for (std::size_t y = 0; y < th; ++y) {
    for (std::size_t k = 0; k < tw * 3; ++k) {
      float s = 0;
      // The vertical pass never mixes columns or channels, so k simply walks the interleaved
      // samples of a row.
      for (const prep::Tap& t : rows[y]) s += t.weight * mid[t.index * tw * 3 + k];
      // Rounds halves up, so 127.5 becomes 128. Bicubic weights can be negative and overshoot the
      // byte range, and converting an out-of-range float to a byte is undefined, so the clamp must
      // come before the cast.
      out[y * tw * 3 + k] = static_cast<std::uint8_t>(std::clamp(std::floor(s + 0.5f), 0.0f, 255.0f));
    }
  }
  return out;
}

// A model whose output is `bias` everywhere (zero weights).
am::SelfieSegmenter constant_model(float bias) {
  auto g = am::SelfieSegmenter::parse(tb::minimal_model({0, 0, 0}, bias).serialize());
  // ASSERT_TRUE needs a void function, so a parse failure is recorded here and a
  // default-constructed segmenter is returned to let the caller carry on.
  EXPECT_TRUE(g) << g.error().message;
  return g ? std::move(*g) : am::SelfieSegmenter{};
}

}  // namespace

TEST(ResampleWeights, BicubicIdentityAndAreaCoverage) {
  // At equal sizes the bicubic kernel falls exactly on the source pixels: of the four taps, the
  // second carries weight 1 and the others exactly 0.
  const auto same = prep::resample_weights(true, 256, 256);
  ASSERT_EQ(same.size(), 256u);
  for (std::size_t i = 0; i < 256; ++i) {
    ASSERT_EQ(same[i].size(), 4u);
    EXPECT_EQ(same[i][1].index, i);
    EXPECT_EQ(same[i][0].weight, 0.0f);
    EXPECT_EQ(same[i][1].weight, 1.0f);
    EXPECT_EQ(same[i][2].weight, 0.0f);
    EXPECT_EQ(same[i][3].weight, 0.0f);
  }
  EXPECT_EQ(same[0][0].index, 0u);  // border taps repeat the edge
  EXPECT_EQ(same[255][3].index, 255u);
  // The sources cover a slight shrink, an enlargement, a strong shrink of about 23 source pixels
  // per target pixel, and a single pixel that must serve all 256 targets.
  for (std::size_t source : {300u, 200u, 6000u, 1u}) {
    SCOPED_TRACE(source);
    const auto area = prep::resample_weights(false, source, 256);
    for (const auto& taps : area) {
      double sum = 0;
      for (const prep::Tap& t : taps) {
        EXPECT_GT(t.weight, 0.0f);
        EXPECT_LT(t.index, source);
        sum += t.weight;
      }
      // Weights that add up to 1 keep a flat colour at its brightness.
      EXPECT_NEAR(sum, 1.0, 1e-6);
      if (source < 256) {
        EXPECT_LE(taps.size(), 2u);  // enlarging: one or two taps
      }
    }
  }
}

TEST(ResizeRgbaToRgb, MatchesTheTwoPassReference) {
  const auto px = random_rgba(256, 256, 1);
  auto same = prep::resize_rgba_to_rgb(px, 256, 256, 256, 256, true, {});
  ASSERT_TRUE(same);
  for (std::size_t i = 0; i < 256 * 256; ++i) {
    // Equal sizes must copy the colours untouched; source pixels are four bytes apart and result
    // pixels three.
    ASSERT_TRUE(std::equal(px.begin() + 4 * i, px.begin() + 4 * i + 3, same->begin() + 3 * i)) << i;
  }
  struct Row {
    std::size_t w, h;
    bool bicubic;
  };
  // The sizes mix the directions: 300x200 shrinks across and enlarges down, 517x1030 shrinks both
  // ways, 100x37 enlarges both ways, and with 1x1 the bicubic taps can only repeat the one pixel.
  for (const Row& r : {Row{300, 200, false}, Row{517, 1030, false}, Row{100, 37, true}, Row{1, 1, true}}) {
    SCOPED_TRACE(testing::Message() << r.w << "x" << r.h);
    const auto src = random_rgba(r.w, r.h, 2);
    auto got = prep::resize_rgba_to_rgb(src, r.w, r.h, 256, 256, r.bicubic, {});
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, reference_resize(src, r.w, r.h, 256, 256, r.bicubic));
  }
}

TEST(ResizeRgbaToRgb, ErrorsAndCancelCadence) {
  // 0 x 5 x 4 is 0, which matches the empty buffer, so the length check alone would let this
  // through.
  auto zero = prep::resize_rgba_to_rgb({}, 0, 5, 256, 256, true, {});
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().message, "zero-sized image");
  const std::vector<std::uint8_t> short_buffer(10 * 10 * 4 - 1);
  auto wrong = prep::resize_rgba_to_rgb(short_buffer, 10, 10, 256, 256, true, {});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, "pixel buffer length does not match width x height x 4");
  // 300 source rows: checks before rows 0, 128, 256; 256 target rows: 0, 128.
  const auto px = random_rgba(20, 300, 3);
  int calls = 0;
  auto ok = prep::resize_rgba_to_rgb(px, 20, 300, 256, 256, false, [&] {
    ++calls;
    return false;
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(calls, 5);
  // Relies on `calls` being 5 from the run above: the checks see 4, 3 and then 2, so the third one
  // asks to stop.
  auto stopped = prep::resize_rgba_to_rgb(px, 20, 300, 256, 256, false, [&] { return --calls < 3; });
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().cancelled);
}

TEST(UpscaleMask, SizesIdentityReferenceAndCancel) {
  std::vector<float> out(256 * 256);
  // Values climb from 0 to 1 in 1000 steps and repeat, so neighbours differ and a misplaced sample
  // shows up.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(i % 1000) / 999.0f;
  EXPECT_EQ(am::upscale_mask(std::span(out).first(65535), 256, 256, {}).error().message, "bad mask size");
  EXPECT_EQ(am::upscale_mask(out, 0, 256, {}).error().message, "bad mask size");
  auto same = am::upscale_mask(out, 256, 256, {});
  ASSERT_TRUE(same);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // At 256 to 256 the sampling position is exactly i with fraction 0, so only the scaling to
    // bytes remains: 0.5 would give floor(128.0) = 128.
    ASSERT_EQ((*same)[i], static_cast<std::uint8_t>(std::floor(out[i] * 255.0f + 0.5f))) << i;
  }
  // Per-pixel formula against the row-cached implementation; values outside 0..1 clamp.
  out[0] = -0.5f;
  out[300] = 1.5f;
  const std::uint32_t w = 517, h = 130;
  int calls = 0;
  auto big = am::upscale_mask(out, w, h, [&] {
    ++calls;
    return false;
  });
  ASSERT_TRUE(big);
  EXPECT_EQ(calls, 3);  // rows 0, 64, 128
  // Maps the centre of target pixel i to a source position, then splits it into two neighbours and
  // a fraction. For n = 130, i = 0 gives about 0.485, between samples 0 and 1. For n = 517, i = 0
  // gives about -0.25, which clamps to 0, and i = 516 clamps to 255, where the upper neighbour
  // must also stay at 255.
  auto src = [](std::uint32_t i, std::uint32_t n) {
    const float s = std::clamp(256.0f / static_cast<float>(n) * (static_cast<float>(i) + 0.5f) - 0.5f, 0.0f, 255.0f);
    const auto lo = static_cast<std::size_t>(std::floor(s));
    return std::tuple{lo, std::min<std::size_t>(lo + 1, 255), s - static_cast<float>(lo)};
  };
  for (std::uint32_t y = 0; y < h; ++y) {
    const auto [y0, y1, fy] = src(y, h);
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto [x0, x1, fx] = src(x, w);
      const float top = out[y0 * 256 + x0] + fx * (out[y0 * 256 + x1] - out[y0 * 256 + x0]);
      const float bottom = out[y1 * 256 + x0] + fx * (out[y1 * 256 + x1] - out[y1 * 256 + x0]);
      // The clamp comes after blending, so the out-of-range samples set above still pull on their
      // neighbours at full strength. Clamping the inputs first would give other bytes.
      const float v = std::clamp(top + fy * (bottom - top), 0.0f, 1.0f);
      ASSERT_EQ((*big)[y * w + x], std::min(255, static_cast<int>(std::floor(v * 255.0f + 0.5f)))) << x << "," << y;
    }
  }
  auto cancelled = am::upscale_mask(out, w, h, [] { return true; });
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message, "Cancelled");
  EXPECT_EQ(cancelled.error().kind, ErrorKind::Cancelled);
}

TEST(PredictMask, InputChecksPoliciesAndOutputChecks) {
  std::atomic<bool> cancel{false};
  const am::SelfieSegmenter unloaded;  // running it fails, which shows whether the model was reached
  auto zero = am::predict_mask(unloaded, {}, 0, 10, {}, cancel);
  EXPECT_EQ(zero.error(), (vanteq_core::EngineError{"image has zero size", ErrorKind::InvalidOptions}));
  // 2^31 x 2^31 x 4 is 2^64, which wraps to 0 in 64 bits and would then match the empty buffer, so
  // the size must be refused before the lengths are compared.
  EXPECT_EQ(am::predict_mask(unloaded, {}, 1u << 31, 1u << 31, {}, cancel).error(),
            (vanteq_core::EngineError{"image too large", ErrorKind::TooLarge}));
  const std::vector<std::uint8_t> short_buffer(399);
  EXPECT_EQ(am::predict_mask(unloaded, short_buffer, 10, 10, {}, cancel).error(),
            (vanteq_core::EngineError{"pixel buffer length does not match width x height x 4", ErrorKind::InvalidOptions}));

  auto px = random_rgba(10, 10, 4);
  // One pixel at alpha 254 is enough to make the picture count as transparent.
  px[4 * 57 + 3] = 254;
  // Policy 0 gives success with an empty optional, and the unloaded model raises no error because
  // it is not reached. Policy 1 below goes on to the model and so fails.
  auto skipped = am::predict_mask(unloaded, px, 10, 10, {0, {0, 0, 0}}, cancel);
  ASSERT_TRUE(skipped) << skipped.error().message;
  EXPECT_FALSE(skipped->has_value());
  auto flattened = am::predict_mask(unloaded, px, 10, 10, {1, {255, 255, 255}}, cancel);
  ASSERT_FALSE(flattened);
  EXPECT_EQ(flattened.error().message, "model not loaded");

  const std::vector<std::uint8_t> two = {0, 0, 0, 0, 200, 100, 0, 255};
  // A fully transparent pixel takes the background colour, an opaque one keeps its own, and the
  // result is opaque throughout.
  EXPECT_EQ(prep::flatten_onto(two, {255, 255, 255}), (std::vector<std::uint8_t>{255, 255, 255, 255, 200, 100, 0, 255}));

  cancel = true;
  // The picture is opaque and its length is right, so getting "Cancelled" instead of "model not
  // loaded" shows that the flag is looked at before the model runs.
  EXPECT_EQ(am::predict_mask(unloaded, random_rgba(10, 10, 5), 10, 10, {}, cancel).error(),
            (vanteq_core::EngineError{"Cancelled", ErrorKind::Cancelled}));
  // The flag is shared with the calls below, which would otherwise be cancelled too.
  cancel = false;

  const auto pic = random_rgba(300, 200, 6);
  EXPECT_EQ(am::predict_mask(constant_model(INFINITY), pic, 300, 200, {}, cancel).error(),
            (vanteq_core::EngineError{"model output contains NaN or infinity", ErrorKind::Internal}));
  auto half = am::predict_mask(constant_model(0.5f), pic, 300, 200, {}, cancel);
  ASSERT_TRUE(half && half->has_value());
  const am::MaskPrediction& p = **half;
  EXPECT_EQ(p.width, 300u);
  EXPECT_EQ(p.height, 200u);
  ASSERT_EQ(p.mask.size(), 300u * 200u);
  // 0.5 x 255 + 0.5 is 128, and blending equal values changes nothing, so the whole mask is flat.
  EXPECT_TRUE(std::all_of(p.mask.begin(), p.mask.end(), [](std::uint8_t v) { return v == 128; }));
  EXPECT_GE(p.prep_seconds, 0.0);
  EXPECT_GE(p.infer_seconds, 0.0);
  EXPECT_GE(p.upscale_seconds, 0.0);
}

namespace {

// The portrait from python3-skimage's data files, fetched into the photo cache.
std::optional<std::filesystem::path> astronaut_png() {
  // Climbs three levels from the fixtures folder. The macro must not end in a slash, since
  // parent_path would then use up one step removing it.
  const std::filesystem::path root = std::filesystem::path(VANTEQ_FIXTURES).parent_path().parent_path().parent_path();
  const std::string command = (root / "scripts" / "fetch-photos.sh").string() + " 2>/dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  char line[4096] = {};
  // The script is expected to print the cache folder as its first output line; its error output is
  // discarded.
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  // The exit status is known only after closing, and the pipe must be closed even when no line was
  // read.
  const int status = ::pclose(pipe);
  if (!got || status != 0) return std::nullopt;
  // fgets keeps the line ending, which has to go before the text can be used as a path.
  std::string dir(line);
  while (!dir.empty() && (dir.back() == '\n' || dir.back() == '\r')) dir.pop_back();
  const auto file = std::filesystem::path(dir) / "skimage" / "astronaut.png";
  if (!std::filesystem::exists(file)) return std::nullopt;
  return file;
}

// Decodes a picture file with the engine's own decoder, as RGBA bytes.
bool read_rgba(const std::filesystem::path& file, std::vector<std::uint8_t>& px, std::uint32_t& w,
               std::uint32_t& h) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  auto decoded = vanteq_core::codec::decode_bytes(bytes);
  if (!decoded) return false;
  // Converting to RGBA gives predict_mask its four bytes per pixel whatever layout the decoder
  // returned. The outputs are written only on success.
  const vanteq_core::pixels::Picture rgba = vanteq_core::pixels::to_rgba8(decoded->picture);
  px.assign(rgba.data.begin(), rgba.data.end());
  w = rgba.width;
  h = rgba.height;
  return true;
}

// Mean over the box with x1 and y1 excluded. The box must be non-empty and lie inside the mask, as
// neither is checked.
double mean_in(const std::vector<std::uint8_t>& mask, std::uint32_t w, std::uint32_t x0, std::uint32_t y0,
               std::uint32_t x1, std::uint32_t y1) {
  double sum = 0;
  for (std::uint32_t y = y0; y < y1; ++y) {
    for (std::uint32_t x = x0; x < x1; ++x) sum += mask[std::size_t{y} * w + x];
  }
  return sum / (double(x1 - x0) * double(y1 - y0));
}

}  // namespace

TEST(PredictMask, RealPortraitCoversThePersonAndIsDeterministic) {
  const auto file = astronaut_png();
  if (!file) GTEST_SKIP() << "astronaut.png unavailable: scripts/fetch-photos.sh could not download python3-skimage";
  std::vector<std::uint8_t> px;
  std::uint32_t w = 0, h = 0;
  ASSERT_TRUE(read_rgba(*file, px, w, h));
  // The boxes below are in pixels of a 512 x 512 picture, so another size must stop the test here.
  ASSERT_EQ(w, 512u);
  ASSERT_EQ(h, 512u);
  auto model = am::SelfieSegmenter::embedded();
  ASSERT_TRUE(model) << model.error().message;
  std::atomic<bool> cancel{false};
  auto first = am::predict_mask(*model, px, w, h, {}, cancel);
  ASSERT_TRUE(first && first->has_value());
  const std::vector<std::uint8_t>& mask = (*first)->mask;
  // Hand-drawn boxes: the astronaut's head and chest, and the empty top right.
  EXPECT_GT(mean_in(mask, w, 170, 60, 290, 160), 200.0);
  EXPECT_GT(mean_in(mask, w, 60, 360, 440, 500), 200.0);
  EXPECT_LT(mean_in(mask, w, 360, 0, 512, 250), 30.0);

  auto again = am::predict_mask(*model, px, w, h, {}, cancel);
  ASSERT_TRUE(again && again->has_value());
  // A second run on the same model must match byte for byte, so nothing may carry over from the
  // first.
  EXPECT_EQ((*again)->mask, mask);
  // Sized before the threads start, so each thread's reference stays valid and it writes only its
  // own slot. A failed prediction leaves its slot empty, which the comparison after the joins
  // reports.
  std::vector<std::vector<std::uint8_t>> results(3);
  std::vector<std::thread> threads;
  for (auto& r : results) {
    threads.emplace_back([&] {
      auto p = am::predict_mask(*model, px, w, h, {}, cancel);
      if (p && p->has_value()) r = std::move((*p)->mask);
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, mask);
}
