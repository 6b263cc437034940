// enhance_bench.cpp: auto enhance, sharpening and deblurring of a real
// photograph. bench/enhance.sh supplies the pictures as binary PPM files:
//   VANTEQ_ENHANCE_PHOTO    a 5120 × 2880 wallpaper
//   VANTEQ_ENHANCE_PHOTO24  the same photograph at 6000 × 4000 (24 MP)
// Without them a synthetic picture of the same size stands in.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "enhance.hpp"

using namespace vanteq_core;

namespace {

constexpr std::size_t kThreads = 8;

// Reads a binary PPM (P6, maxval 255); an empty picture on any problem.
Picture read_ppm(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  std::uint32_t w = 0, h = 0, maxval = 0;
  if (!(in >> magic >> w >> h >> maxval) || magic != "P6" || maxval != 255 || w == 0 || h == 0) return {};
  in.get();
  Picture p = Picture::uninit(w, h, Layout::Rgb8);
  if (!in.read(reinterpret_cast<char*>(p.data.data()), static_cast<std::streamsize>(p.data.size()))) return {};
  return p;
}

Picture synthetic(std::uint32_t w, std::uint32_t h) {
  Picture p = Picture::uninit(w, h, Layout::Rgb8);
  std::mt19937 rng(1);
  for (std::size_t i = 0; i < p.data.size(); ++i) {
    const std::size_t x = (i / 3) % w, y = i / 3 / w;
    p.data[i] = static_cast<std::uint8_t>(((x / 40 + y / 30) % 2 ? 170 : 70) + rng() % 16);
  }
  return p;
}

const Picture& photo(bool large) {
  static const Picture normal = [] {
    const char* path = std::getenv("VANTEQ_ENHANCE_PHOTO");
    Picture p = path ? read_ppm(path) : Picture{};
    return p.empty() ? synthetic(5120, 2880) : p;
  }();
  static const Picture big = [] {
    const char* path = std::getenv("VANTEQ_ENHANCE_PHOTO24");
    Picture p = path ? read_ppm(path) : Picture{};
    return p.empty() ? synthetic(6000, 4000) : p;
  }();
  return large ? big : normal;
}

void run(benchmark::State& state, const enhance::EnhanceOptions& options, bool large) {
  const Picture& src = photo(large);
  for (auto _ : state) {
    state.PauseTiming();
    Picture work = src;
    state.ResumeTiming();
    work = enhance::apply(std::move(work), options, {kThreads});
    state.PauseTiming();
    if (work.data == src.data) state.SkipWithError("the picture did not change");
    state.ResumeTiming();
  }
  const double pixels = static_cast<double>(src.pixel_count());
  state.counters["MP"] = pixels / 1e6;
  state.counters["MP/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["threads"] = static_cast<double>(kThreads);
}

enhance::EnhanceOptions base() {
  enhance::EnhanceOptions o;
  o.enabled = true;
  return o;
}

void BM_AutoEnhance(benchmark::State& state) {
  enhance::EnhanceOptions o = base();
  o.automatic = {true, 50};
  run(state, o, false);
}

void BM_Sharpen(benchmark::State& state) {
  enhance::EnhanceOptions o = base();
  o.sharpen = {true, 100, 1, 3};
  run(state, o, false);
}

void BM_Deblur(benchmark::State& state) {
  enhance::EnhanceOptions o = base();
  o.deblur = {true, false, static_cast<float>(state.range(0)), 70};
  run(state, o, state.range(1) != 0);
}

}  // namespace

BENCHMARK(BM_AutoEnhance)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Sharpen)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Deblur)
    ->ArgNames({"sigma", "24mp"})
    ->Args({2, 0})
    ->Args({4, 0})
    ->Args({4, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

BENCHMARK_MAIN();
