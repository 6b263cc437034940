// Interpreter tests: the run loop's checks and each operator's operand checks,
// on small graphs written with the test-side flatbuffer builder, and the whole
// embedded model giving the same bits with every kernel set.
#include "segment/model.hpp"
#include "segment/ops.hpp"
#include "support/tflite_builder.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>

namespace am = vanteq_core::ai_mediapipe;
namespace ops = vanteq_core::ai_mediapipe::ops;
namespace tb = tflite_builder;

namespace {

constexpr std::size_t kInput = 256 * 256 * 3;

// Since 37 and 256 share no factor, 256 neighbouring values are all different, and a wrong index
// changes the result. Index 7, for example, gives 259 % 256 = 3, so 3 / 255.
std::vector<float> ramp_input() {
  std::vector<float> in(kInput);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>((i * 37) % 256) / 255.0f;
  return in;
}

// Goes through the serialised bytes, so the parser is exercised too. A failure is recorded and an
// empty segmenter returned.
am::SelfieSegmenter load(const tb::Model& m) {
  auto g = am::SelfieSegmenter::parse(m.serialize());
  EXPECT_TRUE(g) << g.error().message;
  return g ? std::move(*g) : am::SelfieSegmenter{};
}

// Turns each outcome into one string, so a table can expect success ("ran") as well as a message.
// The "load: " prefix keeps a model refused by the parser from passing for one refused during the
// run.
std::string run_error(const tb::Model& m) {
  auto g = am::SelfieSegmenter::parse(m.serialize());
  if (!g) return "load: " + g.error().message;
  auto out = g->infer(ramp_input(), [] { return false; });
  if (out) return "ran";
  EXPECT_EQ(out.error().kind, vanteq_core::ErrorKind::Internal);
  return out.error().message;
}

// Graph input -> `op` with the given operands -> tensor `t` of `shape`, then a
// 1x1 convolution (weights 0, bias 0) from a pooled copy is not needed: the
// operator's result is the only thing the test looks at, so it goes into an
// intermediate tensor and the graph output is produced by a plain convolution.
struct Graph {
  // As the edits below use it, tensor 0 is the graph input, 1 and 2 are the final convolution's
  // weights and bias, 3 is its output, and ops[0] is that convolution.
  tb::Model m = tb::minimal_model();
  // Adds a float constant and returns its tensor.
  std::int32_t constant(std::vector<std::int32_t> shape, const std::vector<float>& values) {
    return m.add_tensor(std::move(shape), 0, m.add_buffer(tb::floats(values)));
  }
  // Tensor type 2 is int32 in the TFLite schema, and 0 is float32; the resize operator needs its
  // size in the former.
  std::int32_t int_constant(std::vector<std::int32_t> shape, const std::vector<std::int32_t>& values) {
    return m.add_tensor(std::move(shape), 2, m.add_buffer(tb::int_bytes(values)));
  }
  // Has no buffer, so its data must come from an operator that runs earlier.
  std::int32_t computed(std::vector<std::int32_t> shape) { return m.add_tensor(std::move(shape)); }
  // Appends an operator before the final convolution.
  void op(std::int32_t code, std::vector<std::int32_t> inputs, std::int32_t output, tb::ObjPtr options = nullptr) {
    const std::int32_t index = m.add_code(code);
    // Inserting before the last entry keeps the final convolution at the end, and repeated calls
    // run in the order they were made. The convolution still reads its old input unless a test
    // rewires it.
    m.ops.insert(m.ops.end() - 1, {index, std::move(inputs), {output}, std::move(options), std::nullopt});
  }
};

}  // namespace

