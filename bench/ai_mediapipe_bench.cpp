// ai_mediapipe_bench.cpp: one 256 x 256 inference of the embedded model on
// one thread (AVX2 and scalar kernels), with the GFLOP/s it reaches, and
// predict_mask on a 24-megapixel picture. bench/segment.sh supplies
//   VANTEQ_SEGMENT_PORTRAIT  raw RGBA bytes of a portrait (512 x 512)
//   VANTEQ_SEGMENT_PHOTO24   raw RGBA bytes of a 6000 x 4000 photograph
// Without them synthetic pictures stand in.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "segment/prep.hpp"
#include "segment/model.hpp"
#include "segment/ops.hpp"

namespace am = vanteq_core::ai_mediapipe;
namespace ops = vanteq_core::ai_mediapipe::ops;

namespace {

// Measures a segmentation model at two levels: the bare network on a fixed 256 x 256 input, and
// the whole mask prediction on a large photograph. The benchmarks share one model, loaded on first
// use, and a failed load aborts the process. Pictures come from raw files named by environment
// variables or, failing that, from a generator with a fixed seed. The inference benchmarks differ
// only in the kernel set they pass to run_inference, which also turns the operation count of the
// graph into a rate.
const am::SelfieSegmenter& model() {
  static const am::SelfieSegmenter g = [] {
    auto loaded = am::SelfieSegmenter::embedded();
    if (!loaded) {
      std::fprintf(stderr, "model: %s\n", loaded.error().message.c_str());
      std::abort();
    }
    return std::move(*loaded);
  }();
  return g;
}

// Multiply-adds count as two operations; activations, pooling, resizing and
// elementwise operators as one per value they produce.
double flops_per_inference(const am::SelfieSegmenter& g) {
  double total = 0;
  for (const am::Node& n : g.nodes) {
    const double out = static_cast<double>(am::element_count(g.shapes[n.output]));
    // A node's second input is taken as its weights. Nodes without one fall back to the output
    // shape, so the reference is valid for every operator.
    const auto& w = n.inputs.size() > 1 ? g.shapes[n.inputs[1]] : g.shapes[n.output];
    switch (n.op) {
      // The output count already covers the filters, so w[0] is left out. A 3 x 3 kernel over 16
      // channels with a 128 x 128 x 8 output counts 2 x 131072 x 144 = 37748736.
      case am::OpKind::Conv2d: total += 2 * out * double(w[1] * w[2] * w[3]); break;
      // A depthwise output value reads a single input channel, so the channel dimension is not
      // multiplied in.
      case am::OpKind::DepthwiseConv2d: total += 2 * out * double(w[1] * w[2]); break;
      case am::OpKind::TransposeConv: total += 2 * out * double(w[3]); break;
      // Pooling is charged by what it reads: averaging 8 x 8 x 96 values counts 6144, however few
      // come out.
      case am::OpKind::AveragePool2d: total += double(am::element_count(g.shapes[n.inputs[0]])); break;
      default: total += out; break;
    }
  }
  return total;
}

// Returns an empty vector alike for an unset variable, an unreadable file and a wrong byte count,
// so callers need one test before they fall back to a synthetic picture.
std::vector<std::uint8_t> read_raw(const char* env, std::size_t bytes) {
  const char* path = std::getenv(env);
  if (path == nullptr) return {};
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), {});
  return data.size() == bytes ? data : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> synthetic_rgba(std::size_t w, std::size_t h) {
  std::vector<std::uint8_t> px(w * h * 4);
  std::mt19937 rng(1);
  for (std::size_t i = 0; i < px.size(); ++i) {
    const std::size_t x = (i / 4) % w, y = i / 4 / w;
    // Cells of 40 x 30 pixels alternate between two levels with noise of 0 to 15 on top, so colour
    // bytes lie in 70 to 85 or 170 to 185. Alpha stays 255.
    px[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>(((x / 40 + y / 30) % 2 ? 170 : 70) + rng() % 16);
  }
  return px;
}

std::vector<float> portrait_input() {
  std::vector<std::uint8_t> px = read_raw("VANTEQ_SEGMENT_PORTRAIT", 512 * 512 * 4);
  std::size_t side = 512;
  if (px.empty()) {
    px = synthetic_rgba(256, 256);
    side = 256;
  }
  auto rgb = vanteq_core::ai_bgremove::prep::resize_rgba_to_rgb(px, side, side, 256, 256, side <= 256, {});
  std::vector<float> in(rgb->size());
  // Bytes are scaled to the range 0 to 1, so 255 becomes 1.0.
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>((*rgb)[i]) / 255.0f;
  return in;
}

void run_inference(benchmark::State& state, const ops::Kernels& kernels) {
  const am::SelfieSegmenter& g = model();
  const std::vector<float> in = portrait_input();
  double checksum = 0;
  for (auto _ : state) {
    auto out = ops::infer_with(kernels, g, in, {});
    if (!out) {
      state.SkipWithError(out.error().message.c_str());
      return;
    }
    // Row 128, column 128 of the 256-wide mask, index 32896. The sum is checked after the loop to
    // catch a network that yields nothing.
    checksum += (*out)[128 * 256 + 128];
    benchmark::DoNotOptimize(out->data());
  }
  // Written as a negation so that a NaN sum fails too.
  if (!(checksum > 0)) state.SkipWithError("mask centre is empty");
  // This counter kind multiplies by the iterations and divides by the time, so the value shown is
  // operations per second. The next counter is a plain figure for one run.
  state.counters["FLOP"] = benchmark::Counter(flops_per_inference(g), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["GFLOP_per_run"] = flops_per_inference(g) * 1e-9;
}

void BM_Infer(benchmark::State& state) {
  const ops::Kernels& k = ops::active_kernels();
  state.SetLabel(k.name);
  run_inference(state, k);
}
BENCHMARK(BM_Infer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_InferScalar(benchmark::State& state) { run_inference(state, ops::scalar_kernels()); }
BENCHMARK(BM_InferScalar)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PredictMask24MP(benchmark::State& state) {
  constexpr std::uint32_t w = 6000, h = 4000;
  // The library may call this function several times while it settles the iteration count; the
  // static keeps the 96000000 bytes from being read or generated again.
  static const std::vector<std::uint8_t> px = [] {
    auto data = read_raw("VANTEQ_SEGMENT_PHOTO24", std::size_t{w} * h * 4);
    return data.empty() ? synthetic_rgba(w, h) : data;
  }();
  std::atomic<bool> cancel{false};
  double prep = 0, infer = 0, upscale = 0;
  for (auto _ : state) {
    auto p = am::predict_mask(model(), px, w, h, {}, cancel);
    // There are two ways to have no mask: an error, or a successful call with an empty optional,
    // reported as "skipped".
    if (!p || !p->has_value()) {
      state.SkipWithError(p ? "skipped" : p.error().message.c_str());
      return;
    }
    prep += (*p)->prep_seconds;
    infer += (*p)->infer_seconds;
    upscale += (*p)->upscale_seconds;
    benchmark::DoNotOptimize((*p)->mask.data());
  }
  const auto n = static_cast<double>(state.iterations());
  // The stage times are summed in seconds and shown as a mean: 0.05 and 0.07 over two iterations
  // give 60 ms.
  state.counters["prep_ms"] = prep / n * 1e3;
  state.counters["infer_ms"] = infer / n * 1e3;
  state.counters["upscale_ms"] = upscale / n * 1e3;
}
BENCHMARK(BM_PredictMask24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
