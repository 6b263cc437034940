// segment/ops.hpp: the interpreter's operator kernels (internal to the
// segmentation engine). Every kernel has a scalar version, which is the
// reference and the default, and may have an AVX2 version chosen at run time;
// both give the same bits because they add in the same order and never fuse
// a multiply with an add. Operand checks live in segment/infer.cpp.
#pragma once

#include "segment/model.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vanteq_core::ai_mediapipe {

// Convolution weights re-laid for the fast kernels: for every tap (ky, kx) and
// input channel c, the output channels o lie side by side, padded with zeros
// to a multiple of kLanes, so a kernel can load a vector of output channels.
struct PackedWeights {
  static constexpr std::size_t kLanes = 8;
  std::size_t out_channels = 0;      // O
  std::size_t padded_channels = 0;   // O rounded up to kLanes
  std::size_t kernel_h = 0, kernel_w = 0, in_channels = 0;
  std::vector<float> weights;        // [KH][KW][C][padded_channels]
  std::vector<float> bias;           // [padded_channels], zeros past O
};

}  // namespace vanteq_core::ai_mediapipe

namespace vanteq_core::ai_mediapipe::ops {

// IEEE binary16 to binary32, exact: subnormals normalised, signed zeros,
// infinities and NaN payloads kept.
[[nodiscard]] float f16_to_f32(std::uint16_t h);

// Re-lays a Conv2d node's constant weights; null for other nodes, weights
// computed at run time, or shapes the interpreter will reject anyway.
[[nodiscard]] std::shared_ptr<const PackedWeights> pack_weights(const SelfieSegmenter& g, const Node& node);

// Where a convolution-like window lands on its input, one axis.
struct Axis {
  std::size_t in = 0;        // input extent
  std::size_t out = 0;       // output extent
  std::size_t stride = 1;
  std::size_t pad_before = 0;
  std::size_t dilation = 1;  // step between taps
  std::size_t taps = 1;      // kernel extent in taps
};

// Conv2d: x [H][W][C], f [O][KH][KW][C], bias [O], out [out_h][out_w][O].
struct ConvArgs {
  const float* x = nullptr;
  const float* f = nullptr;
  const float* bias = nullptr;
  const PackedWeights* packed = nullptr;  // same numbers as f/bias, re-laid; may be null
  Axis rows, cols;
  std::size_t in_channels = 0, out_channels = 0;
};

// DepthwiseConv2d: x [H][W][C], f [KH][KW][C], bias [C], out [out_h][out_w][C].
struct DepthwiseArgs {
  const float* x = nullptr;
  const float* f = nullptr;
  const float* bias = nullptr;
  Axis rows, cols;
  std::size_t channels = 0;
};

// VALID AveragePool2d: x [H][W][C], out [out_h][out_w][C].
struct PoolArgs {
  const float* x = nullptr;
  Axis rows, cols;
  std::size_t channels = 0;
};

// ResizeBilinear: x [H][W][C], out [new_h][new_w][C].
struct ResizeArgs {
  const float* x = nullptr;
  std::size_t in_h = 0, in_w = 0, channels = 0, out_h = 0, out_w = 0;
  bool align_corners = false, half_pixel_centers = false;
};

// TransposeConv with a kernel equal to its stride and one output channel:
// x [H][W][C], f [KH][KW][C], out [H*KH][W*KW].
struct TransposeArgs {
  const float* x = nullptr;
  const float* f = nullptr;
  float bias = 0;
  std::size_t in_h = 0, in_w = 0, channels = 0, kernel_h = 0, kernel_w = 0;
};

// One set of kernels for one instruction set.
struct Kernels {
  const char* name;
  void (*conv2d)(const ConvArgs&, float* out);
  void (*depthwise)(const DepthwiseArgs&, float* out);
  void (*average_pool)(const PoolArgs&, float* out);
  // out[i] = a[i] + b[i] (or *) for i < n.
  void (*add)(const float* a, const float* b, std::size_t n, float* out);
  void (*mul)(const float* a, const float* b, std::size_t n, float* out);
  // out[g*C + c] = l[g*C + c] + s[c] (or *), for g < groups.
  void (*add_channels)(const float* l, const float* s, std::size_t c, std::size_t groups, float* out);
  void (*mul_channels)(const float* l, const float* s, std::size_t c, std::size_t groups, float* out);
  void (*relu)(const float* x, std::size_t n, float* out);
  void (*hard_swish)(const float* x, std::size_t n, float* out);
  void (*logistic)(const float* x, std::size_t n, float* out);
  void (*resize_bilinear)(const ResizeArgs&, float* out);
  void (*transpose_conv)(const TransposeArgs&, float* out);
};

// The scalar kernels: the reference for every other set.
[[nodiscard]] const Kernels& scalar_kernels();
// The AVX2 kernels, or null when the processor lacks AVX2.
[[nodiscard]] const Kernels* avx2_kernels();
// The set used by SelfieSegmenter::infer: AVX2 when available, scalar when the
// processor lacks it or VANTEQ_SCALAR=1 is set. Chosen once per process.
[[nodiscard]] const Kernels& active_kernels();

// SelfieSegmenter::infer with an explicit kernel set (for comparing sets).
[[nodiscard]] Result<std::vector<float>> infer_with(const Kernels& kernels, const SelfieSegmenter& g,
                                                    std::span<const float> input, const CancelCheck& cancel);

}  // namespace vanteq_core::ai_mediapipe::ops
