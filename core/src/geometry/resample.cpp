// geometry/resample.cpp: separable resampling. Per axis the filter weights are computed
// once (double precision, normalised, stored as floats and as 14-bit fixed
// point); then each chunk of output rows streams through two passes over float
// rows held in a small ring:
//   vertical first: source rows → (vertical) one row of source width → (horizontal) output row
//   horizontal first: source rows → (horizontal) rows of output width → (vertical) output row
// whichever costs fewer multiply-adds. Source rows are converted (and
// premultiplied by alpha) once per chunk, and output rows are divided by
// alpha, clamped and rounded on the way out. 8-bit pictures without alpha
// (JPEG photographs) skip the ring: their vertical pass reads the source rows
// in place, in fixed point. Chunks are shared out to the threads from a
// counter. The inner loops live in geometry/resample_kernels.inc, compiled for the
// baseline, for AVX2 and for AVX-512.
#include "geometry/resample.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

#include "geometry/resample_kernels.hpp"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vanteq_core::resample {
namespace detail {
namespace {
#include "geometry/resample_kernels.inc"
}  // namespace

Kernels baseline_kernels() { return make_kernels("baseline"); }

}  // namespace detail

namespace {

using detail::Kernels;
using detail::kRowPadFloats;

// ---- filters ---------------------------------------------------------------

double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double filter_radius(Filter f) {
  switch (f) {
    case Filter::Lanczos3: return 3.0;
    case Filter::CatmullRom: return 2.0;
    case Filter::Triangle: return 1.0;
    case Filter::Box: return 0.5;
  }
  return 1.0;
}

double filter_value(Filter f, double x) {
  const double ax = std::fabs(x);
  switch (f) {
    case Filter::Lanczos3: return ax < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
    case Filter::CatmullRom:
      if (ax < 1.0) return (1.5 * ax - 2.5) * ax * ax + 1.0;
      if (ax < 2.0) return ((-0.5 * ax + 2.5) * ax - 4.0) * ax + 2.0;
      return 0.0;
    case Filter::Triangle: return ax < 1.0 ? 1.0 - ax : 0.0;
    case Filter::Box: return (x >= -0.5 && x < 0.5) ? 1.0 : 0.0;
  }
  return 0.0;
}

// ---- weights of one axis -----------------------------------------------------

struct Axis {
  std::vector<std::int32_t> first, count;
  std::vector<float> weights;
  std::vector<std::int16_t> fixed;  // the same weights in fixed point, summing to exactly 1
  std::int32_t stride = 0;      // weights per output position
  std::int32_t max_count = 0;   // most taps of any position (the ring's depth)
  double mean_count = 0;

