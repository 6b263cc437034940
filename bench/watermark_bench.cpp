// watermark_bench.cpp: stamping a 4000 × 3000 photograph with a tiled −30°
// text watermark and with a corner logo, stamp cached (as in a batch) and
// built afresh. `--export=DIR` writes the photo and both stamps as PAM files
// for the ImageMagick comparison in bench/watermark.sh.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "watermark/watermark.hpp"

namespace wm = vanteq_core::watermark;
using vanteq_core::Layout;
using vanteq_core::Picture;

namespace {

// Times Engine::apply on a computed picture, with either one engine kept for all iterations or a
// new one for each. Both benchmarks go through run(), which prepares the input with the clock
// stopped, times apply and then checks that enough bytes changed. With the export option main runs
// no benchmark: it builds engines at full opacity, asks them for their stamps and writes these and
// the picture to files.
constexpr std::uint32_t kWidth = 4000, kHeight = 3000;

Picture photo() {
  Picture p = Picture::uninit(kWidth, kHeight, Layout::Rgb8);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    std::uint8_t* row = p.row(y);
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      // Red rises from left to right and green from top to bottom, each from 0 to 254, while blue
      // varies from pixel to pixel. At x = 2000, y = 1500 the pixel is 127, 127, 12.
      row[x * 3] = static_cast<std::uint8_t>(x * 255 / kWidth);
      row[x * 3 + 1] = static_cast<std::uint8_t>(y * 255 / kHeight);
      row[x * 3 + 2] = static_cast<std::uint8_t>((x ^ y) & 0xFF);
    }
  }
  return p;
}

const Picture& shared_photo() {
  static const Picture p = photo();
  return p;
}

wm::WatermarkOptions tiled_text(float opacity) {
  wm::WatermarkOptions o;
  o.enabled = true;
  o.mode = wm::WmMode::Tiled;
  o.text.content = "QD Vanteq ตัวอย่าง";
  o.tile.opacity = opacity;  // rotation −30°, staggered, spacing 45 % by default
  return o.sanitized();
}

std::shared_ptr<const wm::Layer> logo_layer() {
  // An 800 × 400 badge: opaque disc on a transparent ground.
  auto l = std::make_shared<wm::Layer>(wm::Layer::transparent(800, 400));
  for (std::uint32_t y = 0; y < 400; ++y)
    for (std::uint32_t x = 0; x < 800; ++x) {
      // Scaling by half the width and half the height turns the ellipse test into a unit circle.
      // Pixel (600, 100) gives 0.25 + 0.25 and is painted; the corner (0, 0) gives 2 and stays
      // transparent.
      const double dx = (x - 400.0) / 400.0, dy = (y - 200.0) / 200.0;
      if (dx * dx + dy * dy > 1) continue;
      std::uint8_t* p = l->pixels.data() + (std::size_t{y} * 800 + x) * 4;
      // At alpha 255 the colour bytes are the same with or without premultiplication, so no
      // conversion is needed.
      p[0] = 30, p[1] = 90, p[2] = 200, p[3] = 255;
    }
  return l;
}

wm::WatermarkOptions corner_logo(float opacity) {
  wm::WatermarkOptions o;
  o.enabled = true;
  o.kind = wm::WmKind::Image;
  o.image.path = "badge";
  o.image.opacity = opacity;  // 20 % of the width, bottom right, margin 3 %
  return o.sanitized();
}

// Counts bytes, not pixels: a pixel that differs in all three channels adds 3. b must be at least
// as long as a.
std::size_t changed_bytes(const Picture& a, const Picture& b) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.data.size(); ++i) n += a.data[i] != b.data[i];
  return n;
}

