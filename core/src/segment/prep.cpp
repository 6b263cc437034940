// segment/prep.cpp: model input preparation, mask prediction and mask upscaling.
#include "segment/prep.hpp"
#include "segment/prep_rows.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <emmintrin.h>

namespace vanteq_core::ai_bgremove::prep {
namespace {

constexpr std::size_t kCancelRows = 128;  // rows between cancel checks while resampling

// The four source taps for target index i, from a cubic kernel at the mapped pixel centre. With
// 128 source pixels stretched to 256, scale is 0.5 and i = 0 maps to -0.25, so q = -1 and t =
// 0.75. The weights come to about -0.035, 0.262, 0.879 and -0.105. The negative outer weights let
// results overshoot 0..255, which resize_rgba_to_rgb clamps at the end.
std::vector<Tap> bicubic_taps(double scale, std::size_t i, std::size_t source_len) {
  const double src = scale * (static_cast<double>(i) + 0.5) - 0.5;
  const double q = std::floor(src);
  const auto t = static_cast<float>(src - q);
  const float u = 1.0f - t;
  const float w0 = ((-0.75f * (t + 1.0f) + 3.75f) * (t + 1.0f) - 6.0f) * (t + 1.0f) + 3.0f;
  const float w1 = ((1.25f * t - 2.25f) * t) * t + 1.0f;
  const float w2 = ((1.25f * u - 2.25f) * u) * u + 1.0f;
  // Taking the last weight as the remainder keeps the sum at 1 up to rounding, so a flat area
  // keeps its value.
  const float w3 = ((1.0f - w0) - w1) - w2;
  const auto last = static_cast<std::ptrdiff_t>(source_len) - 1;
  // Taps beyond an edge are clamped onto the border pixel and stay separate entries. In the 128 to
  // 256 case, i = 0 gets indices 0, 0, 0, 1, so consumers must accept a repeated index.
  auto at = [&](std::ptrdiff_t k) {
    return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(q) + k, 0, last));
  };
  return {{at(-1), w0}, {at(0), w1}, {at(1), w2}, {at(2), w3}};
}

std::vector<Tap> area_taps(double scale, std::size_t j, std::size_t source_len) {
  const double start = scale * static_cast<double>(j);
  const double end = scale + start;
  const std::size_t first = std::min(static_cast<std::size_t>(std::floor(start)), source_len - 1);
  // Keeping last above first makes the loop visit at least one pixel even if rounding collapses
  // the interval.
  const std::size_t last = std::max(std::min(static_cast<std::size_t>(std::ceil(end)), source_len), first + 1);
  std::vector<double> coverage;
  double sum = 0;
  std::vector<Tap> taps;
  for (std::size_t d = first; d < last; ++d) {
    const double c = std::max(std::min(end, static_cast<double>(d) + 1.0) - std::max(start, static_cast<double>(d)), 0.0);
    if (c > 0) {
      taps.push_back({d, 0.0f});
      coverage.push_back(c);
      sum += c;
    }
  }
  // A column or row without taps would break padded_columns and the row loop, which read back()
  // and front(), so one full-weight tap stands in.
  if (taps.empty()) return {{first, 1.0f}};
  // Dividing by the coverage actually gathered, not by scale, keeps the weights summing to 1 when
  // the interval is cut off at the picture's end.
  for (std::size_t k = 0; k < taps.size(); ++k) taps[k].weight = static_cast<float>(coverage[k] / sum);
  return taps;
}

// The weights of every column padded with zero-weight taps (at the column's
// last index) to the longest column's tap count.
ColumnTaps padded_columns(const std::vector<std::vector<Tap>>& columns) {
  // A fixed tap count per column lets the row kernels use one flat table at x * taps + k. For 5 to
  // 3 pixels the middle column needs three taps and the outer ones two, so each outer column gets
  // one filler. Every column must hold at least one tap, since the filler repeats a real index to
  // stay inside the row.
  ColumnTaps t;
  t.columns = columns.size();
  for (const auto& c : columns) t.taps = std::max(t.taps, c.size());
  t.index.resize(t.columns * t.taps);
  t.weight.resize(t.columns * t.taps);
  for (std::size_t x = 0; x < t.columns; ++x) {
    for (std::size_t k = 0; k < t.taps; ++k) {
      const bool real = k < columns[x].size();
      const Tap& tap = real ? columns[x][k] : columns[x].back();
      t.index[x * t.taps + k] = tap.index;
      t.weight[x * t.taps + k] = real ? tap.weight : 0.0f;
    }
  }
  return t;
}