  [[nodiscard]] detail::Taps taps() const {
    return {first.data(), count.data(), weights.data(), stride};
  }
};

// Raw filter values at x0, x0 + step, x0 + 2·step … (n of them). Lanczos
// runs its two sines by rotation instead of calling sin() per tap: the
// weights are computed before any thread starts, so their cost is serial.
void filter_values(Filter f, double x0, double step, std::size_t n, double* out) {
  if (f != Filter::Lanczos3) {
    for (std::size_t k = 0; k < n; ++k) out[k] = filter_value(f, x0 + static_cast<double>(k) * step);
    return;
  }
  constexpr double pi = std::numbers::pi;
  double s1 = std::sin(pi * x0), c1 = std::cos(pi * x0);
  double s3 = std::sin(pi * x0 / 3.0), c3 = std::cos(pi * x0 / 3.0);
  const double rs1 = std::sin(pi * step), rc1 = std::cos(pi * step);
  const double rs3 = std::sin(pi * step / 3.0), rc3 = std::cos(pi * step / 3.0);
  for (std::size_t k = 0; k < n; ++k) {
    const double x = x0 + static_cast<double>(k) * step;
    if (std::fabs(x) >= 3.0) out[k] = 0.0;
    else if (std::fabs(x) < 1e-9) out[k] = 1.0;
    else out[k] = 3.0 * s1 * s3 / (pi * pi * x * x);
    const double n1 = s1 * rc1 + c1 * rs1, n3 = s3 * rc3 + c3 * rs3;
    c1 = c1 * rc1 - s1 * rs1;
    c3 = c3 * rc3 - s3 * rs3;
    s1 = n1;
    s3 = n3;
  }
}

// Taps for output positions [out_first, out_first + out_len) of an axis that
// maps `in_size` source pixels onto `out_full` output pixels.
Axis make_axis(std::uint32_t in_size, std::uint32_t out_full, std::uint32_t out_first,
               std::uint32_t out_len, Filter f) {
  const double scale = static_cast<double>(in_size) / out_full;
  const double stretch = std::max(scale, 1.0);
  const double support = filter_radius(f) * stretch;

  Axis a;
  a.stride = static_cast<std::int32_t>(std::ceil(2.0 * support)) + 2;
  a.first.resize(out_len);
  a.count.resize(out_len);
  a.weights.assign(static_cast<std::size_t>(out_len) * a.stride, 0.0f);
  a.fixed.assign(static_cast<std::size_t>(out_len) * a.stride, 0);
  std::vector<double> raw(static_cast<std::size_t>(a.stride));
  double total_taps = 0.0;
  for (std::uint32_t i = 0; i < out_len; ++i) {
    const double centre = (static_cast<double>(out_first) + i + 0.5) * scale;
    const auto lo = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(centre - support)), 0);
    const auto hi = std::min<std::int64_t>(static_cast<std::int64_t>(std::ceil(centre + support)), in_size);
    const auto n = static_cast<std::size_t>(std::clamp<std::int64_t>(hi - lo, 0, a.stride));
    filter_values(f, (static_cast<double>(lo) + 0.5 - centre) / stretch, 1.0 / stretch, n, raw.data());
    // Only real taps are kept: zero weights at both ends are dropped.
    std::size_t b = 0, e = n;
    while (b < e && raw[b] == 0.0) ++b;
    while (e > b && raw[e - 1] == 0.0) --e;
    double sum = 0.0;
    for (std::size_t k = b; k < e; ++k) sum += raw[k];
    float* w = a.weights.data() + static_cast<std::size_t>(i) * a.stride;
    if (e == b || sum == 0.0) {
      // Nothing under the filter (cannot happen with these filters and a
      // sane scale; kept as a guard): take the nearest source pixel.
      a.first[i] = static_cast<std::int32_t>(
          std::clamp<std::int64_t>(static_cast<std::int64_t>(centre), 0, std::int64_t{in_size} - 1));
      a.count[i] = 1;
      w[0] = 1.0f;
    } else {
      a.first[i] = static_cast<std::int32_t>(lo + static_cast<std::int64_t>(b));
      a.count[i] = static_cast<std::int32_t>(e - b);
      for (std::size_t k = b; k < e; ++k) w[k - b] = static_cast<float>(raw[k] / sum);
    }
    // Fixed point: round each weight, then give the rounding remainder to the
    // largest one, so a constant picture stays exactly constant.
    std::int16_t* q = a.fixed.data() + static_cast<std::size_t>(i) * a.stride;
    std::int32_t qsum = 0, largest = 0;
    for (std::int32_t k = 0; k < a.count[i]; ++k) {
      const double v = std::round(static_cast<double>(w[k]) * (1 << detail::kWeightBits));
      q[k] = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
      qsum += q[k];
      if (std::abs(q[k]) > std::abs(q[largest])) largest = k;
    }
    q[largest] = static_cast<std::int16_t>(
        std::clamp<std::int32_t>(q[largest] + (1 << detail::kWeightBits) - qsum, -32768, 32767));
    a.max_count = std::max(a.max_count, a.count[i]);
    total_taps += a.count[i];
  }
  a.mean_count = out_len ? total_taps / out_len : 0.0;
  return a;
}

// ---- row conversion ------------------------------------------------------------