void run(benchmark::State& state, const wm::Engine& engine, bool cold, const wm::WatermarkOptions& options,
         std::shared_ptr<const wm::Layer> logo) {
  const Picture& base = shared_photo();
  (void)engine.layer_and_pos(kWidth, kHeight);  // warm the stamp cache
  Picture out;
  for (auto _ : state) {
    state.PauseTiming();
    out = Picture{};  // the last result is freed outside the timing
    Picture input = base;
    std::unique_ptr<wm::Engine> fresh;
    // A new engine has not built a stamp yet, so its apply has to do that within the timing.
    // Constructing the engine is not timed.
    if (cold) fresh = std::make_unique<wm::Engine>(options, logo);
    state.ResumeTiming();
    out = (cold ? *fresh : engine).apply(std::move(input));
    benchmark::DoNotOptimize(out.data.data());
  }
  // Only the last result is compared, after the loop. Fewer than 1000 changed bytes is reported as
  // an error, so a run that stamped nothing cannot pass for a fast one.
  const std::size_t changed = changed_bytes(base, out);
  if (changed < 1000) state.SkipWithError("the watermark changed no pixels");
  state.counters["changed_bytes"] = static_cast<double>(changed);
  state.counters["Mpx/s"] = benchmark::Counter(kWidth * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_TiledText(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles the
  // iteration count; the engine and its stamp are kept between calls.
  static const wm::Engine engine(tiled_text(0.22f), nullptr);
  run(state, engine, state.range(0) == 1, tiled_text(0.22f), nullptr);
}
BENCHMARK(BM_TiledText)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CornerLogo(benchmark::State& state) {
  static const auto logo = logo_layer();
  static const wm::Engine engine(corner_logo(0.8f), logo);
  run(state, engine, state.range(0) == 1, corner_logo(0.8f), logo);
}
BENCHMARK(BM_CornerLogo)->ArgName("cold")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Straight-alpha PAM (RGB_ALPHA or RGB) for ImageMagick.
bool write_pam(const std::string& path, std::uint32_t w, std::uint32_t h, const std::uint8_t* data, int depth) {
  std::ofstream f(path, std::ios::binary);
  f << "P7\nWIDTH " << w << "\nHEIGHT " << h << "\nDEPTH " << depth << "\nMAXVAL 255\nTUPLTYPE "
    << (depth == 4 ? "RGB_ALPHA" : "RGB") << "\nENDHDR\n";
  f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(std::size_t{w} * h * depth));
  // False if the file could not be opened or a write failed, since either leaves the stream in a
  // failed state.
  return static_cast<bool>(f);
}

bool write_layer(const std::string& path, const wm::Layer& l) {
  std::vector<std::uint8_t> straight(l.pixels.begin(), l.pixels.end());
  for (std::size_t i = 0; i < straight.size(); i += 4) {
    const unsigned a = straight[i + 3];
    // Undoes the premultiplication, rounding to nearest: a stored 64 at alpha 128 becomes (16320 +
    // 64) / 128 = 128. The min holds a colour above its alpha at 255, and alpha 0 gives 0 instead
    // of a division by zero.
    for (int c = 0; c < 3; ++c) straight[i + c] = a ? static_cast<std::uint8_t>(std::min(255u, (straight[i + c] * 255u + a / 2) / a)) : 0;
  }
  return write_pam(path, l.width, l.height, straight.data(), 4);
}

// The stamps at full opacity (ImageMagick's -dissolve fades them), the
// stamp's position for the logo, the photo, and an empty stamp whose
// composite measures ImageMagick's reading and writing alone.
int export_to(const std::string& dir) {
  const Picture& p = shared_photo();
  const wm::Engine text(tiled_text(1.0f), nullptr);
  const wm::Engine logo(corner_logo(1.0f), logo_layer());
  const wm::Stamp t = text.layer_and_pos(kWidth, kHeight);
  const wm::Stamp l = logo.layer_and_pos(kWidth, kHeight);
  // The chain stops at the first file that fails, so the later ones are then not written.
  const bool ok = write_pam(dir + "/photo.pam", p.width, p.height, p.data.data(), 3) &&
                  write_layer(dir + "/text_stamp.pam", *t.layer) && write_layer(dir + "/logo_stamp.pam", *l.layer) &&
                  write_layer(dir + "/empty_stamp.pam", wm::Layer::empty());
  // Written as +x+y, the offset form that ImageMagick's geometry option takes.
  std::ofstream(dir + "/logo_geometry.txt") << "+" << l.x << "+" << l.y << "\n";
  std::printf("exported %ux%u text stamp, %ux%u logo at +%d+%d\n", t.layer->width, t.layer->height, l.layer->width,
              l.layer->height, l.x, l.y);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Looked for before the library sees the arguments, because ReportUnrecognizedArguments would
  // reject this option. The prefix is nine characters long, so the folder name starts at argv[i] +
  // 9.
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--export=", 9) == 0) return export_to(argv[i] + 9);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
