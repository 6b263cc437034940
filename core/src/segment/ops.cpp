// segment/ops.cpp: the scalar operator kernels (reference and default),
// weight packing, f16 widening and the choice of kernel set.
#include "segment/ops.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vanteq_core::ai_mediapipe::ops {
namespace {

// The kernels without a hand-written vector form (and the tap arithmetic of
// the convolutions); the AVX2 file includes the same source so the compiler
// vectorises them for that instruction set.
#include "segment/ops_portable.inc"

// Calls visit(in_pixel, tap) for each tap of output pixel (oy, ox) that falls
// inside the input, in row-major tap order: in_pixel = iy * cols.in + ix and
// tap = ky * cols.taps + kx.
template <class Visit>
void for_each_tap(const Axis& rows, const Axis& cols, std::size_t oy, std::size_t ox, Visit visit) {
  for (std::size_t ky = 0; ky < rows.taps; ++ky) {
    const std::ptrdiff_t iy = tap_index(rows, oy, ky);
    if (iy < 0) continue;
    for (std::size_t kx = 0; kx < cols.taps; ++kx) {
      const std::ptrdiff_t ix = tap_index(cols, ox, kx);
      if (ix < 0) continue;
      visit(static_cast<std::size_t>(iy) * cols.in + static_cast<std::size_t>(ix), ky * cols.taps + kx);
    }
  }
}

void conv2d(const ConvArgs& a, float* out) {
  const std::size_t c_in = a.in_channels, c_out = a.out_channels;
  for (std::size_t oy = 0; oy < a.rows.out; ++oy) {
    for (std::size_t ox = 0; ox < a.cols.out; ++ox) {
      float* o = out + (oy * a.cols.out + ox) * c_out;
      std::copy_n(a.bias, c_out, o);
      const std::size_t taps = a.rows.taps * a.cols.taps;
      for_each_tap(a.rows, a.cols, oy, ox, [&](std::size_t in_pixel, std::size_t tap) {
        const float* xp = a.x + in_pixel * c_in;
        for (std::size_t oc = 0; oc < c_out; ++oc) {
          const float* fp = a.f + (oc * taps + tap) * c_in;
          float d = 0;
          for (std::size_t c = 0; c < c_in; ++c) d += xp[c] * fp[c];
          o[oc] += d;
        }
      });
    }
  }
}

void depthwise(const DepthwiseArgs& a, float* out) {
  const std::size_t ch = a.channels;
  for (std::size_t oy = 0; oy < a.rows.out; ++oy) {
    for (std::size_t ox = 0; ox < a.cols.out; ++ox) {
      float* o = out + (oy * a.cols.out + ox) * ch;
      std::copy_n(a.bias, ch, o);
      for_each_tap(a.rows, a.cols, oy, ox, [&](std::size_t in_pixel, std::size_t tap) {
        const float* xp = a.x + in_pixel * ch;
        const float* fp = a.f + tap * ch;
        for (std::size_t c = 0; c < ch; ++c) o[c] += xp[c] * fp[c];
      });
    }
  }
}

}  // namespace

float f16_to_f32(std::uint16_t h) {
  const std::uint32_t sign = std::uint32_t{h & 0x8000u} << 16;
  const std::uint32_t exponent = (h >> 10) & 0x1f;
  std::uint32_t mantissa = h & 0x3ffu;
  std::uint32_t bits = 0;
  if (exponent == 0x1f) {
    bits = sign | 0x7f800000u | mantissa << 13;  // infinity, or NaN with its payload
  } else if (exponent != 0) {
    bits = sign | (exponent + 112) << 23 | mantissa << 13;  // re-bias 15 -> 127
  } else if (mantissa == 0) {
    bits = sign;  // signed zero
  } else {
    // Subnormal: shift the leading one into the implicit bit.
    std::uint32_t e = 113;
    while ((mantissa & 0x400u) == 0) {
      mantissa <<= 1;
      --e;
    }
    bits = sign | e << 23 | (mantissa & 0x3ffu) << 13;
  }
  return std::bit_cast<float>(bits);
}

std::shared_ptr<const PackedWeights> pack_weights(const SelfieSegmenter& g, const Node& node) {
  if (node.op != OpKind::Conv2d || node.inputs.size() < 3) return nullptr;
  const FloatData& f = g.constants[node.inputs[1]];
  const FloatData& b = g.constants[node.inputs[2]];
  const auto& fs = g.shapes[node.inputs[1]];
  if (!f || !b || fs.size() != 4) return nullptr;
  const std::size_t oc = fs[0], kh = fs[1], kw = fs[2], c = fs[3];
  const std::size_t count = element_count(fs);
  if (count == SIZE_MAX || count == 0 || f->size() < count || b->size() != oc) return nullptr;
  auto p = std::make_shared<PackedWeights>();
  p->out_channels = oc;
  p->padded_channels = (oc + PackedWeights::kLanes - 1) / PackedWeights::kLanes * PackedWeights::kLanes;
  p->kernel_h = kh;
  p->kernel_w = kw;
  p->in_channels = c;
  p->weights.assign(kh * kw * c * p->padded_channels, 0.0f);
  p->bias.assign(p->padded_channels, 0.0f);
  std::copy(b->begin(), b->end(), p->bias.begin());
  for (std::size_t o = 0; o < oc; ++o) {
    for (std::size_t t = 0; t < kh * kw; ++t) {
      for (std::size_t ci = 0; ci < c; ++ci) {
        p->weights[(t * c + ci) * p->padded_channels + o] = (*f)[(o * kh * kw + t) * c + ci];
      }
    }
  }
  return p;
}

const Kernels& scalar_kernels() {
  static const Kernels k{"scalar",     conv2d,         depthwise,       average_pool,      add,
                         mul,          add_channels,   mul_channels,    relu,              hard_swish,
                         logistic,     resize_bilinear, transpose_conv};
  return k;
}

const Kernels& active_kernels() {
  static const Kernels& chosen = [] -> const Kernels& {
    const char* force = std::getenv("VANTEQ_SCALAR");
    if (force != nullptr && std::strcmp(force, "1") == 0) return scalar_kernels();
    const Kernels* fast = avx2_kernels();
    return fast != nullptr ? *fast : scalar_kernels();
  }();
  return chosen;
}

}  // namespace vanteq_core::ai_mediapipe::ops