template <class T>
constexpr float kMax = [] {
  if constexpr (std::is_same_v<T, float>) return 1.0f;
  else return static_cast<float>(std::numeric_limits<T>::max());
}();

template <int C>
constexpr bool kAlpha = C == 2 || C == 4;

inline float clean(float v) {  // float layouts: NaN and infinities must not spread
  return std::isfinite(v) ? v : 0.0f;
}

// Source row → floats on the layout's own scale, colour premultiplied by alpha.
template <class T, int C>
void load_row(const T* src, std::uint32_t width, float* out) {
  const std::size_t n = static_cast<std::size_t>(width) * C;
  if constexpr (!kAlpha<C>) {
    for (std::size_t i = 0; i < n; ++i) {
      if constexpr (std::is_same_v<T, float>) out[i] = clean(src[i]);
      else out[i] = static_cast<float>(src[i]);
    }
  } else {
    constexpr float inv_max = 1.0f / kMax<T>;
    for (std::size_t p = 0; p < n; p += C) {
      float alpha = static_cast<float>(src[p + C - 1]);
      if constexpr (std::is_same_v<T, float>) alpha = std::clamp(clean(alpha), 0.0f, 1.0f);
      const float f = alpha * inv_max;
      for (int c = 0; c < C - 1; ++c) {
        float v = static_cast<float>(src[p + c]);
        if constexpr (std::is_same_v<T, float>) v = clean(v);
        out[p + c] = v * f;
      }
      out[p + C - 1] = alpha;
    }
  }
}

// Clamps to the layout's range and rounds integer samples to the nearest level.
template <class T>
inline T to_sample(float v) {
  if constexpr (std::is_same_v<T, float>) {
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;  // NaN → 0
  } else {
    return v > 0.0f ? (v < kMax<T> ? static_cast<T>(v + 0.5f) : std::numeric_limits<T>::max()) : T(0);
  }
}

// Output row of premultiplied floats → samples. A pixel whose alpha comes out
// as zero gets colour zero: its colour is undefined and would only carry noise.
template <class T, int C>
void store_row(const Kernels& k, const float* in, std::uint32_t width, T* dst) {
  const std::size_t n = static_cast<std::size_t>(width) * C;
  if constexpr (!kAlpha<C> && std::is_same_v<T, std::uint8_t>) {
    k.store_u8(in, n, dst);
  } else if constexpr (!kAlpha<C>) {
    for (std::size_t i = 0; i < n; ++i) dst[i] = to_sample<T>(in[i]);
  } else {
    for (std::size_t p = 0; p < n; p += C) {
      const float alpha = in[p + C - 1];
      const T a = to_sample<T>(alpha);
      if (a == T(0)) {
        for (int c = 0; c < C; ++c) dst[p + c] = T(0);
        continue;
      }
      // Divide by the unclamped alpha: colour and alpha overshoot together.
      const float f = kMax<T> / alpha;
      for (int c = 0; c < C - 1; ++c) dst[p + c] = to_sample<T>(in[p + c] * f);
      dst[p + C - 1] = a;
    }
  }
}

// ---- the two-pass pipeline -------------------------------------------------------

struct Plan {
  Axis x, y;
  std::uint32_t in_width = 0;
  bool vertical_first = true;
  bool streaming = false;     // rows added into output accumulators instead of a ring
  std::uint32_t open_rows = 1;  // most output rows a streamed source row feeds at once
};

// How many output rows are open at once when the source rows are visited in
// order (a row opens at its first tap and closes after its last).
std::uint32_t most_open_rows(const Axis& y) {
  const auto h = static_cast<std::uint32_t>(y.first.size());
  std::uint32_t done = 0, opened = 0, most = 1;
  const std::int64_t end = y.first.back() + y.count.back();
  for (std::int64_t r = y.first.front(); r < end; ++r) {
    while (opened < h && y.first[opened] <= r) ++opened;
    most = std::max(most, opened - done);
    while (done < opened && y.first[done] + y.count[done] - 1 <= r) ++done;
  }
  return most;
}

