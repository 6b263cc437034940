// enhance_bench.cpp: auto enhance, sharpening and deblurring of a real
// photograph on 8 threads. bench/enhance.sh names the photograph (a 5120 ×
// 2880 wallpaper) in VANTEQ_ENHANCE_PHOTO; the 24-megapixel runs use it
// resampled to 6000 × 4000. Without it a synthetic picture stands in.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "codec/codec.hpp"
#include "enhance/enhance.hpp"
#include "base/platform.hpp"
#include "geometry/resample.hpp"

using namespace vanteq_core;

namespace {

// Measures enhance::apply with one filter switched on at a time, on pictures prepared once and
// held for the process. Each benchmark takes its options from base(), sets its filter and hands
// them to run(), which times only the call to apply and checks that pixels changed. The thread
// count serves both the timed work and the resampling of the large picture.
constexpr unsigned kThreads = 8;

Picture synthetic(std::uint32_t w, std::uint32_t h) {
  Picture p = Picture::uninit(w, h, Layout::Rgb8);
  std::mt19937 rng(1);
  for (std::size_t i = 0; i < p.data.size(); ++i) {
    // Byte i belongs to pixel i / 3. At w = 5120, byte 15363 is pixel 5121, so x = 1 and y = 1.
    const std::size_t x = (i / 3) % w, y = i / 3 / w;
    // Blocks of 40 × 30 pixels alternate between 70 and 170, with noise of 0 to 15 on top. The
    // highest value is 185, so the byte cannot overflow.
    p.data[i] = static_cast<std::uint8_t>(((x / 40 + y / 30) % 2 ? 170 : 70) + rng() % 16);
  }
  return p;
}

Picture load_photo() {
  const char* path = std::getenv("VANTEQ_ENHANCE_PHOTO");
  if (path == nullptr) return synthetic(5120, 2880);
  const platform::StdFs fs;
  auto decoded = codec::decode(fs, path);
  if (!decoded) {
    std::fprintf(stderr, "cannot decode %s: %s\n", path, decoded.error().message.c_str());
    std::exit(1);
  }
  return pixels::into_layout(std::move(decoded->picture), Layout::Rgb8);
}

// The first call builds both pictures, whichever size is asked for. big is made from normal, so
// the two statics must stay in this order.
const Picture& photo(bool large) {
  static const Picture normal = load_photo();
  static const Picture big =
      resample::resize_exact(normal, 6000, 4000, resample::Filter::Lanczos3, {.threads = kThreads});
  return large ? big : normal;
}

void run(benchmark::State& state, const enhance::EnhanceOptions& options, bool large) {
  const Picture& src = photo(large);
  for (auto _ : state) {
    // apply consumes its input, and src must stay intact for the comparison and the next
    // iteration. The copy is therefore made with the clock stopped.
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
  // The library multiplies this value by the iterations and divides by the time: 14.7 MP at 100 ms
  // an iteration shows as 147 MP/s.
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

// Wall time is used because the calling thread's CPU time would leave out the work of other
// threads.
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