TEST(SelfieSegmenterInfer, RunLoopChecksInputLengthThenCancel) {
  const am::SelfieSegmenter g = load(tb::minimal_model({1, 2, 3}, 0.5f));
  int calls = 0;
  const am::CancelCheck counting = [&] {
    ++calls;
    return false;
  };
  // One value too few and one too many. The counter must stay at 0 afterwards, which shows that
  // the length is checked before the first cancel poll.
  for (std::size_t n : {kInput - 1, kInput + 1}) {
    auto out = g.infer(std::vector<float>(n, 0.0f), counting);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message, "bad input length");
  }
  EXPECT_EQ(calls, 0);
  auto cancelled = g.infer(ramp_input(), [&] {
    ++calls;
    return true;
  });
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message, "Cancelled");
  EXPECT_EQ(cancelled.error().kind, vanteq_core::ErrorKind::Cancelled);
  EXPECT_EQ(calls, 1);
  auto out = g.infer(ramp_input(), counting);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(calls, 2);  // once before the one node
  const auto in = ramp_input();
  // Output 5 is pixel 5, whose three channels start at input 15. The brackets repeat the kernel's
  // order of additions, products first and bias last, because float addition is not associative
  // and the comparison is exact.
  EXPECT_EQ((*out)[5], 0.5f + (((0.0f + in[15] * 1.0f) + in[16] * 2.0f) + in[17] * 3.0f));
}

