// Kernel tests: straightforward reference kernels written from the operator
// definitions, compared bit for bit with every kernel set on awkward sizes.
#include "segment/ops.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>

namespace am = vanteq_core::ai_mediapipe;
namespace ops = vanteq_core::ai_mediapipe::ops;

namespace {

// The scalar set is always included. The AVX2 set joins only when its pointer is not null, so
// elsewhere the tests still run with the scalar kernels alone.
std::vector<const ops::Kernels*> kernel_sets() {
  std::vector<const ops::Kernels*> sets = {&ops::scalar_kernels()};
  if (ops::avx2_kernels() != nullptr) sets.push_back(ops::avx2_kernels());
  return sets;
}

// The generator is seeded by the caller, so a failing case comes back with the same values on the
// next run. The values lie in [-2, 2), which keeps all sums finite.
std::vector<float> random_values(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-2.0f, 2.0f);
  std::vector<float> v(n);
  for (float& x : v) x = d(rng);
  return v;
}

// Compares bit patterns, which also tells -0 from +0. The ASSERTs leave only this helper, at the
// first mismatch; the calling test goes on with its next case.
void expect_same_bits(const std::vector<float>& got, const std::vector<float>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(want[i])) << "at " << i;
  }
}

// SAME or VALID geometry of one axis, as the interpreter computes it.
ops::Axis axis(std::size_t in, std::size_t taps, std::size_t stride, std::size_t dilation, bool valid) {
  // Dilation spreads the taps apart: 3 taps with dilation 2 cover 5 inputs.
  const std::size_t extent = (taps - 1) * dilation + 1;
  ops::Axis a{in, 0, stride, 0, dilation, taps};
  if (valid) {
    // Needs an input at least as long as the extent, since the subtraction is unsigned.
    a.out = (in - extent) / stride + 1;
  } else {
    // SAME rounds in / stride up. For 9 inputs, 3 taps and stride 2 that is 5 outputs needing 4 *
    // 2 + 3 = 11 inputs, so one is padded in front. For 10 inputs the single missing one goes
    // entirely behind, as 1 / 2 is 0.
    a.out = (in + stride - 1) / stride;
    const std::size_t need = (a.out - 1) * stride + extent;
    a.pad_before = need > in ? (need - in) / 2 : 0;
  }
  return a;
}

// Reference Conv2d: loop order oy, ox, ky, kx, o, c; each dot product from 0.
std::vector<float> reference_conv(const std::vector<float>& x, const std::vector<float>& f, const std::vector<float>& b,
                                  const ops::Axis& ry, const ops::Axis& rx, std::size_t c_in, std::size_t c_out) {
  std::vector<float> out(ry.out * rx.out * c_out);
  for (std::size_t oy = 0; oy < ry.out; ++oy) {
    for (std::size_t ox = 0; ox < rx.out; ++ox) {
      for (std::size_t o = 0; o < c_out; ++o) out[(oy * rx.out + ox) * c_out + o] = b[o];
      for (std::size_t ky = 0; ky < ry.taps; ++ky) {
        // Signed arithmetic, because positions in the leading padding are negative. Taps outside
        // the input are skipped rather than read as zeros.
        const long iy = long(oy * ry.stride) - long(ry.pad_before) + long(ky * ry.dilation);
        if (iy < 0 || iy >= long(ry.in)) continue;
        for (std::size_t kx = 0; kx < rx.taps; ++kx) {
          const long ix = long(ox * rx.stride) - long(rx.pad_before) + long(kx * rx.dilation);
          if (ix < 0 || ix >= long(rx.in)) continue;
          for (std::size_t o = 0; o < c_out; ++o) {
            // The dot product over the input channels of one tap is summed on its own and only
            // then added to the output. Float addition is not associative, so a kernel that groups
            // the terms differently would not give the same bits.
            float d = 0;
            for (std::size_t c = 0; c < c_in; ++c) {
              d += x[(std::size_t(iy) * rx.in + std::size_t(ix)) * c_in + c] *
                   f[((o * ry.taps + ky) * rx.taps + kx) * c_in + c];
            }
            out[(oy * rx.out + ox) * c_out + o] += d;
          }
        }
      }
    }
  }
  return out;
}

