// resample_bench.cpp: Lanczos3 resize of one large picture, to 25 % and to a
// 1200-pixel box, on 1 and 8 threads. The picture is read once from the
// binary PPM named by VANTEQ_RESAMPLE_INPUT (bench/resize.sh makes it from a
// wallpaper, so every tool starts from the same decoded pixels); without it a
// synthetic 5120 × 2880 picture is used. Only the resize is timed.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "geometry/resample.hpp"

using namespace vanteq_core;

namespace {

// Next header token of a PPM, skipping white space and # comments.
std::string ppm_token(std::istream& in) {
  std::string tok;
  for (int c = in.get(); c != EOF; c = in.get()) {
    if (c == '#' && tok.empty()) {
      while (c != EOF && c != '\n') c = in.get();
    } else if (std::isspace(c)) {
      if (!tok.empty()) break;
    } else {
      tok.push_back(static_cast<char>(c));
    }
  }
  return tok;
}

std::optional<Picture> read_ppm(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::string magic = ppm_token(in);
  const unsigned long w = std::strtoul(ppm_token(in).c_str(), nullptr, 10);
  const unsigned long h = std::strtoul(ppm_token(in).c_str(), nullptr, 10);
  const std::string maxval = ppm_token(in);  // consumes the one byte after it too
  if (magic != "P6" || maxval != "255" || w == 0 || h == 0 || w > 65535 || h > 65535)
    return std::nullopt;
  Picture p = Picture::uninit(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), Layout::Rgb8);
  in.read(reinterpret_cast<char*>(p.data.data()), static_cast<std::streamsize>(p.data.size()));
  if (!in) return std::nullopt;
  return p;
}

Picture synthetic(std::uint32_t w, std::uint32_t h) {
  Picture p = Picture::uninit(w, h, Layout::Rgb8);
  std::uint32_t s = 12345;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w * 3; ++x) {
      s = s * 1664525u + 1013904223u;
      p.row(y)[x] = static_cast<std::uint8_t>((x / 3 + y) / 16 + (s >> 29));
    }
  return p;
}

const Picture& input() {
  static const Picture pic = [] {
    if (const char* path = std::getenv("VANTEQ_RESAMPLE_INPUT")) {
      if (auto p = read_ppm(path)) return std::move(*p);
      std::fprintf(stderr, "cannot read %s as binary PPM; using a synthetic picture\n", path);
    }
    return synthetic(5120, 2880);
  }();
  return pic;
}

void run(benchmark::State& state, std::uint32_t w, std::uint32_t h) {
  const Picture& src = input();
  const auto threads = static_cast<unsigned>(state.range(0));
  double mean = 0;
  for (auto _ : state) {
    Picture out = resample::resize_exact(src, w, h, resample::Filter::Lanczos3, {.threads = threads});
    benchmark::DoNotOptimize(out.data.data());
    state.PauseTiming();
    if (out.width != w || out.height != h) state.SkipWithError("wrong output size");
    mean = 0;
    for (std::uint8_t v : out.data) mean += v;
    mean /= static_cast<double>(out.data.size());
    state.ResumeTiming();
  }
  double src_mean = 0;
  for (std::uint8_t v : src.data) src_mean += v;
  src_mean /= static_cast<double>(src.data.size());
  // A reduction keeps the mean; more than a level off means a broken result.
  if (std::abs(mean - src_mean) > 1.0) state.SkipWithError("output mean differs from the input's");
  state.SetLabel(std::string(resample::active_kernels()) + " " + std::to_string(src.width) + "x" +
                 std::to_string(src.height) + "->" + std::to_string(w) + "x" + std::to_string(h));
}

void BM_Lanczos3Quarter(benchmark::State& state) {
  const Picture& src = input();
  run(state, std::max(1u, (src.width + 2) / 4), std::max(1u, (src.height + 2) / 4));
}

void BM_Lanczos3Box1200(benchmark::State& state) {
  const Picture& src = input();
  const double s = std::min(1200.0 / src.width, 1200.0 / src.height);
  run(state, std::max(1u, static_cast<std::uint32_t>(src.width * s + 0.5)),
      std::max(1u, static_cast<std::uint32_t>(src.height * s + 0.5)));
}

}  // namespace

BENCHMARK(BM_Lanczos3Quarter)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Lanczos3Box1200)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