// The choice is made on the first call and kept for the process, so changing VANTEQ_SCALAR later
// has no effect. Only the exact value "1" forces the scalar kernel.
RowKernel row_kernel() {
  static const RowKernel chosen = [] {
    const char* force = std::getenv("VANTEQ_SCALAR");
    const RowKernel fast = resample_row_avx2();
    return (force != nullptr && std::strcmp(force, "1") == 0) || fast == nullptr ? resample_row_scalar : fast;
  }();
  return chosen;
}

// Row 0 also polls, so a cancel that is already set stops a pass before its first row. An empty
// callback counts as not cancelled.
bool check_cancel(const ai_mediapipe::CancelCheck& cancel, std::size_t row) {
  return row % kCancelRows == 0 && cancel && cancel();
}

}  // namespace

// Resamples one RGBA row into 3 * columns interleaved floats, ignoring alpha. The values are
// neither rounded nor clamped, so the vertical pass works on full precision.
void resample_row_scalar(const std::uint8_t* rgba, const ColumnTaps& t, float* rgb) {
  for (std::size_t x = 0; x < t.columns; ++x) {
    float r = 0, g = 0, b = 0;
    for (std::size_t k = 0; k < t.taps; ++k) {
      const std::uint8_t* p = rgba + t.index[x * t.taps + k] * 4;
      const float w = t.weight[x * t.taps + k];
      r += w * static_cast<float>(p[0]);
      g += w * static_cast<float>(p[1]);
      b += w * static_cast<float>(p[2]);
    }
    rgb[3 * x] = r;
    rgb[3 * x + 1] = g;
    rgb[3 * x + 2] = b;
  }
}

// Blends straight (not premultiplied) RGBA over bg and makes the result opaque. The length must be
// a multiple of 4.
std::vector<std::uint8_t> flatten_onto(std::span<const std::uint8_t> rgba, const std::array<std::uint8_t, 3>& bg) {
  std::vector<std::uint8_t> out(rgba.size());
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    for (std::size_t c = 0; c < 3; ++c) {
      // Adding 127 before the division rounds to nearest. Value 200 at alpha 128 over 255 gives
      // (25600 + 32385 + 127) / 255 = 227. The largest numerator is 65152, which still yields 255.
      out[i + c] = static_cast<std::uint8_t>((rgba[i + c] * a + bg[c] * (255 - a) + 127) / 255);
    }
    out[i + 3] = 255;
  }
  return out;
}