// Wraps the weights in the smallest graph that pack_weights can take: tensor 1 is the filter, 2
// the bias. The 8 x 8 image size is fixed here and differs from most test rows, so the packed form
// must not depend on it.
std::shared_ptr<const am::PackedWeights> pack(const std::vector<float>& f, const std::vector<float>& b,
                                              std::size_t o, std::size_t kh, std::size_t kw, std::size_t c) {
  am::SelfieSegmenter g;
  g.shapes = {{1, 8, 8, c}, {o, kh, kw, c}, {o}, {1, 8, 8, o}};
  g.constants = {nullptr, std::make_shared<const std::vector<float>>(f), std::make_shared<const std::vector<float>>(b),
                 nullptr};
  am::Node n;
  n.op = am::OpKind::Conv2d;
  n.inputs = {0, 1, 2};
  n.output = 3;
  return ops::pack_weights(g, n);
}

}  // namespace

TEST(MediapipeKernels, ConvolutionsMatchTheReference) {
  struct Row {
    std::size_t h, w, c_in, c_out, kh, kw, stride, dilation;
    bool valid;
  };
  // AVX2 handles eight floats at a time, so channel counts such as 7, 9, 17 and 33 leave a
  // remainder: 33 is four full vectors and one value.
  const Row rows[] = {
      {5, 7, 16, 16, 1, 1, 1, 1, true},   {3, 13, 3, 1, 1, 1, 1, 1, true},   {4, 6, 5, 7, 1, 1, 1, 1, true},
      {2, 5, 8, 9, 1, 1, 1, 1, true},     {1, 1, 96, 24, 1, 1, 1, 1, true}, {3, 11, 24, 33, 1, 1, 1, 1, false},
      {9, 9, 3, 16, 3, 3, 2, 1, false},   {8, 10, 3, 17, 3, 3, 2, 1, false}, {7, 8, 4, 8, 3, 3, 1, 1, true},
      {9, 12, 2, 5, 3, 2, 1, 2, false},   {6, 6, 3, 24, 5, 5, 2, 1, false},
  };
  unsigned seed = 1;
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.h << "x" << r.w << "x" << r.c_in << " -> " << r.c_out << " k" << r.kh << "x"
                                    << r.kw << " s" << r.stride << " d" << r.dilation << (r.valid ? " VALID" : " SAME"));
    const auto x = random_values(r.h * r.w * r.c_in, seed++);
    const auto f = random_values(r.c_out * r.kh * r.kw * r.c_in, seed++);
    const auto b = random_values(r.c_out, seed++);
    const ops::Axis ry = axis(r.h, r.kh, r.stride, r.dilation, r.valid);
    const ops::Axis rx = axis(r.w, r.kw, r.stride, r.dilation, r.valid);
    const auto want = reference_conv(x, f, b, ry, rx, r.c_in, r.c_out);
    const auto packed = pack(f, b, r.c_out, r.kh, r.kw, r.c_in);
    ASSERT_TRUE(packed);
    for (const ops::Kernels* k : kernel_sets()) {
      SCOPED_TRACE(k->name);
      // Every case runs twice, with packed weights and with a null pointer, and both paths must
      // give the same bits.
      for (const am::PackedWeights* p : {packed.get(), static_cast<const am::PackedWeights*>(nullptr)}) {
        // Filled with NaN so that an element the kernel never writes cannot pass for a result.
        std::vector<float> got(want.size(), NAN);
        k->conv2d({x.data(), f.data(), b.data(), p, ry, rx, r.c_in, r.c_out}, got.data());
        expect_same_bits(got, want);
      }
    }
  }
}