TEST(SelfieSegmenterInfer, OperandChecksHaveTheirTexts) {
  using Edit = std::function<void(Graph&)>;
  struct Row {
    const char* name;
    Edit edit;
    // The exact error text, or "ran" for a graph that must succeed.
    std::string want;
  };
  const std::vector<Row> rows = {
      {"weights without float data",
       [](Graph& g) { g.m.ops[0].inputs[1] = g.int_constant({3}, {1, 2, 3}); },
       "missing tensor"},
      {"declared shape disagrees",
       [](Graph& g) {
         // The one-filter convolution yields a single channel, while the tensor declares two.
         const auto t = g.computed({1, 256, 256, 2});
         g.op(tb::kConv, {0, 1, 2}, t, tb::conv_options(1));
       },
       "operator produced an unexpected tensor size"},
      {"output only a constant",
       [](Graph& g) {
         // Gives the output tensor constant data and sends the convolution's result elsewhere, so
         // no operator computes the graph output.
         g.m.tensors[3].buffer = g.m.add_buffer(tb::floats(std::vector<float>(256 * 256, 0.0f)));
         g.m.ops[0].outputs = {g.computed({1, 256, 256, 1})};
       },
       "no output"},
      {"conv bias of the wrong length",
       [](Graph& g) { g.m.ops[0].inputs[2] = g.constant({2}, {0, 0}); },
       "conv shape mismatch"},
      {"conv channels differ",
       [](Graph& g) { g.m.ops[0].inputs[1] = g.constant({1, 1, 1, 2}, {0, 0}); },
       "conv shape mismatch"},
      {"conv stride 0", [](Graph& g) { g.m.ops[0].options = tb::conv_options(1, 0); }, "bad stride/kernel"},
      {"conv kernel larger than input",
       [](Graph& g) {
         // Pooling first shrinks the input to 1 × 1, so that a 3 × 3 kernel with VALID padding has
         // no room.
         const auto pooled = g.computed({1, 1, 1, 3});
         g.op(tb::kAveragePool, {0}, pooled, tb::pool_options(1, 256, 256));
         const auto t = g.computed({1, 1, 1, 1});
         g.op(tb::kConv, {pooled, g.constant({1, 3, 3, 3}, std::vector<float>(27, 0.0f)), 2}, t, tb::conv_options(1));
       },
       "kernel larger than input"},
      {"depthwise multiplier 2",
       [](Graph& g) {
         const auto t = g.computed({1, 256, 256, 3});
         g.op(tb::kDepthwise, {0, g.constant({1, 1, 1, 3}, {1, 1, 1}), g.constant({3}, {0, 0, 0})}, t,
              tb::table({{0, tb::u8(1)}, {1, tb::i32(1)}, {2, tb::i32(1)}, {3, tb::i32(2)}}));
       },
       "depthwise shape mismatch"},
      {"depthwise stride 0",
       [](Graph& g) {
         const auto t = g.computed({1, 256, 256, 3});
         // Only the padding is written. Absent flatbuffer scalars read as their default, here 0
         // for the strides.
         g.op(tb::kDepthwise, {0, g.constant({1, 1, 1, 3}, {1, 1, 1}), g.constant({3}, {0, 0, 0})}, t,
              tb::table({{0, tb::u8(1)}}));
       },
       "bad stride/kernel"},
      {"same average pooling",
       [](Graph& g) { g.op(tb::kAveragePool, {0}, g.computed({1, 1, 1, 3}), tb::pool_options(0, 256, 256)); },
       "only VALID average pooling is implemented"},
      {"pool window larger than input",
       [](Graph& g) { g.op(tb::kAveragePool, {0}, g.computed({1, 1, 1, 3}), tb::pool_options(1, 1, 257)); },
       "kernel larger than input"},
      {"add of a rank-0 operand",
       [](Graph& g) { g.op(tb::kAdd, {g.constant({}, {1}), g.constant({1}, {2})}, g.computed({1})); },
       "bad rank"},
      {"add of [1,16,16,96] and [1,16,16,1]",
       [](Graph& g) {
         g.op(tb::kAdd,
              {g.constant({1, 16, 16, 96}, std::vector<float>(16 * 16 * 96, 1.0f)),
               g.constant({1, 16, 16, 1}, std::vector<float>(16 * 16, 1.0f))},
              g.computed({1, 16, 16, 96}));
       },
       "unsupported broadcast"},
      {"add of [1,16,16,96] and [1,1,1,96]",
       [](Graph& g) {
         // The counterpart of the row above: one value per channel may be repeated over all
         // positions, but one value per position may not be spread over the channels.
         g.op(tb::kAdd,
              {g.constant({1, 16, 16, 96}, std::vector<float>(16 * 16 * 96, 1.0f)),
               g.constant({1, 1, 1, 96}, std::vector<float>(96, 1.0f))},
              g.computed({1, 16, 16, 96}));
       },
       "ran"},
      {"resize to a computed size",
       [](Graph& g) {
         // The size is stored as floats, so the operator finds no constant int32 data to read it
         // from.
         g.op(tb::kResize, {0, g.constant({2}, {8, 8})}, g.computed({1, 8, 8, 3}), tb::table({}));
       },
       "resize size must be constant"},
      {"resize to zero rows",
       [](Graph& g) {
         g.op(tb::kResize, {0, g.int_constant({2}, {0, 8})}, g.computed({1, 0, 8, 3}), tb::table({}));
       },
       "bad resize size"},
      {"resize with one size",
       [](Graph& g) {
         g.op(tb::kResize, {0, g.int_constant({1}, {8})}, g.computed({1, 8, 8, 3}), tb::table({}));
       },
       "bad resize size"},
      {"transpose conv of stride-sized kernel mismatch",
       [](Graph& g) {
         const auto code = g.m.add_custom_code("Convolution2DTransposeBias");
         const auto t = g.computed({1, 512, 512, 1});
         // Inserted by hand because `op` handles only builtin codes with an option table, while a
         // custom operator carries its options as raw bytes.
         g.m.ops.insert(g.m.ops.end() - 1,
                        {code, {0, g.constant({1, 3, 3, 3}, std::vector<float>(27, 0.0f)), 2}, {t}, nullptr,
                         std::vector<std::uint8_t>{0, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0}});
       },
       "transpose-conv shape mismatch"},
      {"conv with too few operands", [](Graph& g) { g.m.ops[0].inputs = {0, 1}; }, "operator has too few operands"},
      {"conv of a rank-2 input",
       [](Graph& g) {
         const auto t = g.computed({1, 1});
         g.op(tb::kConv, {g.constant({1, 3}, {1, 2, 3}), 1, 2}, t, tb::conv_options(1));
       },
       "operand is not a four-dimensional tensor"},
      {"resize to a huge size",
       [](Graph& g) {
         // 2^20 × 2^20 × 3 floats would take 12 TiB, so the size has to be refused by arithmetic
         // and not by a failed allocation.
         g.op(tb::kResize, {0, g.int_constant({2}, {1 << 20, 1 << 20})}, g.computed({1, 1 << 20, 1 << 20, 3}),
              tb::table({}));
       },
       "model needs too much memory"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Edits change the model in place, so every row starts from a new graph.
    Graph g;
    r.edit(g);
    EXPECT_EQ(run_error(g.m), r.want);
  }
}

TEST(SelfieSegmenterInfer, SameConvolutionPadsAfter) {
  // 256 rows, stride 2, 3 rows: 128 output rows, no padding before, one after.
  Graph g;
  const auto t = g.computed({1, 128, 128, 1});
  std::vector<float> f(27, 0.0f);
  f[0] = 1.0f;  // tap (0, 0), channel 0: output (y, x) = input (2y, 2x) channel 0
  // SAME with stride 2 needs (128 - 1) × 2 + 3 - 256 = 1 row of padding in total. Were it placed
  // before the input, tap (0, 0) would read row 2y - 1 instead of 2y.
  g.op(tb::kConv, {0, g.constant({1, 3, 3, 3}, f), 2}, t, tb::conv_options(0, 2));
  const auto up = g.computed({1, 256, 256, 1});
  g.op(tb::kResize, {t, g.int_constant({2}, {256, 256})}, up, tb::table({}));
  // Points the final convolution at the resized tensor with weight 1, so the graph output shows
  // the strided result in the 256 × 256 size required of it.
  g.m.ops.back().inputs = {up, g.constant({1, 1, 1, 1}, {1.0f}), 2};
  const am::SelfieSegmenter model = load(g.m);
  const auto in = ramp_input();
  auto out = model.infer(in, {});
  ASSERT_TRUE(out) << out.error().message;
  // The resize without half-pixel centres samples source row y/2 exactly at even rows.
  for (std::size_t y : {0u, 2u, 254u}) {
    for (std::size_t x : {0u, 4u, 254u}) {
      // At even positions the two steps cancel out: output row 2 samples row 1 of the small
      // tensor, which came from input row 2.
      EXPECT_EQ((*out)[y * 256 + x], 0.0f + (0.0f + in[(y * 256 + x) * 3] * 1.0f) * 1.0f) << y << "," << x;
    }
  }
}

TEST(SelfieSegmenterInfer, EmbeddedModelGivesTheSameBitsWithEveryKernelSet) {
  auto g = am::SelfieSegmenter::embedded();
  ASSERT_TRUE(g) << g.error().message;
  const auto in = ramp_input();
  // The scalar kernels serve as the reference, and they run before the skip, so this much is
  // tested even on a processor without AVX2.
  auto reference = ops::infer_with(ops::scalar_kernels(), *g, in, {});
  ASSERT_TRUE(reference) << reference.error().message;
  ASSERT_EQ(reference->size(), 256u * 256u);
  if (ops::avx2_kernels() == nullptr) GTEST_SKIP() << "no AVX2 on this processor";
  int checks = 0;
  auto fast = ops::infer_with(*ops::avx2_kernels(), *g, in, [&] {
    ++checks;
    return false;
  });
  ASSERT_TRUE(fast) << fast.error().message;
  // Tied to the number of nodes in the embedded model, so replacing the model means updating it.
  EXPECT_EQ(checks, 136);  // once before every node
  // Comparing bytes is stricter than comparing floats, as it also tells 0.0 from -0.0. Vector
  // kernels must therefore keep the scalar order of operations and rounding.
  EXPECT_EQ(std::memcmp(reference->data(), fast->data(), reference->size() * sizeof(float)), 0);
}