// One non-empty tap list per target index, with source indices that never decrease within a list
// or from one list's front to the next. The streaming loop in resize_rgba_to_rgb depends on that
// order. A zero length gives an empty result.
std::vector<std::vector<Tap>> resample_weights(bool bicubic, std::size_t source_len, std::size_t target_len) {
  std::vector<std::vector<Tap>> out;
  if (source_len == 0 || target_len == 0) return out;
  out.reserve(target_len);
  const double scale = static_cast<double>(source_len) / static_cast<double>(target_len);
  for (std::size_t i = 0; i < target_len; ++i) {
    out.push_back(bicubic ? bicubic_taps(scale, i, source_len) : area_taps(scale, i, source_len));
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, ResizeFailure> resize_rgba_to_rgb(
    std::span<const std::uint8_t> rgba, std::size_t width, std::size_t height, std::size_t target_width,
    std::size_t target_height, bool bicubic, const ai_mediapipe::CancelCheck& cancel) {
  if (width == 0 || height == 0 || target_width == 0 || target_height == 0) {
    return std::unexpected(ResizeFailure{false, "zero-sized image"});
  }
  std::size_t expected_len = 0;
  // The overflow checks come first, since a wrapped product could equal the length of a much
  // smaller buffer.
  if (__builtin_mul_overflow(width, height, &expected_len) || __builtin_mul_overflow(expected_len, 4, &expected_len) ||
      rgba.size() != expected_len) {
    return std::unexpected(ResizeFailure{false, "pixel buffer length does not match width x height x 4"});
  }
  const auto columns = resample_weights(bicubic, width, target_width);
  const auto rows = resample_weights(bicubic, height, target_height);
  const ColumnTaps column_taps = padded_columns(columns);
  const RowKernel row = row_kernel();

  // Both passes stream over the source rows: each source row is resampled
  // horizontally and at once added into the target rows that use it. Taps are
  // in increasing source order, so every target value receives its terms in
  // tap order, as a pass over a whole intermediate picture would, while only
  // one intermediate row is held.
  const std::size_t row_len = target_width * 3;
  std::vector<float> mid(row_len);
  // Unrounded sums for the whole target picture; only the source side is streamed.
  std::vector<float> acc(target_height * row_len, 0.0f);
  // Position of the next unused tap of each target row, carried from one source row to the next.
  std::vector<std::size_t> next_tap(target_height, 0);
  std::size_t first_open = 0;  // targets before this one have all their taps
  for (std::size_t y = 0; y < height; ++y) {
    if (check_cancel(cancel, y)) return std::unexpected(ResizeFailure{true, {}});
    row(rgba.data() + y * width * 4, column_taps, mid.data());
    while (first_open < target_height && next_tap[first_open] == rows[first_open].size()) ++first_open;
    // Stopping at the first target that starts below y is valid because first tap indices never
    // decrease with i.
    for (std::size_t i = first_open; i < target_height && rows[i].front().index <= y; ++i) {
      const std::vector<Tap>& taps = rows[i];
      float* a = acc.data() + i * row_len;
      // k refers to next_tap[i], so progress survives this source row. The loop, rather than a
      // single test, matters at clamped edges: with taps 0, 0, 0, 1, source row 0 is added three
      // times with different weights.
      for (std::size_t& k = next_tap[i]; k < taps.size() && taps[k].index == y; ++k) {
        const float w = taps[k].weight;
        for (std::size_t j = 0; j < row_len; ++j) a[j] += w * mid[j];
      }
    }
  }
  std::vector<std::uint8_t> out(target_height * row_len);
  for (std::size_t i = 0; i < target_height; ++i) {
    if (check_cancel(cancel, i)) return std::unexpected(ResizeFailure{true, {}});
    const float* a = acc.data() + i * row_len;
    std::uint8_t* dst = out.data() + i * row_len;
    for (std::size_t j = 0; j < row_len; ++j) {
      // Rounds half up and clamps before the cast, because converting an out-of-range float to a
      // byte is undefined and bicubic sums can leave 0..255.
      dst[j] = static_cast<std::uint8_t>(std::clamp(std::floor(a[j] + 0.5f), 0.0f, 255.0f));
    }
  }
  return out;
}

}  // namespace vanteq_core::ai_bgremove::prep

namespace vanteq_core::ai_mediapipe {
namespace {

constexpr std::uint32_t kSide = 256;         // model input and output side
constexpr std::size_t kUpscaleCancelRows = 64;

double seconds_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Index of the first pixel whose alpha is not 255, or the pixel count.
std::size_t first_transparent(std::span<const std::uint8_t> rgba) {
  constexpr std::size_t kChunk = 1024;  // pixels per block: an AND over a block vectorises
  const std::size_t pixels = rgba.size() / 4;
  for (std::size_t start = 0; start < pixels; start += kChunk) {
    const std::size_t end = std::min(pixels, start + kChunk);
    // The AND stays 255 only if every alpha in the block is 255; otherwise the block is scanned
    // again to find the exact pixel.
    std::uint8_t all = 255;
    for (std::size_t i = start; i < end; ++i) all &= rgba[4 * i + 3];
    if (all == 255) continue;
    for (std::size_t i = start; i < end; ++i) {
      if (rgba[4 * i + 3] != 255) return i;
    }
  }
  return pixels;
}

}  // namespace

// Stretches the 256 x 256 output bilinearly to width x height and turns 0..1 into bytes 0..255,
// one per pixel. Each axis is scaled on its own, which undoes the equally independent scaling of
// the model input.
Result<std::vector<std::uint8_t>> upscale_mask(std::span<const float> model_output, std::uint32_t width,
                                               std::uint32_t height, const CancelCheck& cancel) {
  if (model_output.size() != std::size_t{kSide} * kSide || width == 0 || height == 0) {
    return fail(ErrorKind::Internal, "bad mask size");
  }
  struct Source {
    std::size_t lo, hi;
    float frac;
  };
  auto sources = [](std::uint32_t n) {
    const float scale = static_cast<float>(kSide) / static_cast<float>(n);
    std::vector<Source> s(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      // Pixel centres are aligned and positions clamped to the model's edge. For n = 512, i = 1
      // maps to 0.25, a quarter of the way from model pixel 0 to 1. i = 511 maps to 255.25 and is
      // clamped to 255, where lo and hi coincide and frac is 0.
      const float pos = std::clamp(scale * (static_cast<float>(i) + 0.5f) - 0.5f, 0.0f, static_cast<float>(kSide - 1));
      const auto lo = static_cast<std::size_t>(pos);  // pos >= 0, so this is the floor
      s[i] = {lo, std::min<std::size_t>(lo + 1, kSide - 1), pos - static_cast<float>(lo)};
    }
    return s;
  };
  const std::vector<Source> ys = sources(height);
  const std::vector<Source> xs = sources(width);
  // "top" and "bottom" of the per-pixel formula depend only on the model row
  // and x, so each needed model row is interpolated across the output width
  // once; rows are needed in increasing order and two are kept.
  struct Row {
    // Marks an unused slot; real row indices end at 255.
    std::size_t index = SIZE_MAX;
    std::vector<float> values;
  };
  Row slots[2];
  // Returns model row r interpolated across the output width, from a slot if it is already there.
  // `keep` names the other row this output line needs, so its slot is not overwritten while its
  // pointer is in use. Going from rows 3 and 4 to 4 and 5, row 4 is reused and row 5 replaces row
  // 3.
  auto row_across = [&](std::size_t r, std::size_t keep) -> const float* {
    for (Row& s : slots) {
      if (s.index == r) return s.values.data();
    }
    Row& s = slots[0].index == keep ? slots[1] : slots[0];
    s.index = r;
    s.values.resize(width);
    const float* m = model_output.data() + r * kSide;
    for (std::uint32_t x = 0; x < width; ++x) {
      s.values[x] = m[xs[x].lo] + xs[x].frac * (m[xs[x].hi] - m[xs[x].lo]);
    }
    return s.values.data();
  };
  std::vector<std::uint8_t> mask(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    if (y % kUpscaleCancelRows == 0 && cancel && cancel()) return fail(ErrorKind::Cancelled, "Cancelled");
    const float fy = ys[y].frac;
    const float* top = row_across(ys[y].lo, ys[y].hi);
    const float* bottom = row_across(ys[y].hi, ys[y].lo);
    std::uint8_t* dst = mask.data() + std::size_t{y} * width;
    std::uint32_t x = 0;
    // Sixteen pixels at a time with SSE2 (part of every x86-64 processor);
    // max/min against 0 and 1 treat NaN as the scalar tail below does.
    const __m128 vfy = _mm_set1_ps(fy), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 scale = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
    auto quantise = [&](std::uint32_t at) {
      const __m128 t = _mm_loadu_ps(top + at), b = _mm_loadu_ps(bottom + at);
      __m128 v = _mm_add_ps(t, _mm_mul_ps(vfy, _mm_sub_ps(b, t)));
      // Operand order matters: the SSE maximum returns its second operand when either is NaN, so v
      // must come first for NaN to become 0.
      v = _mm_min_ps(_mm_max_ps(v, zero), one);
      // Truncation after adding 0.5 matches the scalar cast; a rounding conversion here would
      // round twice.
      return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, scale), half));
    };
    for (; x + 16 <= width; x += 16) {
      // Both packing steps saturate, but the values are already within 0..255, so they only narrow
      // and keep pixel order.
      const __m128i lo = _mm_packs_epi32(quantise(x), quantise(x + 4));
      const __m128i hi = _mm_packs_epi32(quantise(x + 8), quantise(x + 12));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(lo, hi));
    }
    // Handles the remaining width % 16 pixels, or the whole row when width is below 16.
    for (; x < width; ++x) {
      float v = top[x] + fy * (bottom[x] - top[x]);
      v = v > 0.0f ? v : 0.0f;  // also turns NaN into 0
      v = v < 1.0f ? v : 1.0f;
      // v * 255 + 0.5 lies in 0.5 .. 255.5, so truncation is the floor and at most 255.
      dst[x] = static_cast<std::uint8_t>(static_cast<std::int32_t>(v * 255.0f + 0.5f));
    }
  }
  return mask;
}