TEST(MediapipeKernels, DepthwiseAndPoolingMatchTheReference) {
  struct Row {
    std::size_t h, w, c, k, stride;
    bool valid;
  };
  const Row rows[] = {{9, 9, 16, 3, 2, false}, {8, 7, 5, 3, 1, false}, {6, 6, 24, 5, 2, false},
                      {7, 9, 17, 5, 1, true},  {4, 4, 8, 3, 1, false}, {5, 3, 1, 3, 2, false}};
  unsigned seed = 100;
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.h << "x" << r.w << "x" << r.c << " k" << r.k << " s" << r.stride);
    const auto x = random_values(r.h * r.w * r.c, seed++);
    const auto f = random_values(r.k * r.k * r.c, seed++);
    const auto b = random_values(r.c, seed++);
    const ops::Axis ry = axis(r.h, r.k, r.stride, 1, r.valid);
    const ops::Axis rx = axis(r.w, r.k, r.stride, 1, r.valid);
    std::vector<float> want(ry.out * rx.out * r.c);
    for (std::size_t oy = 0; oy < ry.out; ++oy) {
      for (std::size_t ox = 0; ox < rx.out; ++ox) {
        for (std::size_t c = 0; c < r.c; ++c) {
          // Unlike the full convolution, the sum starts at the bias and takes each product
          // directly, because a channel has just one product per tap. This order is part of the
          // expected bits.
          float acc = b[c];
          for (std::size_t ky = 0; ky < r.k; ++ky) {
            for (std::size_t kx = 0; kx < r.k; ++kx) {
              const long iy = long(oy * r.stride + ky) - long(ry.pad_before);
              const long ix = long(ox * r.stride + kx) - long(rx.pad_before);
              if (iy < 0 || ix < 0 || iy >= long(r.h) || ix >= long(r.w)) continue;
              acc += x[(std::size_t(iy) * r.w + std::size_t(ix)) * r.c + c] * f[(ky * r.k + kx) * r.c + c];
            }
          }
          want[(oy * rx.out + ox) * r.c + c] = acc;
        }
      }
    }
    for (const ops::Kernels* k : kernel_sets()) {
      SCOPED_TRACE(k->name);
      std::vector<float> got(want.size(), NAN);
      k->depthwise({x.data(), f.data(), b.data(), ry, rx, r.c}, got.data());
      expect_same_bits(got, want);
    }
  }
  // A 64 x 64 window over a 64 x 64 input: one value per channel, the mean.
  const std::size_t ch = 3;
  std::vector<float> x(64 * 64 * ch);
  // Each channel is constant over all 4096 pixels, so its mean is known. The running sums are
  // multiples of 0.25 and at most 9216, which a float holds exactly, so equality can be demanded.
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i % ch) + 0.25f;
  for (const ops::Kernels* k : kernel_sets()) {
    std::vector<float> got(ch);
    k->average_pool({x.data(), axis(64, 64, 64, 1, true), axis(64, 64, 64, 1, true), ch}, got.data());
    EXPECT_EQ(got, (std::vector<float>{0.25f, 1.25f, 2.25f})) << k->name;
  }
}

