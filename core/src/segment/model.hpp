// segment/model.hpp: the person-segmentation model that ships inside the
// program, its loader and its interpreter. Turning a picture into model input
// and the output into a mask lives in segment/prep.hpp.
#pragma once

#include "base/error.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace vanteq_core::ai_mediapipe {

// The operators the interpreter runs, in this order.
enum class OpKind : std::uint8_t {
  Conv2d,
  DepthwiseConv2d,
  AveragePool2d,
  Add,
  Mul,
  Relu,
  HardSwish,
  Logistic,
  ResizeBilinear,
  TransposeConv,
};

// One operator to run. Fields an operator does not use carry no meaning.
struct Node {
  std::vector<std::size_t> inputs;  // operand tensors, in order
  OpKind op = OpKind::Add;
  bool flag1 = false;  // VALID padding (convolutions, pooling); half_pixel_centers (resize)
  bool flag2 = false;  // align_corners (resize)
  std::size_t stride_h = 0;
  std::size_t stride_w = 0;
  std::size_t window_h = 0;  // dilation (Conv2d), filter height (pool), depth multiplier (depthwise)
  std::size_t window_w = 0;  // dilation (Conv2d), filter width (pool)
  std::size_t output = 0;    // the single result tensor
};

// Floats of a constant tensor; shared because folded DEQUANTIZE outputs carry
// the same numbers as their inputs.
using FloatData = std::shared_ptr<const std::vector<float>>;
using IntData = std::shared_ptr<const std::vector<std::int32_t>>;

// Convolution weights re-laid at load for the fast kernels (see segment/ops.hpp).
struct PackedWeights;

// Returns true once the job has been cancelled; called before every node.
using CancelCheck = std::function<bool()>;

// A loaded graph: immutable once built and safe to share between threads.
class SelfieSegmenter {
 public:
  // Checks the embedded model against its SHA-256 digest, then parses it.
  // A damaged model fails with "embedded model SHA-256 mismatch; the model was
  // NOT loaded" before anything is parsed.
  [[nodiscard]] static Result<SelfieSegmenter> embedded();
  // Checks `bytes` against `expected_sha256` (lower-case hex), then parses them.
  [[nodiscard]] static Result<SelfieSegmenter> verified(std::span<const std::uint8_t> bytes,
                                                        std::string_view expected_sha256);
  // Reads any byte string as a TFLite flatbuffer of the supported subset. Never
  // reads outside `bytes`; every failure is kind internal with a "tflite: " text
  // (or "not a TFLite flatbuffer").
  [[nodiscard]] static Result<SelfieSegmenter> parse(std::span<const std::uint8_t> bytes);

  // Runs the graph once on 256 x 256 x 3 floats (NHWC) and returns the graph
  // output. `cancel` is called before every node; true ends the call with
  // "Cancelled". Several threads may run inferences on one graph at once.
  [[nodiscard]] Result<std::vector<float>> infer(std::span<const float> input,
                                                 const CancelCheck& cancel) const;

  std::vector<std::vector<std::size_t>> shapes;  // declared shape per tensor (negative dims as 0)
  std::vector<FloatData> constants;              // float data per tensor, null for computed ones
  std::vector<IntData> int_constants;            // INT32 data per tensor, null when absent
  std::vector<Node> nodes;                       // operators in file (and execution) order
  std::size_t input = 0;                         // graph input tensor
  std::size_t output = 0;                        // graph output tensor
  // Per node: its weights re-laid for the fast kernels, or null (not a
  // convolution, or weights that are not constant).
  std::vector<std::shared_ptr<const PackedWeights>> packed;
};

// Number of values a tensor of `shape` holds (an empty shape holds one), or
// SIZE_MAX when the product does not fit a machine word.
[[nodiscard]] std::size_t element_count(std::span<const std::size_t> shape);

}  // namespace vanteq_core::ai_mediapipe
