#include "geometry/resample.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

using namespace vanteq_core;
using resample::Filter;
using resample::KernelSet;

namespace {

// ---- a straightforward double-precision reference ------------------------------

double ref_kernel(Filter f, double x) {
  const double ax = std::fabs(x);
  auto sinc = [](double v) { return v == 0 ? 1.0 : std::sin(std::numbers::pi * v) / (std::numbers::pi * v); };
  switch (f) {
    case Filter::Lanczos3: return ax < 3 ? sinc(x) * sinc(x / 3) : 0;
    case Filter::CatmullRom:
      return ax < 1 ? 1.5 * ax * ax * ax - 2.5 * ax * ax + 1
                    : ax < 2 ? -0.5 * ax * ax * ax + 2.5 * ax * ax - 4 * ax + 2 : 0;
    case Filter::Triangle: return ax < 1 ? 1 - ax : 0;
    case Filter::Box: return x >= -0.5 && x < 0.5 ? 1 : 0;
  }
  return 0;
}

// Normalised weights of every source pixel for output position i.
std::vector<double> ref_weights(Filter f, std::uint32_t in, std::uint32_t out, std::uint32_t i) {
  const double scale = double(in) / out, stretch = std::max(scale, 1.0);
  const double centre = (i + 0.5) * scale;
  std::vector<double> w(in);
  double sum = 0;
  for (std::uint32_t j = 0; j < in; ++j) sum += w[j] = ref_kernel(f, (j + 0.5 - centre) / stretch);
  for (double& v : w) v /= sum;
  return w;
}

double sample_max(Layout l) {
  switch (pixels::bytes_per_sample(l)) {
    case 1: return 255;
    case 2: return 65535;
    default: return 1;
  }
}

double get(const Picture& p, std::size_t i) {
  switch (pixels::bytes_per_sample(p.layout)) {
    case 1: return p.data[i];
    case 2: return p.samples<std::uint16_t>()[i];
    default: return p.samples<float>()[i];
  }
}

void put(Picture& p, std::size_t i, double v) {
  switch (pixels::bytes_per_sample(p.layout)) {
    case 1: p.data[i] = static_cast<std::uint8_t>(v); break;
    case 2: p.samples<std::uint16_t>()[i] = static_cast<std::uint16_t>(v); break;
    default: p.samples<float>()[i] = static_cast<float>(v); break;
  }
}

// Full 2-D sum over premultiplied samples, divided back by alpha, clamped, rounded.
std::vector<double> reference(const Picture& src, std::uint32_t w, std::uint32_t h, Filter f) {
  const std::size_t ch = src.channels();
  const bool alpha = src.has_alpha();
  const double mx = sample_max(src.layout);
  const bool integer = pixels::bytes_per_sample(src.layout) < 4;
  std::vector<double> out(std::size_t{w} * h * ch);
  for (std::uint32_t oy = 0; oy < h; ++oy) {
    const auto wy = ref_weights(f, src.height, h, oy);
    for (std::uint32_t ox = 0; ox < w; ++ox) {
      const auto wx = ref_weights(f, src.width, w, ox);
      std::vector<double> acc(ch, 0.0);
      for (std::uint32_t y = 0; y < src.height; ++y)
        for (std::uint32_t x = 0; x < src.width; ++x) {
          const std::size_t i = (std::size_t{y} * src.width + x) * ch;
          const double a = alpha ? get(src, i + ch - 1) / mx : 1.0;
          for (std::size_t c = 0; c < ch; ++c) {
            const double v = (alpha && c + 1 < ch) ? get(src, i + c) * a : get(src, i + c);
            acc[c] += wy[y] * wx[x] * v;
          }
        }
      auto finish = [&](double v) {
        v = std::clamp(v, 0.0, mx);
        return integer ? std::floor(v + 0.5) : v;
      };
      const std::size_t o = (std::size_t{oy} * w + ox) * ch;
      const double a = alpha ? acc[ch - 1] : mx;
      const bool clear = alpha && finish(a) == 0;
      for (std::size_t c = 0; c < ch; ++c) {
        const bool colour = alpha && c + 1 < ch;
        out[o + c] = clear ? 0 : finish(colour ? acc[c] * mx / a : acc[c]);
      }
    }
  }
  return out;
}

Picture random_picture(std::uint32_t w, std::uint32_t h, Layout l, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Picture p = Picture::uninit(w, h, l);
  const double mx = sample_max(l);
  const bool integer = pixels::bytes_per_sample(l) < 4;
  std::uniform_real_distribution<double> u(0, 1);
  for (std::size_t i = 0; i < p.pixel_count() * p.channels(); ++i) {
    const double v = u(rng) * mx;
    put(p, i, integer ? std::floor(v) : v);
  }
  return p;
}

constexpr KernelSet kKernelSets[] = {KernelSet::Best, KernelSet::Baseline, KernelSet::Avx2};

constexpr Layout kAllLayouts[] = {Layout::L8,  Layout::La8,  Layout::Rgb8,   Layout::Rgba8,
                                  Layout::L16, Layout::La16, Layout::Rgb16,  Layout::Rgba16,
                                  Layout::Rgb32F, Layout::Rgba32F};

}  // namespace