// Runs the chain from RGBA picture to full-size mask: checks, optional flattening, resize to 256 x
// 256, inference, upscaling. An empty optional is not an error: it means the picture has
// non-opaque pixels and the policy does not flatten them.
Result<std::optional<MaskPrediction>> predict_mask(const SelfieSegmenter& model, std::span<const std::uint8_t> rgba,
                                                   std::uint32_t width, std::uint32_t height, AlphaPolicy policy,
                                                   const std::atomic<bool>& cancel) {
  if (width == 0 || height == 0) return fail(ErrorKind::InvalidOptions, "image has zero size");
  const std::uint64_t pixels = std::uint64_t{width} * height;
  // Keeps pixels * 4 below from wrapping; 2^62 pixels would give a product of 0.
  if (pixels >= (std::uint64_t{1} << 62)) return fail(ErrorKind::TooLarge, "image too large");
  if (rgba.size() != pixels * 4) {
    return fail(ErrorKind::InvalidOptions, "pixel buffer length does not match width x height x 4");
  }
  // The flag is only a stop request, so the unordered load is enough.
  const CancelCheck cancelled = [&cancel] { return cancel.load(std::memory_order_relaxed); };
  if (cancelled()) return fail(ErrorKind::Cancelled, "Cancelled");

  // Declared outside the branch because rgba is redirected to this buffer and read until the
  // resize finishes. An opaque picture is used without a copy.
  std::vector<std::uint8_t> flattened;
  if (first_transparent(rgba) < pixels) {
    if (!policy.flatten()) return std::optional<MaskPrediction>{};
    flattened = ai_bgremove::prep::flatten_onto(rgba, policy.background);
    rgba = flattened;
  }

  const auto start = std::chrono::steady_clock::now();
  // One filter serves both axes, chosen by the longer side: 200 x 100 uses bicubic, while 1000 x
  // 100 uses area averaging even for the height, which grows.
  const bool bicubic = std::max(width, height) <= kSide;
  auto rgb = ai_bgremove::prep::resize_rgba_to_rgb(rgba, width, height, kSide, kSide, bicubic, cancelled);
  if (!rgb) {
    if (rgb.error().cancelled) return fail(ErrorKind::Cancelled, "Cancelled");
    return fail(ErrorKind::Internal, rgb.error().message);
  }
  std::vector<float> input(rgb->size());
  // The resize already delivers interleaved rows, the layout infer expects, so only the range
  // changes, to 0..1.
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<float>((*rgb)[i]) / 255.0f;
  const auto prepared = std::chrono::steady_clock::now();

  auto output = model.infer(input, cancelled);
  if (!output) return std::unexpected(output.error());
  const auto inferred = std::chrono::steady_clock::now();

  // Must come before upscaling, which would quietly turn NaN into 0 and infinity into 1 and hide a
  // failed inference.
  if (!std::all_of(output->begin(), output->end(), [](float v) { return std::isfinite(v); })) {
    return fail(ErrorKind::Internal, "model output contains NaN or infinity");
  }
  auto mask = upscale_mask(*output, width, height, cancelled);
  if (!mask) return std::unexpected(mask.error());
  const auto upscaled = std::chrono::steady_clock::now();
  // upscale_mask polls only every 64 rows, so this catches a cancel that arrived after its last
  // poll.
  if (cancelled()) return fail(ErrorKind::Cancelled, "Cancelled");

  MaskPrediction p;
  p.mask = std::move(*mask);
  // Preparation time leaves out the alpha scan and flattening, which precede `start`; the finite
  // check counts towards upscaling.
  p.prep_seconds = seconds_between(start, prepared);
  p.infer_seconds = seconds_between(prepared, inferred);
  p.upscale_seconds = seconds_between(inferred, upscaled);
  p.width = width;
  p.height = height;
  return std::optional<MaskPrediction>{std::move(p)};
}

}  // namespace vanteq_core::ai_mediapipe