TEST(MediapipeKernels, ElementwiseSpecialValues) {
  // The rows cover NaN, the two bends of hard-swish at -3 and 3, both zeros and both infinities,
  // and there are 11 values so that a vector of eight leaves a remainder.
  const std::vector<float> x = {NAN, -3.0f, 3.0f, 10.0f, 0.0f, -0.0f, -INFINITY, INFINITY, -1.5f, 2.5f, 100.0f};
  for (const ops::Kernels* k : kernel_sets()) {
    SCOPED_TRACE(k->name);
    std::vector<float> r(x.size()), h(x.size()), l(x.size());
    k->relu(x.data(), x.size(), r.data());
    k->hard_swish(x.data(), x.size(), h.data());
    k->logistic(x.data(), x.size(), l.data());
    EXPECT_EQ(std::bit_cast<std::uint32_t>(r[0]), 0u);  // NaN becomes +0
    EXPECT_EQ(r[1], 0.0f);
    EXPECT_EQ(r[3], 10.0f);
    EXPECT_TRUE(std::isnan(h[0]));
    EXPECT_EQ(h[1], 0.0f);
    EXPECT_EQ(h[2], 3.0f);
    EXPECT_EQ(h[3], 10.0f);
    EXPECT_EQ(l[4], 0.5f);
    EXPECT_EQ(l[6], 0.0f);
    EXPECT_EQ(l[7], 1.0f);
    // Starts at 1, since the NaN at index 0 was checked above without fixing its bits. For
    // -INFINITY the hard-swish is itself NaN, from -INFINITY * 0, which only a comparison of bits
    // can match.
    for (std::size_t i = 1; i < x.size(); ++i) {
      float t = x[i] + 3.0f;
      t = t < 0.0f ? 0.0f : (t > 6.0f ? 6.0f : t);
      // The product is formed before the division: for 2.5 it is 2.5 * 5.5 / 6. Dividing first
      // could round differently.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(h[i]), std::bit_cast<std::uint32_t>(x[i] * t / 6.0f)) << i;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(l[i]), std::bit_cast<std::uint32_t>(1.0f / (std::exp(-x[i]) + 1.0f)));
    }
  }
  // Per-channel broadcast keeps the larger operand first.
  const auto big = random_values(5 * 7, 7);
  // Seven values, one per channel, are applied to five pixels; i % 7 finds the channel of element
  // i.
  const auto small = random_values(7, 8);
  for (const ops::Kernels* k : kernel_sets()) {
    std::vector<float> sum(big.size()), prod(big.size());
    k->add_channels(big.data(), small.data(), 7, 5, sum.data());
    k->mul_channels(big.data(), small.data(), 7, 5, prod.data());
    for (std::size_t i = 0; i < big.size(); ++i) {
      EXPECT_EQ(sum[i], big[i] + small[i % 7]);
      EXPECT_EQ(prod[i], big[i] * small[i % 7]);
    }
  }
}

TEST(MediapipeKernels, ResizeBilinearWithHalfPixelCenters) {
  const std::size_t w = 3, c = 2;
  const auto x = random_values(16 * w * c, 11);
  for (const ops::Kernels* k : kernel_sets()) {
    SCOPED_TRACE(k->name);
    std::vector<float> out(32 * w * c);
    // Only the height changes, from 16 to 32 rows, so each column maps onto itself. Output row i
    // samples source row (i + 0.5) / 2 - 0.5.
    k->resize_bilinear({x.data(), 16, w, c, 32, w, false, true}, out.data());
    const std::size_t row = w * c;
    for (std::size_t i = 0; i < row; ++i) {
      EXPECT_EQ(out[i], x[i]);  // source -0.25: both rows clamp to 0
      const float top = x[i], bottom = x[row + i];
      EXPECT_EQ(out[row + i], top + 0.25f * (bottom - top));  // source 0.25
      // The last row samples 15.25; the row below would be 16, which clamps to 15, so the result
      // is row 15 unchanged.
      EXPECT_EQ(out[31 * row + i], x[15 * row + i]);
    }
  }
}

TEST(MediapipeKernels, TransposeConvDoublesTheResolution) {
  const std::size_t h = 128, w = 128, c = 16;
  const auto x = random_values(h * w * c, 21);
  const auto f = random_values(4 * c, 22);
  const float bias = 0.125f;
  for (const ops::Kernels* k : kernel_sets()) {
    SCOPED_TRACE(k->name);
    std::vector<float> out(4 * h * w);
    k->transpose_conv({x.data(), f.data(), bias, h, w, c, 2, 2}, out.data());
    // With a 2 x 2 filter and stride 2 the outputs do not overlap, so each comes from one input
    // pixel and one tap. Column 77, for example, uses input column 38 and tap 1.
    for (std::size_t oy : {std::size_t{0}, std::size_t{1}, std::size_t{255}}) {
      for (std::size_t ox : {std::size_t{0}, std::size_t{77}, std::size_t{255}}) {
        float d = 0;
        for (std::size_t ch = 0; ch < c; ++ch) d += x[((oy / 2) * w + ox / 2) * c + ch] * f[((oy % 2) * 2 + ox % 2) * c + ch];
        // The bias is added once, after the whole sum over the channels; exact equality holds the
        // kernels to that order.
        EXPECT_EQ(out[oy * 2 * w + ox], bias + d);
      }
    }
  }
}