// Every layout, filter and direction against the reference: at most one level
// apart (integer layouts) or 1/255 (float layouts), for both kernel sets and
// with several threads.
TEST(Resample, MatchesReferenceWithinOneLevel) {
  struct Case { std::uint32_t sw, sh, dw, dh; };
  const Case cases[] = {{37, 23, 13, 29}, {20, 20, 7, 5}, {5, 9, 17, 11}, {1, 8, 3, 2}, {64, 3, 16, 1}};
  const Filter filters[] = {Filter::Lanczos3, Filter::CatmullRom, Filter::Triangle, Filter::Box};
  std::uint32_t seed = 1;
  for (Layout l : kAllLayouts)
    for (Filter f : filters)
      for (const Case& c : cases) {
        const Picture src = random_picture(c.sw, c.sh, l, seed++);
        const auto want = reference(src, c.dw, c.dh, f);
        const double tolerance = pixels::bytes_per_sample(l) < 4 ? 1.0 : 1.0 / 255;
        for (const auto set : kKernelSets) {
          const Picture got = resample::resize_exact(src, c.dw, c.dh, f, {.threads = 3, .kernels = set});
          ASSERT_EQ(got.width, c.dw);
          ASSERT_EQ(got.height, c.dh);
          ASSERT_EQ(got.layout, l);
          double worst = 0;
          for (std::size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::fabs(get(got, i) - want[i]));
          EXPECT_LE(worst, tolerance) << "layout " << int(l) << " filter " << int(f) << " " << c.sw << "x"
                                      << c.sh << "->" << c.dw << "x" << c.dh << " kernels " << int(set);
        }
      }
}

// The vector kernels and the portable ones give the same bytes, across band
// splits, awkward widths, both pass orders and the converted (ring) path.
TEST(Resample, KernelSetsAndThreadsAgree) {
  struct Case { Layout layout; std::uint32_t sw, sh, dw, dh; };
  std::vector<Case> cases;
  for (std::uint32_t w : {1u, 3u, 4u, 5u, 511u, 513u, 1030u})
    for (Layout l : {Layout::Rgb8, Layout::Rgba8}) cases.push_back({l, w, 70, std::max(1u, w / 3), 40});
  cases.push_back({Layout::Rgba8, 33, 20, 70, 90});  // enlarging: horizontal pass first
  cases.push_back({Layout::L16, 40, 300, 23, 200});
  cases.push_back({Layout::Rgb8, 200, 900, 40, 4});  // hundreds of vertical taps
  for (const Case& c : cases) {
    const Picture src = random_picture(c.sw, c.sh, c.layout, c.sw + c.sh);
    const Picture a =
        resample::resize_exact(src, c.dw, c.dh, Filter::Lanczos3, {.threads = 1, .kernels = KernelSet::Baseline});
    for (const auto set : {KernelSet::Avx2, KernelSet::Best}) {
      const Picture b = resample::resize_exact(src, c.dw, c.dh, Filter::Lanczos3, {.threads = 4, .kernels = set});
      EXPECT_EQ(a.data, b.data) << int(c.layout) << " " << c.sw << "x" << c.sh << "->" << c.dw << "x" << c.dh
                                << " kernels " << int(set);
    }
  }
}

