// segment/ops_avx2.cpp: AVX2 kernels of the interpreter. The
// convolutions are written with intrinsics; the rest is the portable source
// compiled for AVX2. Multiplications and additions stay separate (no FMA) and
// every sum keeps the scalar kernel's order, so results match it bit for bit.
// Standard library templates are avoided here (see segment/ops_portable.inc).
#include "segment/ops.hpp"

#include <immintrin.h>


namespace vanteq_core::ai_mediapipe::ops {
namespace {

#include "segment/ops_portable.inc"

constexpr std::size_t kLanes = PackedWeights::kLanes;
constexpr std::size_t kMaxPixels = 6;  // pixels per register tile

// One register tile of a convolution: P neighbouring output pixels of row
// `oy` by V vectors of output channels starting at `o0`. For every tap, each
// pixel's channel dot products are formed from zero in channel order and then
// added to the pixel's running value, exactly as the scalar kernel does.
template <std::size_t P, std::size_t V>
void conv_tile(const ConvArgs& a, const PackedWeights& pw, std::size_t oy, std::size_t ox0, std::size_t o0,
               float* out) {
  const std::size_t c_in = a.in_channels, padded = pw.padded_channels;
  __m256 acc[P][V];
  for (std::size_t v = 0; v < V; ++v) {
    const __m256 b = _mm256_loadu_ps(pw.bias.data() + o0 + v * kLanes);
    for (std::size_t p = 0; p < P; ++p) acc[p][v] = b;
  }
  for (std::size_t ky = 0; ky < a.rows.taps; ++ky) {
    const std::ptrdiff_t iy = tap_index(a.rows, oy, ky);
    if (iy < 0) continue;
    for (std::size_t kx = 0; kx < a.cols.taps; ++kx) {
      const float* xp[P];
      bool valid[P];
      bool any = false;
      for (std::size_t p = 0; p < P; ++p) {
        const std::ptrdiff_t ix = tap_index(a.cols, ox0 + p, kx);
        valid[p] = ix >= 0;
        any = any || valid[p];
        // An outside tap reads the picture's first pixel and its sum is discarded.
        xp[p] = valid[p] ? a.x + (static_cast<std::size_t>(iy) * a.cols.in + static_cast<std::size_t>(ix)) * c_in
                         : a.x;
      }
      if (!any) continue;
      const float* w = pw.weights.data() + (ky * a.cols.taps + kx) * c_in * padded + o0;
      __m256 d[P][V];
      for (std::size_t p = 0; p < P; ++p) {
        for (std::size_t v = 0; v < V; ++v) d[p][v] = _mm256_setzero_ps();
      }
      for (std::size_t c = 0; c < c_in; ++c) {
        __m256 wv[V];
        for (std::size_t v = 0; v < V; ++v) wv[v] = _mm256_loadu_ps(w + c * padded + v * kLanes);
        for (std::size_t p = 0; p < P; ++p) {
          const __m256 xb = _mm256_broadcast_ss(xp[p] + c);
          for (std::size_t v = 0; v < V; ++v) d[p][v] = _mm256_add_ps(d[p][v], _mm256_mul_ps(xb, wv[v]));
        }
      }
      for (std::size_t p = 0; p < P; ++p) {
        if (!valid[p]) continue;
        for (std::size_t v = 0; v < V; ++v) acc[p][v] = _mm256_add_ps(acc[p][v], d[p][v]);
      }
    }
  }
  const std::size_t c_out = a.out_channels;
  for (std::size_t p = 0; p < P; ++p) {
    float* o = out + (oy * a.cols.out + ox0 + p) * c_out;
    for (std::size_t v = 0; v < V; ++v) {
      const std::size_t first = o0 + v * kLanes;
      if (first + kLanes <= c_out) {
        _mm256_storeu_ps(o + first, acc[p][v]);
      } else {
        alignas(32) float lanes[kLanes];
        _mm256_store_ps(lanes, acc[p][v]);
        for (std::size_t c = first; c < c_out; ++c) o[c] = lanes[c - first];
      }
    }
  }
}

template <std::size_t V>
void conv_tile_pixels(std::size_t pixels, const ConvArgs& a, const PackedWeights& pw, std::size_t oy,
                      std::size_t ox0, std::size_t o0, float* out) {
  switch (pixels) {
    case 1: conv_tile<1, V>(a, pw, oy, ox0, o0, out); break;
    case 2: conv_tile<2, V>(a, pw, oy, ox0, o0, out); break;
    case 3: conv_tile<3, V>(a, pw, oy, ox0, o0, out); break;
    case 4: conv_tile<4, V>(a, pw, oy, ox0, o0, out); break;
    case 5: conv_tile<5, V>(a, pw, oy, ox0, o0, out); break;
    default: conv_tile<kMaxPixels, V>(a, pw, oy, ox0, o0, out); break;
  }
}

// A 1 x 1 convolution at stride 1 without padding reads pixel i for output
// pixel i, so the picture can be walked as one long row: fewer partial tiles.
ConvArgs as_one_row(const ConvArgs& a) {
  const auto pointwise = [](const Axis& x) {
    return x.taps == 1 && x.stride == 1 && x.pad_before == 0 && x.in == x.out;
  };
  if (!pointwise(a.rows) || !pointwise(a.cols)) return a;
  ConvArgs flat = a;
  flat.rows = Axis{1, 1, 1, 0, 1, 1};
  flat.cols = Axis{a.cols.in * a.rows.in, a.cols.out * a.rows.out, 1, 0, 1, 1};
  return flat;
}

void conv2d(const ConvArgs& args, float* out) {
  if (args.packed == nullptr) {
    scalar_kernels().conv2d(args, out);
    return;
  }
  const ConvArgs a = as_one_row(args);
  const PackedWeights& pw = *a.packed;
  for (std::size_t oy = 0; oy < a.rows.out; ++oy) {
    for (std::size_t ox0 = 0; ox0 < a.cols.out; ox0 += kMaxPixels) {
      const std::size_t pixels = a.cols.out - ox0 < kMaxPixels ? a.cols.out - ox0 : kMaxPixels;
      std::size_t o0 = 0;
      for (; o0 + 2 * kLanes <= pw.padded_channels; o0 += 2 * kLanes) {
        conv_tile_pixels<2>(pixels, a, pw, oy, ox0, o0, out);
      }
      if (o0 < pw.padded_channels) conv_tile_pixels<1>(pixels, a, pw, oy, ox0, o0, out);
    }
  }
}

// Depthwise convolution over V vectors of channels starting at c0 for one
// output pixel; taps in (ky, kx) order, as the scalar kernel adds them. An
// interior pixel (every tap inside the picture) skips the per-tap checks.
template <std::size_t V>
void depthwise_block(const DepthwiseArgs& a, std::size_t oy, std::size_t ox, std::size_t c0, bool interior,
                     float* o) {
  const std::size_t ch = a.channels;
  __m256 acc[V];
  for (std::size_t v = 0; v < V; ++v) acc[v] = _mm256_loadu_ps(a.bias + c0 + v * kLanes);
  if (interior) {
    const std::size_t iy0 = oy * a.rows.stride - a.rows.pad_before;
    const std::size_t ix0 = ox * a.cols.stride - a.cols.pad_before;
    for (std::size_t ky = 0; ky < a.rows.taps; ++ky) {
      const float* xrow = a.x + ((iy0 + ky) * a.cols.in + ix0) * ch + c0;
      const float* frow = a.f + ky * a.cols.taps * ch + c0;
      for (std::size_t kx = 0; kx < a.cols.taps; ++kx) {
        for (std::size_t v = 0; v < V; ++v) {
          acc[v] = _mm256_add_ps(acc[v], _mm256_mul_ps(_mm256_loadu_ps(xrow + kx * ch + v * kLanes),
                                                       _mm256_loadu_ps(frow + kx * ch + v * kLanes)));
        }
      }
    }
  } else {
    for (std::size_t ky = 0; ky < a.rows.taps; ++ky) {
      const std::ptrdiff_t iy = tap_index(a.rows, oy, ky);
      if (iy < 0) continue;
      for (std::size_t kx = 0; kx < a.cols.taps; ++kx) {
        const std::ptrdiff_t ix = tap_index(a.cols, ox, kx);
        if (ix < 0) continue;
        const float* xp = a.x + (static_cast<std::size_t>(iy) * a.cols.in + static_cast<std::size_t>(ix)) * ch + c0;
        const float* fp = a.f + (ky * a.cols.taps + kx) * ch + c0;
        for (std::size_t v = 0; v < V; ++v) {
          acc[v] = _mm256_add_ps(acc[v], _mm256_mul_ps(_mm256_loadu_ps(xp + v * kLanes), _mm256_loadu_ps(fp + v * kLanes)));
        }
      }
    }
  }
  for (std::size_t v = 0; v < V; ++v) _mm256_storeu_ps(o + c0 + v * kLanes, acc[v]);
}

// True when every tap of output index `o` lies inside the input (taps are
// consecutive: the depthwise kernel has no dilation).
bool all_taps_inside(const Axis& a, std::size_t o) {
  return a.taps > 0 && tap_index(a, o, 0) >= 0 && tap_index(a, o, a.taps - 1) >= 0;
}

void depthwise(const DepthwiseArgs& a, float* out) {
  const std::size_t ch = a.channels;
  const std::size_t vectors = ch / kLanes;
  for (std::size_t oy = 0; oy < a.rows.out; ++oy) {
    const bool row_inside = all_taps_inside(a.rows, oy);
    for (std::size_t ox = 0; ox < a.cols.out; ++ox) {
      float* o = out + (oy * a.cols.out + ox) * ch;
      const bool interior = row_inside && all_taps_inside(a.cols, ox);
      std::size_t v = 0;
      for (; v + 4 <= vectors; v += 4) depthwise_block<4>(a, oy, ox, v * kLanes, interior, o);
      switch (vectors - v) {
        case 3: depthwise_block<3>(a, oy, ox, v * kLanes, interior, o); break;
        case 2: depthwise_block<2>(a, oy, ox, v * kLanes, interior, o); break;
        case 1: depthwise_block<1>(a, oy, ox, v * kLanes, interior, o); break;
        default: break;
      }
      for (std::size_t c = vectors * kLanes; c < ch; ++c) {
        float acc = a.bias[c];
        for (std::size_t ky = 0; ky < a.rows.taps; ++ky) {
          const std::ptrdiff_t iy = tap_index(a.rows, oy, ky);
          if (iy < 0) continue;
          for (std::size_t kx = 0; kx < a.cols.taps; ++kx) {
            const std::ptrdiff_t ix = tap_index(a.cols, ox, kx);
            if (ix < 0) continue;
            acc += a.x[(static_cast<std::size_t>(iy) * a.cols.in + static_cast<std::size_t>(ix)) * ch + c] *
                   a.f[(ky * a.cols.taps + kx) * ch + c];
          }
        }
        o[c] = acc;
      }
    }
  }
}

}  // namespace

const Kernels* avx2_kernels() {
  static const Kernels k{"avx2",       conv2d,         depthwise,       average_pool,      add,
                         mul,          add_channels,   mul_channels,    relu,              hard_swish,
                         logistic,     resize_bilinear, transpose_conv};
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported ? &k : nullptr;
}

}  // namespace vanteq_core::ai_mediapipe::ops
