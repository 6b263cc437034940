// codec_bench.cpp: probing, decoding and encoding real photographs.
// bench/codec.sh names them in VANTEQ_CODEC_JPEG, VANTEQ_CODEC_PNG and
// VANTEQ_CODEC_WEBP (wallpapers); a missing one skips its benchmarks.
// Encoders run on the decoded JPEG; lossless WebP on its top-left 1920 × 1080.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codec/codec.hpp"
#include "codec/formats.hpp"
#include "base/platform.hpp"

using namespace vanteq_core;

namespace {

// Times the codec layer on files that the caller names in environment variables. The probe and
// decode benchmarks go back to their file in each iteration, while the encoders and the
// orientation benchmark share one picture that is decoded on first use and kept for the process. A
// benchmark whose variable is unset reports an error and returns before its loop, so the others
// still run. If the shared picture cannot be decoded, the whole program ends.
const platform::StdFs fs;

const char* photo(const char* var) { return std::getenv(var); }

// The function-local static decodes on the first call only. Callers fetch the picture before their
// loop, so that decode is not timed. An unset variable gives an empty Picture, which callers must
// test for with empty().
const Picture& jpeg_picture() {
  static const Picture p = [] {
    const char* path = photo("VANTEQ_CODEC_JPEG");
    if (path == nullptr) return Picture{};
    auto d = codec::decode(fs, path);
    if (!d) {
      std::fprintf(stderr, "cannot decode %s: %s\n", path, d.error().message.c_str());
      std::exit(1);
    }
    return std::move(d->picture);
  }();
  return p;
}

// Copies row by row because a row of the source is longer than a row of the crop. The size is
// clamped to the source: a 1600 × 1200 picture asked for 1920 × 1080 gives 1600 × 1080.
Picture top_left(const Picture& src, std::uint32_t w, std::uint32_t h) {
  Picture out = Picture::uninit(std::min(w, src.width), std::min(h, src.height), src.layout);
  for (std::uint32_t y = 0; y < out.height; ++y) std::memcpy(out.row(y), src.row(y), out.row_bytes());
  return out;
}

void BM_Probe(benchmark::State& state, const char* var) {
  const char* path = photo(var);
  if (path == nullptr) return state.SkipWithError("no photograph");
  for (auto _ : state) {
    auto info = formats::probe(fs, path);
    if (!info) return state.SkipWithError(info.error().message.c_str());
    benchmark::DoNotOptimize(info->width);
  }
}

void BM_Decode(benchmark::State& state, const char* var) {
  const char* path = photo(var);
  if (path == nullptr) return state.SkipWithError("no photograph");
  for (auto _ : state) {
    auto d = codec::decode(fs, path);
    if (!d) return state.SkipWithError(d.error().message.c_str());
    benchmark::DoNotOptimize(d->picture.data.data());
  }
}

void BM_EncodeJpeg85(benchmark::State& state) {
  const Picture& p = jpeg_picture();
  if (p.empty()) return state.SkipWithError("no photograph");
  for (auto _ : state) benchmark::DoNotOptimize(codec::encode_jpeg(p, 85, {255, 255, 255}).value().size());
}

void BM_EncodePng(benchmark::State& state) {
  const Picture& p = jpeg_picture();
  if (p.empty()) return state.SkipWithError("no photograph");
  // The registered arguments 0 and 1 are cast without a check, so they must stay in step with the
  // values of PngLevel.
  const auto level = static_cast<codec::PngLevel>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(codec::encode_png(p, level).value().size());
}

void BM_EncodeWebpLossless1080p(benchmark::State& state) {
  const Picture& p = jpeg_picture();
  if (p.empty()) return state.SkipWithError("no photograph");
  // Cropped before the loop, so only the encoding is timed.
  const Picture crop = top_left(p, 1920, 1080);
  for (auto _ : state) benchmark::DoNotOptimize(codec::encode_webp(crop).value().size());
}

void BM_Orientation6(benchmark::State& state) {
  const Picture& p = jpeg_picture();
  if (p.empty()) return state.SkipWithError("no photograph");
  for (auto _ : state) {
    // apply_orientation takes over its input, so each iteration needs a fresh copy of the shared
    // picture. The copy is made inside the timed loop and counts in the result.
    Picture copy = p;
    Picture turned = codec::apply_orientation(std::move(copy), 6);
    benchmark::DoNotOptimize(turned.data.data());
  }
}

}  // namespace

BENCHMARK_CAPTURE(BM_Probe, jpeg, "VANTEQ_CODEC_JPEG")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Decode, jpeg, "VANTEQ_CODEC_JPEG")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, png, "VANTEQ_CODEC_PNG")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, webp, "VANTEQ_CODEC_WEBP")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeJpeg85)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// A fixed count replaces the library's own search for a number of iterations, which bounds the
// running time.
BENCHMARK(BM_EncodeWebpLossless1080p)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Orientation6)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