// Streaming the rows (what a strong reduction with alpha falls back to, so
// it never holds thousands of rows) gives the same bits as the ring.
TEST(Resample, StreamedRowsMatchTheRing) {
  struct Case { Layout layout; std::uint32_t sw, sh, dw, dh; Filter f; };
  const Case cases[] = {
      {Layout::Rgba8, 40, 300, 17, 3, Filter::Lanczos3},   // vertical pass first
      {Layout::Rgba8, 9, 200, 60, 7, Filter::CatmullRom},  // horizontal pass first
      {Layout::La16, 31, 90, 8, 41, Filter::Lanczos3},
      {Layout::Rgb32F, 20, 50, 20, 13, Filter::Box},
  };
  for (const Case& c : cases) {
    const Picture src = random_picture(c.sw, c.sh, c.layout, c.sh);
    const Picture ring = resample::resize_exact(src, c.dw, c.dh, c.f, {.threads = 2});
    const Picture streamed = resample::resize_exact(src, c.dw, c.dh, c.f, {.threads = 3, .ring_limit_bytes = 0});
    EXPECT_EQ(ring.data, streamed.data) << int(c.layout) << " " << c.sw << "x" << c.sh << "->" << c.dw << "x" << c.dh;
  }
}

// Rows handed over one at a time (a JPEG being decoded) give the bytes of the
// whole picture's resampling, in both pass orders and for windows, and no
// more rows are read than the window reaches.
TEST(Resample, RowsHandedOverMatchTheWholePicture) {
  struct Case { Layout layout; std::uint32_t sw, sh, full_w, full_h, x0, y0, w, h; };
  const Case cases[] = {
      {Layout::Rgb8, 513, 300, 170, 90, 0, 0, 170, 90},    // reduction: vertical pass first
      {Layout::Rgb8, 33, 20, 70, 90, 0, 0, 70, 90},        // enlarging: horizontal pass first
      {Layout::Rgb8, 200, 900, 40, 4, 0, 0, 40, 4},        // hundreds of vertical taps
      {Layout::L8, 90, 160, 60, 100, 10, 5, 40, 30},       // a fill's window, top part only
      {Layout::L8, 41, 37, 120, 110, 20, 70, 50, 40},      // enlarging window further down
  };
  for (const Case& c : cases) {
    const Picture src = random_picture(c.sw, c.sh, c.layout, c.sw * 3 + c.sh);
    const Picture whole = resample::resize_window(src, c.full_w, c.full_h, c.x0, c.y0, c.w, c.h, Filter::Lanczos3);
    const resample::RowPicture stream{c.sw, c.sh, c.layout};
    std::uint32_t handed = 0;
    auto next_row = [&](std::uint8_t* row) {
      EXPECT_LT(handed, c.sh);
      std::memcpy(row, src.row(handed++), src.row_bytes());
      return true;
    };
    auto rows = resample::resize_window_rows(stream, next_row, c.full_w, c.full_h, c.x0, c.y0, c.w, c.h,
                                             Filter::Lanczos3);
    ASSERT_TRUE(rows) << c.sw << "x" << c.sh;
    EXPECT_EQ(rows->width, whole.width);
    EXPECT_EQ(rows->height, whole.height);
    EXPECT_EQ(rows->data, whole.data) << int(c.layout) << " " << c.sw << "x" << c.sh << "->" << c.w << "x" << c.h;
    if (c.y0 + c.h < c.full_h / 2) EXPECT_LT(handed, c.sh) << "rows below the window were read";
  }
  // A source that stops gives nothing; layouts with alpha are not taken.
  std::uint32_t handed = 0;
  auto failing = [&](std::uint8_t*) { return ++handed < 10; };
  EXPECT_FALSE(resample::resize_window_rows({300, 200, Layout::Rgb8}, failing, 100, 60, 0, 0, 100, 60,
                                            Filter::Lanczos3));
  EXPECT_EQ(handed, 10u);
  handed = 0;
  auto any = [&](std::uint8_t*) { return ++handed > 0; };
  EXPECT_FALSE(resample::resize_window_rows({300, 200, Layout::Rgba8}, any, 100, 60, 0, 0, 100, 60,
                                            Filter::Lanczos3));
  EXPECT_EQ(handed, 0u);
}