// Buffers of one worker, allocated before any thread starts.
struct Workspace {
  std::vector<float> ring;      // max_count rows of `ring_width` floats
  std::vector<std::int64_t> ring_row;  // which source row each slot holds
  std::vector<float> load;      // one converted source row (horizontal first)
  std::vector<float> middle;    // vertical result (vertical first)
  std::vector<float> out;       // one finished output row
  std::vector<const float*> rows;
  std::vector<const std::uint8_t*> direct;  // source rows read in place (8-bit, no alpha)
  std::vector<float> open;      // streaming: accumulators of the open output rows
  std::size_t ring_width = 0;
};

Workspace make_workspace(const Plan& p, std::size_t channels, std::uint32_t out_width, bool direct) {
  Workspace w;
  const auto depth = static_cast<std::size_t>(p.y.max_count);
  const std::size_t in_row = p.in_width * channels + kRowPadFloats;
  const std::size_t out_row = out_width * channels + kRowPadFloats;
  w.ring_width = p.vertical_first ? in_row : out_row;
  if (p.streaming) {
    w.open.assign(w.ring_width * p.open_rows, 0.0f);
    w.load.assign(in_row, 0.0f);
    if (!p.vertical_first) w.middle.assign(out_row, 0.0f);
    w.out.assign(out_row, 0.0f);
    return w;
  }
  if (direct) {
    w.direct.resize(depth);
  } else {
    w.ring.assign(w.ring_width * depth, 0.0f);
    w.ring_row.assign(depth, -1);
  }
  if (p.vertical_first) w.middle.assign(in_row, 0.0f);
  else w.load.assign(in_row, 0.0f);
  w.out.assign(out_row, 0.0f);
  w.rows.resize(depth);
  return w;
}

// Rows made from integer samples are finite, so they may take the kernels
// that multiply spare lanes by zero.
template <class T, int C>
auto horizontal(const Kernels& k) {
  return std::is_same_v<T, float> ? k.horizontal[C - 1] : k.horizontal_finite[C - 1];
}

// 8-bit pictures without alpha skip the conversion: the vertical pass reads
// the source rows themselves, which also keeps its working set four times smaller.
template <class T, int C>
constexpr bool kDirect = std::is_same_v<T, std::uint8_t> && !kAlpha<C>;

// Output row `oy` from the 8-bit source rows its taps reach, set in
// ws.direct: the vertical pass in fixed point straight from them, then across.
template <class T, int C>
void direct_output_row(const Plan& p, const Kernels& k, Workspace& ws, Picture& dst, std::uint32_t oy) {
  const std::int16_t* wq = p.y.fixed.data() + static_cast<std::size_t>(oy) * p.y.stride;
  k.vertical_u8(ws.direct.data(), wq, p.y.count[oy], ws.middle.data(), static_cast<std::size_t>(p.in_width) * C);
  horizontal<T, C>(k)(ws.middle.data(), p.x.taps(), dst.width, ws.out.data());
  store_row<T, C>(k, ws.out.data(), dst.width, reinterpret_cast<T*>(dst.row(oy)));
}

// Output row `oy` from the converted rows its taps reach, set in ws.rows
// (source rows when the vertical pass comes first, rows already resampled across otherwise).
template <class T, int C>
void ring_output_row(const Plan& p, const Kernels& k, Workspace& ws, Picture& dst, std::uint32_t oy) {
  const float* wy = p.y.weights.data() + static_cast<std::size_t>(oy) * p.y.stride;
  const std::int32_t count = p.y.count[oy];
  if (p.vertical_first) {
    k.vertical(ws.rows.data(), wy, count, ws.middle.data(), static_cast<std::size_t>(p.in_width) * C);
    horizontal<T, C>(k)(ws.middle.data(), p.x.taps(), dst.width, ws.out.data());
  } else {
    k.vertical(ws.rows.data(), wy, count, ws.out.data(), static_cast<std::size_t>(dst.width) * C);
  }
  store_row<T, C>(k, ws.out.data(), dst.width, reinterpret_cast<T*>(dst.row(oy)));
}

