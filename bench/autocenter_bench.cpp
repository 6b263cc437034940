// autocenter_bench.cpp: auto-centre of a 24-megapixel product cut-out (RGBA,
// 6000 × 4000: a soft-edged body over a faint shadow, some dust) onto a
// 1200 × 1200 white canvas, and detection alone. bench/autocenter.sh runs it
// beside ImageMagick. With VANTEQ_AC_WRITE=<file.pam> the binary writes the
// picture as a PAM file for the peer and exits.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include "masks/autocenter.hpp"

using namespace vanteq_core;

namespace {

// Draws a repeatable product cut-out and times the centring and the detection on it, or writes it
// to a file instead. One lazily built picture serves both benchmarks and the file writer, so they
// work on identical pixels. An ellipse left of and above the middle gives the centring something
// to move, while the shadow and the dust are there as distractions. Unexpected results are
// reported as benchmark errors, not as timings.
Picture product(std::uint32_t w, std::uint32_t h) {
  Picture p = Picture::zeroed(w, h, Layout::Rgba8);
  const double cx = w * 0.45, cy = h * 0.48, rx = w * 0.25, ry = h * 0.3;
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint8_t* row = p.row(y);
    for (std::uint32_t x = 0; x < w; ++x) {
      const double dx = (x - cx) / rx, dy = (y - cy) / ry;
      const double body = 1.0 - std::sqrt(dx * dx + dy * dy);  // > 0 inside
      // The shadow is a flatter, wider ellipse near the foot of the body. At 6000 x 4000 the body
      // is centred at (2700, 1920) with radii 1500 and 1200, the shadow at (2700, 3000) with radii
      // 1950 and 300.
      const double sx = (x - cx) / (rx * 1.3), sy = (y - cy - ry * 0.9) / (ry * 0.25);
      std::uint8_t* px = row + 4 * std::size_t{x};
      if (body > 0) {
        px[0] = static_cast<std::uint8_t>(60 + (x * 7 + y * 3) % 120);
        px[1] = static_cast<std::uint8_t>(40 + (x / 5) % 100);
        px[2] = 90;
        // Alpha ramps up over the outer fortieth of the radius: body 0.01 gives 102, and from
        // 0.025 inwards the pixel is opaque.
        px[3] = static_cast<std::uint8_t>(std::min(255.0, body * 255.0 * 40.0));  // soft edge
      } else if (sx * sx + sy * sy < 1.0) {
        px[3] = 40;  // shadow
      }
    }
  }
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {  // dust
    // The margin of 3 keeps each 3 x 3 speck inside the picture. Below, k / 3 is the row and k % 3
    // the column, and only alpha is written, so specks on empty ground are opaque black.
    const std::uint32_t x = rng() % (w - 3), y = rng() % (h - 3);
    for (std::uint32_t k = 0; k < 9; ++k) p.row(y + k / 3)[4 * std::size_t{x + k % 3} + 3] = 255;
  }
  return p;
}

const Picture& picture() {
  static const Picture p = product(6000, 4000);
  return p;
}

autocenter::AutoCenterOptions options() {
  autocenter::AutoCenterOptions o;
  o.enabled = true;  // 1200 × 1200, 8 % padding, white, threshold 8, haze ignored
  return o;
}

void BM_AutoCenter24MP(benchmark::State& state) {
  const Picture& src = picture();
  for (auto _ : state) {
    auto out = autocenter::apply(src, options(), ImageFormat::Png);
    if (!out || out->picture.width != 1200 || out->note) state.SkipWithError("unexpected result");
    benchmark::DoNotOptimize(out);
  }
  // An item is a source pixel, so the reported rate is pixels per second, 24000000 for each
  // iteration.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(src.pixel_count()));
}
BENCHMARK(BM_AutoCenter24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Detect24MP(benchmark::State& state) {
  const Picture& src = picture();
  for (auto _ : state) {
    const auto d = autocenter::detect(src, 8);
    if (d.status != autocenter::DetectStatus::Found) state.SkipWithError("no subject");
    benchmark::DoNotOptimize(d);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(src.pixel_count()));
}
BENCHMARK(BM_Detect24MP)->Unit(benchmark::kMillisecond)->UseRealTime();

bool write_pam(const char* path) {
  const Picture& p = picture();
  std::ofstream out(path, std::ios::binary);
  out << "P7\nWIDTH " << p.width << "\nHEIGHT " << p.height << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  // PAM wants packed RGBA rows straight after the header, which the picture's buffer supplies in
  // one write. If the file did not open, the stream stays failed and the function returns false.
  out.write(reinterpret_cast<const char*>(p.data.data()), static_cast<std::streamsize>(p.data.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  // Checked before the benchmark library starts, so a run that writes the picture times nothing.
  if (const char* path = std::getenv("VANTEQ_AC_WRITE")) return write_pam(path) ? 0 : 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