// A constant picture stays constant under every filter, at the extremes too,
// on the converted path (RGBA) and the fixed-point one (RGB).
TEST(Resample, ConstantStaysConstant) {
  for (Layout layout : {Layout::Rgba8, Layout::Rgb8}) {
    for (std::uint8_t v : {std::uint8_t{0}, std::uint8_t{255}, std::uint8_t{77}}) {
      Picture src = Picture::uninit(50, 31, layout);
      std::fill(src.data.begin(), src.data.end(), v);
      for (Filter f : {Filter::Lanczos3, Filter::CatmullRom, Filter::Triangle, Filter::Box}) {
        for (auto [w, h] : {std::pair{13u, 7u}, std::pair{120u, 90u}}) {
          const Picture out = resample::resize_exact(src, w, h, f);
          const bool all_same = std::all_of(out.data.begin(), out.data.end(), [&](auto s) { return s == v; });
          EXPECT_TRUE(all_same) << int(layout) << " " << int(v) << " filter " << int(f);
        }
      }
    }
  }
}

// A red product cut out on transparent pixels whose hidden colour is white:
// after shrinking, no pixel that shows (alpha > 0) picks up green or blue.
TEST(Resample, TransparentEdgesKeepNoLightFringe) {
  Picture src = Picture::uninit(64, 64, Layout::Rgba8);
  for (std::uint32_t y = 0; y < 64; ++y)
    for (std::uint32_t x = 0; x < 64; ++x) {
      std::uint8_t* p = src.row(y) + x * 4;
      const bool inside = x >= 16 && x < 48 && y >= 16 && y < 48;
      p[0] = 255, p[1] = inside ? 0 : 255, p[2] = inside ? 0 : 255, p[3] = inside ? 255 : 0;
    }
  for (Filter f : {Filter::Lanczos3, Filter::CatmullRom, Filter::Triangle, Filter::Box}) {
    const Picture out = resample::resize_exact(src, 21, 21, f);
    int edge_pixels = 0;
    for (std::size_t i = 0; i < out.pixel_count(); ++i) {
      const std::uint8_t* p = out.data.data() + i * 4;
      if (p[3] == 0) continue;
      if (p[3] < 255) ++edge_pixels;
      EXPECT_EQ(p[1], 0) << "filter " << int(f) << " pixel " << i;
      EXPECT_EQ(p[2], 0) << "filter " << int(f) << " pixel " << i;
      EXPECT_GE(p[0], 250) << "filter " << int(f) << " pixel " << i;
    }
    EXPECT_GT(edge_pixels, 0);
  }
}

// A window is exactly the matching cut of the whole result.
TEST(Resample, WindowEqualsCutOfWholeResult) {
  const Picture src = random_picture(90, 60, Layout::Rgba8, 7);
  const Picture whole = resample::resize_exact(src, 40, 30, Filter::Lanczos3);
  const Picture part = resample::resize_window(src, 40, 30, 5, 8, 30, 20, Filter::Lanczos3, {.threads = 2});
  ASSERT_EQ(part.width, 30u);
  ASSERT_EQ(part.height, 20u);
  for (std::uint32_t y = 0; y < 20; ++y)
    EXPECT_EQ(0, std::memcmp(part.row(y), whole.row(y + 8) + 5 * 4, 30 * 4)) << y;
  // Clipped to the full size.
  EXPECT_EQ(resample::resize_window(src, 40, 30, 35, 0, 30, 30, Filter::Triangle).width, 5u);
}

TEST(Resample, DegenerateSizes) {
  Picture empty;
  const Picture z = resample::resize_exact(empty, 3, 2, Filter::Lanczos3);
  EXPECT_EQ(z.width, 3u);
  EXPECT_EQ(z.data.size(), 3u * 2 * 3);
  const Picture src = random_picture(4, 4, Layout::Rgb8, 3);
  const Picture none = resample::resize_exact(src, 0, 5, Filter::Lanczos3);
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(none.data.empty());
  const Picture thumb = resample::thumbnail(src, 2, 2);
  EXPECT_EQ(thumb.width, 2u);
  // Float input with NaN and infinities gives finite, clamped output.
  Picture f = Picture::zeroed(3, 1, Layout::Rgb32F);
  f.samples<float>()[0] = std::nanf("");
  f.samples<float>()[4] = INFINITY;
  const Picture g = resample::resize_exact(f, 2, 1, Filter::Lanczos3);
  for (int i = 0; i < 6; ++i) {
    EXPECT_TRUE(std::isfinite(g.samples<float>()[i]));
    EXPECT_GE(g.samples<float>()[i], 0.0f);
    EXPECT_LE(g.samples<float>()[i], 1.0f);
  }
}