template <class T, int C>
void run_band(const Picture& src, Picture& dst, const Plan& p, const Kernels& k, Workspace& ws,
              std::uint32_t y_begin, std::uint32_t y_end) {
  const detail::Taps xt = p.x.taps();
  const auto depth = static_cast<std::size_t>(p.y.max_count);
  for (std::uint32_t oy = y_begin; oy < y_end; ++oy) {
    const std::int32_t first = p.y.first[oy];
    const std::int32_t count = p.y.count[oy];
    if (kDirect<T, C> && p.vertical_first) {
      for (std::int32_t t = 0; t < count; ++t)
        ws.direct[static_cast<std::size_t>(t)] = src.row(static_cast<std::uint32_t>(first + t));
      direct_output_row<T, C>(p, k, ws, dst, oy);
      continue;
    }
    for (std::int32_t t = 0; t < count; ++t) {
      const auto r = static_cast<std::size_t>(first + t);
      const std::size_t slot = r % depth;
      float* buf = ws.ring.data() + slot * ws.ring_width;
      if (ws.ring_row[slot] != static_cast<std::int64_t>(r)) {
        const T* srow = reinterpret_cast<const T*>(src.row(static_cast<std::uint32_t>(r)));
        if (p.vertical_first) {
          load_row<T, C>(srow, src.width, buf);
        } else {
          load_row<T, C>(srow, src.width, ws.load.data());
          horizontal<T, C>(k)(ws.load.data(), xt, dst.width, buf);
        }
        ws.ring_row[slot] = static_cast<std::int64_t>(r);
      }
      ws.rows[static_cast<std::size_t>(t)] = buf;
    }
    ring_output_row<T, C>(p, k, ws, dst, oy);
  }
}

// The same result as run_band for the rows [y_begin, y_end), visiting each
// source row once and adding it into the accumulator of every open output row
// it feeds: memory for a few rows instead of the whole ring. The adds happen
// in the same order as in the vertical kernel, so the bits are the same.
template <class T, int C>
void run_band_streaming(const Picture& src, Picture& dst, const Plan& p, const Kernels& k, Workspace& ws,
                        std::uint32_t y_begin, std::uint32_t y_end) {
  const detail::Taps xt = p.x.taps();
  const std::size_t len = static_cast<std::size_t>(p.vertical_first ? p.in_width : dst.width) * C;
  auto accumulator = [&](std::uint32_t oy) { return ws.open.data() + (oy % p.open_rows) * ws.ring_width; };
  std::int64_t rows_end = 0;
  for (std::uint32_t oy = y_begin; oy < y_end; ++oy)
    rows_end = std::max<std::int64_t>(rows_end, p.y.first[oy] + p.y.count[oy]);
  std::uint32_t done = y_begin, opened = y_begin;
  for (std::int64_t r = p.y.first[y_begin]; r < rows_end; ++r) {
    const T* srow = reinterpret_cast<const T*>(src.row(static_cast<std::uint32_t>(r)));
    load_row<T, C>(srow, src.width, ws.load.data());
    const float* row = ws.load.data();
    if (!p.vertical_first) {
      horizontal<T, C>(k)(ws.load.data(), xt, dst.width, ws.middle.data());
      row = ws.middle.data();
    }
    for (; opened < y_end && p.y.first[opened] <= r; ++opened) std::fill_n(accumulator(opened), len, 0.0f);
    for (std::uint32_t oy = done; oy < opened; ++oy) {
      const std::int64_t tap = r - p.y.first[oy];
      if (tap < 0 || tap >= p.y.count[oy]) continue;
      const float w = p.y.weights[static_cast<std::size_t>(oy) * p.y.stride + static_cast<std::size_t>(tap)];
      float* __restrict acc = accumulator(oy);
      for (std::size_t i = 0; i < len; ++i) acc[i] = acc[i] + w * row[i];
    }
    for (; done < opened && p.y.first[done] + p.y.count[done] - 1 <= r; ++done) {
      const float* finished = accumulator(done);
      if (p.vertical_first) {
        horizontal<T, C>(k)(finished, xt, dst.width, ws.out.data());
        finished = ws.out.data();
      }
      store_row<T, C>(k, finished, dst.width, reinterpret_cast<T*>(dst.row(done)));
    }
  }
}

template <class T, int C>
void run(const Picture& src, Picture& dst, const Plan& p, const Kernels& k, unsigned threads) {
  // Output rows go out in chunks claimed from a counter, so a thread that is
  // slowed down (a busy machine) simply takes fewer chunks. A chunk of at
  // least 16 rows keeps the ring refill at its start cheap.
  const std::uint32_t chunk_rows =
      std::max<std::uint32_t>(16, dst.height / std::max(1u, threads * 4) + 1);
  const std::uint32_t chunks = (dst.height + chunk_rows - 1) / chunk_rows;
  const unsigned workers_wanted = std::clamp<unsigned>(threads, 1, std::min<std::uint32_t>(chunks, 64));
  const bool direct = kDirect<T, C> && p.vertical_first;
  std::vector<Workspace> spaces;
  spaces.reserve(workers_wanted);
  for (unsigned w = 0; w < workers_wanted; ++w) spaces.push_back(make_workspace(p, C, dst.width, direct));
  std::atomic<std::uint32_t> next{0};
  auto work = [&](Workspace& ws) {
    for (std::uint32_t c = next.fetch_add(1); c < chunks; c = next.fetch_add(1)) {
      const std::uint32_t y0 = c * chunk_rows;
      const std::uint32_t y1 = std::min(dst.height, y0 + chunk_rows);
      if (p.streaming) run_band_streaming<T, C>(src, dst, p, k, ws, y0, y1);
      else run_band<T, C>(src, dst, p, k, ws, y0, y1);
    }
  };
  std::vector<std::jthread> workers;
  for (unsigned w = 1; w < workers_wanted; ++w) {
    try {
      workers.emplace_back([&work, &ws = spaces[w]] { work(ws); });
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running share the chunks
    }
  }
  work(spaces[0]);
}

bool has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

bool has_avx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("avx512vnni");
}

const Kernels& chosen_kernels(KernelSet set) {
  static const Kernels base = detail::baseline_kernels();
  static const Kernels avx2 = has_avx2() ? detail::avx2_kernels() : detail::baseline_kernels();
  static const Kernels best = [] {
    const char* scalar = std::getenv("VANTEQ_SCALAR");
    if (scalar && std::strcmp(scalar, "1") == 0) return detail::baseline_kernels();
    if (has_avx512()) return detail::avx512_kernels();
    return has_avx2() ? detail::avx2_kernels() : detail::baseline_kernels();
  }();
  switch (set) {
    case KernelSet::Baseline: return base;
    case KernelSet::Avx2: return avx2;
    case KernelSet::Best: break;
  }
  return best;
}

// The output window clipped to the full output size; false when nothing is left.
bool clip_window(std::uint32_t full_w, std::uint32_t full_h, std::uint32_t x0, std::uint32_t y0, std::uint32_t& w,
                 std::uint32_t& h) {
  if (full_w == 0 || full_h == 0 || x0 >= full_w || y0 >= full_h) {
    w = h = 0;
    return false;
  }
  w = std::min(w, full_w - x0);
  h = std::min(h, full_h - y0);
  return w != 0 && h != 0;
}

// Weights of both axes and the pass order for a source of src_w × src_h
// samples of `layout` and the output window [x0, x0+w) × [y0, y0+h) of full_w × full_h.
Plan make_plan(std::uint32_t src_w, std::uint32_t src_h, Layout layout, std::uint32_t full_w, std::uint32_t full_h,
               std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h, Filter f,
               const Options& options) {
  Plan p;
  p.in_width = src_w;
  p.x = make_axis(src_w, full_w, x0, w, f);
  p.y = make_axis(src_h, full_h, y0, h, f);
  // Horizontal taps cost about twice a vertical one (one pixel per vector
  // instead of a full vector of samples).
  const double rows_needed = p.y.first.back() + p.y.count.back() - p.y.first.front();
  const double cost_vertical_first =
      double(src_w) * h * p.y.mean_count + 2.0 * double(w) * h * p.x.mean_count;
  const double cost_horizontal_first =
      2.0 * double(w) * rows_needed * p.x.mean_count + double(w) * h * p.y.mean_count;
  p.vertical_first = cost_vertical_first <= cost_horizontal_first;
  const bool direct = layout == Layout::Rgb8 || layout == Layout::L8;
  const std::size_t ring_bytes = static_cast<std::size_t>(p.y.max_count) * sizeof(float) *
                                 pixels::channels(layout) * (p.vertical_first ? src_w : w);
  if (!(direct && p.vertical_first) && ring_bytes > options.ring_limit_bytes) {
    p.streaming = true;
    p.open_rows = most_open_rows(p.y);
  }
  return p;
}

Picture resample(const Picture& src, std::uint32_t full_w, std::uint32_t full_h, std::uint32_t x0,
                 std::uint32_t y0, std::uint32_t w, std::uint32_t h, Filter f, Options options) {
  Picture empty;
  empty.layout = src.layout;
  empty.icc = src.icc;
  if (!clip_window(full_w, full_h, x0, y0, w, h)) {
    empty.width = w;
    empty.height = h;
    return empty;
  }
  if (src.empty()) {
    Picture z = Picture::zeroed(w, h, src.layout);
    z.icc = src.icc;
    return z;
  }

  const Plan p = make_plan(src.width, src.height, src.layout, full_w, full_h, x0, y0, w, h, f, options);
  Picture dst = Picture::uninit(w, h, src.layout);
  dst.icc = src.icc;
  const Kernels& k = chosen_kernels(options.kernels);
  const unsigned threads = std::max(options.threads, 1u);
  switch (src.layout) {
    case Layout::L8: run<std::uint8_t, 1>(src, dst, p, k, threads); break;
    case Layout::La8: run<std::uint8_t, 2>(src, dst, p, k, threads); break;
    case Layout::Rgb8: run<std::uint8_t, 3>(src, dst, p, k, threads); break;
    case Layout::Rgba8: run<std::uint8_t, 4>(src, dst, p, k, threads); break;
    case Layout::L16: run<std::uint16_t, 1>(src, dst, p, k, threads); break;
    case Layout::La16: run<std::uint16_t, 2>(src, dst, p, k, threads); break;
    case Layout::Rgb16: run<std::uint16_t, 3>(src, dst, p, k, threads); break;
    case Layout::Rgba16: run<std::uint16_t, 4>(src, dst, p, k, threads); break;
    case Layout::Rgb32F: run<float, 3>(src, dst, p, k, threads); break;
    case Layout::Rgba32F: run<float, 4>(src, dst, p, k, threads); break;
  }
  return dst;
}

// ---- rows handed over one at a time -------------------------------------------

// Bytes of the rows kept when they arrive one at a time: source rows for the
// vertical pass, or rows already resampled across for the horizontal-first order.
std::size_t row_ring_bytes(const Plan& p, std::size_t channels, std::uint32_t out_width) {
  const auto depth = static_cast<std::size_t>(p.y.max_count);
  return p.vertical_first ? depth * p.in_width * channels
                          : depth * sizeof(float) * (out_width * channels + kRowPadFloats);
}

bool plan_takes_rows(const Plan& p, Layout layout, std::uint32_t out_width, const Options& options) {
  return (layout == Layout::Rgb8 || layout == Layout::L8) && !p.streaming &&
         row_ring_bytes(p, pixels::channels(layout), out_width) <= options.ring_limit_bytes;
}

// run_band's work for 8-bit pictures without alpha, with the source rows
// read in order into a ring as the output rows need them: the same kernels
// on the same rows, so the same bits.
template <int C>
bool run_rows(const RowSource& next_row, Picture& dst, const Plan& p, const Kernels& k) {
  using T = std::uint8_t;
  const detail::Taps xt = p.x.taps();
  const auto depth = static_cast<std::size_t>(p.y.max_count);
  const std::size_t row_bytes = static_cast<std::size_t>(p.in_width) * C;
  Workspace ws = make_workspace(p, C, dst.width, p.vertical_first);
  std::vector<T> rows(p.vertical_first ? depth * row_bytes : row_bytes);
  auto ring_row = [&](std::int64_t r) { return rows.data() + static_cast<std::size_t>(r) % depth * row_bytes; };
  std::int64_t read = 0;  // source rows read so far
  for (std::uint32_t oy = 0; oy < dst.height; ++oy) {
    const std::int32_t first = p.y.first[oy];
    const std::int32_t count = p.y.count[oy];
    for (; read < first + count; ++read) {
      if (p.vertical_first) {
        if (!next_row(ring_row(read))) return false;
        continue;
      }
      if (!next_row(rows.data())) return false;
      if (read < first) continue;  // above the window
      load_row<T, C>(rows.data(), p.in_width, ws.load.data());
      horizontal<T, C>(k)(ws.load.data(), xt, dst.width,
                          ws.ring.data() + static_cast<std::size_t>(read) % depth * ws.ring_width);
    }
    if (p.vertical_first) {
      for (std::int32_t t = 0; t < count; ++t) ws.direct[static_cast<std::size_t>(t)] = ring_row(first + t);
      direct_output_row<T, C>(p, k, ws, dst, oy);
    } else {
      for (std::int32_t t = 0; t < count; ++t)
        ws.rows[static_cast<std::size_t>(t)] =
            ws.ring.data() + static_cast<std::size_t>(first + t) % depth * ws.ring_width;
      ring_output_row<T, C>(p, k, ws, dst, oy);
    }
  }
  return true;
}

}  // namespace

Picture resize_exact(const Picture& src, std::uint32_t width, std::uint32_t height, Filter filter,
                     Options options) {
  return resample(src, width, height, 0, 0, width, height, filter, options);
}

Picture resize_window(const Picture& src, std::uint32_t out_full_width, std::uint32_t out_full_height,
                      std::uint32_t x0, std::uint32_t y0, std::uint32_t width, std::uint32_t height,
                      Filter filter, Options options) {
  return resample(src, out_full_width, out_full_height, x0, y0, width, height, filter, options);
}

Picture thumbnail(const Picture& src, std::uint32_t width, std::uint32_t height, Options options) {
  const bool shrinking = width <= src.width && height <= src.height;
  return resize_exact(src, width, height, shrinking ? Filter::Box : Filter::Triangle, options);
}

std::optional<Picture> resize_window_rows(const RowPicture& src, const RowSource& next_row,
                                          std::uint32_t out_full_width, std::uint32_t out_full_height,
                                          std::uint32_t x0, std::uint32_t y0, std::uint32_t width,
                                          std::uint32_t height, Filter filter, Options options) {
  if (src.width == 0 || src.height == 0 ||
      !clip_window(out_full_width, out_full_height, x0, y0, width, height)) {
    return std::nullopt;
  }
  const Plan p = make_plan(src.width, src.height, src.layout, out_full_width, out_full_height, x0, y0, width,
                           height, filter, options);
  if (!plan_takes_rows(p, src.layout, width, options)) return std::nullopt;
  Picture dst = Picture::uninit(width, height, src.layout);
  const Kernels& k = chosen_kernels(options.kernels);
  const bool done = src.layout == Layout::L8 ? run_rows<1>(next_row, dst, p, k) : run_rows<3>(next_row, dst, p, k);
  if (!done) return std::nullopt;
  return dst;
}

const char* active_kernels() { return chosen_kernels(KernelSet::Best).name; }

}  // namespace vanteq_core::resample
