// Loader tests: the embedded model, its integrity check, and one model per
// loader error written with the test-side flatbuffer builder.
#include "segment/model.hpp"
#include "segment/ops.hpp"
#include "selfie_segmentation_model.hpp"
#include "support/tflite_builder.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <map>

namespace am = vanteq_core::ai_mediapipe;
namespace tb = tflite_builder;

namespace {

// Turns a parse result into one string so that a table row can compare success and failure alike:
// "loaded" stands for a model that parsed. The kind check is an EXPECT, so a wrong kind fails the
// test while the message still reaches the caller.
std::string load_error(const std::vector<std::uint8_t>& bytes) {
  auto g = am::SelfieSegmenter::parse(bytes);
  if (g) return "loaded";
  EXPECT_EQ(g.error().kind, vanteq_core::ErrorKind::Internal);
  return g.error().message;
}

}  // namespace

TEST(SelfieSegmenterEmbedded, LoadsTheGraphWithItsOperatorCounts) {
  auto g = am::SelfieSegmenter::embedded();
  ASSERT_TRUE(g) << g.error().message;
  EXPECT_EQ(g->shapes.size(), 360u);
  // This is an ASSERT because the code below iterates over the nodes. The 110 folded DEQUANTIZE
  // operators leave no node behind; the ten counts expected below add up to exactly 136.
  ASSERT_EQ(g->nodes.size(), 136u);
  std::map<am::OpKind, int> counts;
  for (const am::Node& n : g->nodes) ++counts[n.op];
  using K = am::OpKind;
  const std::map<am::OpKind, int> want = {
      {K::Conv2d, 43}, {K::Relu, 22},    {K::Add, 14},           {K::HardSwish, 11},    {K::DepthwiseConv2d, 11},
      {K::Logistic, 11}, {K::AveragePool2d, 10}, {K::Mul, 10}, {K::ResizeBilinear, 3}, {K::TransposeConv, 1}};
  // Comparing whole maps also catches an operator kind that is not in the expected list, which a
  // check per kind would miss.
  EXPECT_EQ(counts, want);
  EXPECT_EQ(g->shapes[g->input], (std::vector<std::size_t>{1, 256, 256, 3}));
  EXPECT_EQ(g->shapes[g->output], (std::vector<std::size_t>{1, 256, 256, 1}));
  // 110 folded f16 weight tensors plus their 110 f16 sources hold floats; 3 size tensors hold integers.
  const auto floats = std::count_if(g->constants.begin(), g->constants.end(), [](auto& c) { return c != nullptr; });
  // Both constant lists hold a null pointer for a tensor without data of that kind, so counting
  // the non-null entries counts the constants.
  const auto ints = std::count_if(g->int_constants.begin(), g->int_constants.end(), [](auto& c) { return c != nullptr; });
  EXPECT_EQ(floats, 220);
  EXPECT_EQ(ints, 3);
}

TEST(SelfieSegmenterEmbedded, DamagedBytesFailTheDigestBeforeParsing) {
  const auto model = selfie_segmentation_model();
  // One position near the start, one in the middle and the last byte, so a digest that skipped
  // either end of the model would be noticed.
  for (std::size_t at : {std::size_t{5}, model.size() / 2, model.size() - 1}) {
    SCOPED_TRACE(at);
    std::vector<std::uint8_t> copy(model.begin(), model.end());
    copy[at] ^= 0x01;  // byte 5 lies in "TFL3": the parser would say "not a TFLite flatbuffer"
    // For byte 5 the expected text proves the order of the steps: had parsing come before the
    // digest check, the parser's own message would appear instead.
    auto g = am::SelfieSegmenter::verified(copy, selfie_segmentation_model_sha256);
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error().message, "embedded model SHA-256 mismatch; the model was NOT loaded");
    EXPECT_EQ(g.error().kind, vanteq_core::ErrorKind::Internal);
  }
  // The reverse case: the bytes are intact and the expected digest is wrong. "00" is also far
  // shorter than a SHA-256 in hex, so a comparison limited to the shorter length could not stand
  // in for a full one.
  auto other = am::SelfieSegmenter::verified(model, "00");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message, "embedded model SHA-256 mismatch; the model was NOT loaded");
}

TEST(SelfieSegmenterParse, TruncatedModelsNeverReadPastTheirBytes) {
  const auto model = selfie_segmentation_model();
  // A flatbuffer starts with a 4-byte root offset and a 4-byte identifier, so 7 bytes cannot hold
  // the whole header.
  EXPECT_EQ(load_error({model.begin(), model.begin() + 7}), "not a TFLite flatbuffer");
  std::vector<std::uint8_t> renamed(model.begin(), model.begin() + 8);
  // Index 7 is the last character of the identifier, which turns "TFL3" into "TFL4" while the
  // length stays sufficient.
  renamed[7] = '4';
  EXPECT_EQ(load_error(renamed), "not a TFLite flatbuffer");
  // With 8 bytes the identifier is complete and the check passes, but the root offset points at
  // bytes that are gone. Each length must stay below the size of the embedded model, or the
  // iterator range would be invalid.
  for (std::size_t len : {8u, 12u, 64u, 1000u, 100000u, 249000u}) {
    SCOPED_TRACE(len);
    const std::string e = load_error({model.begin(), model.begin() + static_cast<std::ptrdiff_t>(len)});
    // Where the cut falls decides the message: it may hit a table or vector read, or the contents
    // of a weight buffer. Either text is accepted, but "loaded" is not.
    EXPECT_TRUE(e == "tflite: read past end" || e == "tflite: bad buffer data") << e;
  }
}

TEST(SelfieSegmenterParse, HalfFloatsWidenExactly) {
  // Normal, subnormal, signed zero, infinity, NaN with payload, largest finite.
  const std::vector<std::uint16_t> halves = {0x3c00, 0xc000, 0x0001, 0x03ff, 0x8000, 0x7c00, 0xfc00, 0x7e01, 0x7bff};
  // Worked example for the smallest subnormal: 0x0001 is 2^-24, which f32 holds as a normal number
  // with biased exponent 127 - 24 = 103, giving 0x33800000. For the NaN 0x7e01, the mantissa 0x201
  // moves up by 13 bits to 0x402000, giving 0x7fc02000.
  const std::vector<std::uint32_t> want = {0x3f800000, 0xc0000000, 0x33800000, 0x387fc000, 0x80000000,
                                           0x7f800000, 0xff800000, 0x7fc02000, 0x477fe000};
  for (std::size_t i = 0; i < halves.size(); ++i) {
    // Bits are compared because a NaN is not equal to itself and -0 equals +0, so a float
    // comparison would fail on one and miss an error in the other.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(am::ops::f16_to_f32(halves[i])), want[i]) << i;
  }
  // Through the loader: f16 weights, DEQUANTIZE'd into the convolution's weights.
  tb::Model m = tb::minimal_model();
  const std::int32_t deq = m.add_code(tb::kDequantize);
  // Type 1 is f16. The three halves match the three elements of the shape, as the loader requires
  // two bytes for each element.
  const std::int32_t src = m.add_tensor({1, 1, 1, 3}, 1, m.add_buffer(tb::halves({0x3c00, 0x0001, 0xfc00})));
  m.tensors[1].buffer = 0;  // the weights are now computed at load by folding
  // The operator goes in front of the convolution, since operators must be listed in execution
  // order and the convolution reads tensor 1, which this one writes.
  m.ops.insert(m.ops.begin(), {deq, {src}, {1}, nullptr, std::nullopt});
  auto g = am::SelfieSegmenter::parse(m.serialize());
  ASSERT_TRUE(g) << g.error().message;
  // Only the convolution remains as a node: the DEQUANTIZE was carried out during loading and its
  // result stored as constant 1.
  ASSERT_EQ(g->nodes.size(), 1u);
  ASSERT_TRUE(g->constants[1]);
  EXPECT_EQ((*g->constants[1])[0], 1.0f);
  EXPECT_EQ(std::bit_cast<std::uint32_t>((*g->constants[1])[1]), 0x33800000u);
  EXPECT_EQ((*g->constants[1])[2], -INFINITY);
}

// One row per loader error: an edit of the minimal model and the text it must give.
TEST(SelfieSegmenterParse, EveryLoaderErrorHasItsText) {
  using Edit = std::function<std::vector<std::uint8_t>(tb::Model&)>;
  auto build = [](tb::Model& m) { return m.serialize(); };
  // Builds an edit that drops one field of the root table, so the reader finds it absent rather
  // than empty. By the rows below, field 1 holds the operator codes, 2 the subgraphs and 4 the
  // buffers.
  auto without = [](unsigned field) {
    return [field](tb::Model& m) {
      auto root = m.model();
      root->fields.erase(field);
      return tb::Writer().finish(root);
    };
  };
  // The same for a field of the subgraph, where 0 is the tensors and 3 the operators. The root is
  // built first and its field 2 then replaced by a one-element vector holding the edited subgraph.
  auto subgraph_without = [](unsigned field) {
    return [field](tb::Model& m) {
      auto sub = m.subgraph();
      sub->fields.erase(field);
      auto root = m.model();
      root->fields[2] = tb::ref(tb::tables({sub}));
      return tb::Writer().finish(root);
    };
  };
  // Swaps only the options of the first operator; a null pointer leaves the options table out
  // altogether.
  auto conv_with = [](tb::ObjPtr options) {
    return [options](tb::Model& m) {
      m.ops[0].options = options;
      return m.serialize();
    };
  };
  // Replaces the only operator by one with a newly registered builtin code. It still writes tensor
  // 3, the graph output, so a row does not fail merely because the output has no producer.
  auto op_at = [](tb::Model& m, std::int32_t code, std::vector<std::int32_t> inputs, tb::ObjPtr options) {
    m.ops[0] = {m.add_code(code), std::move(inputs), {3}, std::move(options), std::nullopt};
  };
  struct Row {
    const char* name;
    Edit edit;
    std::string want;
  };
  // The first row loads the unedited model. This shows that the minimal model has no error of its
  // own, so the message in another row comes from that row's edit.
  const std::vector<Row> rows = {
      {"valid", build, "loaded"},
      {"no operator codes", without(1), "tflite: no operator codes"},
      {"no buffers", without(4), "tflite: no buffers"},
      {"no subgraphs", without(2), "tflite: no subgraphs"},
      {"two subgraphs",
       [](tb::Model& m) {
         auto root = m.model();
         root->fields[2] = tb::ref(tb::tables({m.subgraph(), m.subgraph()}));
         return tb::Writer().finish(root);
       },
       "tflite: expected exactly one subgraph"},
      {"no tensors", subgraph_without(0), "tflite: no tensors"},
      {"no operators", subgraph_without(3), "tflite: no operators"},
      {"custom code without name",
       [](tb::Model& m) {
         // Code 32 marks a custom operator, whose name belongs in field 1. No operator uses this
         // code, yet loading fails: custom codes are checked as they are listed.
         m.codes.push_back(tb::table({{0, tb::u8(32)}}));
         return m.serialize();
       },
       "tflite: custom op without name"},
      {"custom name past the end",
       [](tb::Model& m) {
         auto name = tb::text("Convolution2DTransposeBias");
         // The stored length claims 100000 characters although only 26 are written, so the string
         // would run beyond the model.
         name->count = 100000;
         m.codes.push_back(tb::table({{0, tb::u8(32)}, {1, tb::ref(name)}}));
         return m.serialize();
       },
       "tflite: bad string"},
      {"unused custom code of another name",
       [](tb::Model& m) {
         // One extra letter at the end: the name has to match as a whole, not just as a prefix.
         m.add_custom_code("Convolution2DTransposeBiasX");
         return m.serialize();
       },
       "tflite: unsupported custom operator"},
      {"unused unsupported builtin",
       [](tb::Model& m) {
         // Unlike an unknown custom name, an unknown builtin code is tolerated until an operator
         // refers to it; the row "unsupported operator in use" has the same code 7 in use.
         m.add_code(7);
         return m.serialize();
       },
       "loaded"},
      {"quantized tensor",
       [](tb::Model& m) {
         m.tensors[1].quantization = tb::table({{2, tb::ref(tb::floats({0.5f}))}});
         return m.serialize();
       },
       "tflite: quantized tensors are not supported"},
      {"quantization without scale",
       [](tb::Model& m) {
         // Field 3 is present here but the scale in field 2 is not. The presence of a quantization
         // table alone does not make a tensor quantized.
         m.tensors[1].quantization = tb::table({{3, tb::ref(tb::ints({0}))}});
         return m.serialize();
       },
       "loaded"},
      {"buffer index out of range",
       [](tb::Model& m) {
         m.tensors[1].buffer = 99;
         return m.serialize();
       },
       "tflite: bad buffer index"},
      {"buffer data past the end",
       [](tb::Model& m) {
         auto data = tb::floats({0, 0, 0});
         data->count = 1u << 30;
         m.buffers[1] = tb::table({{0, tb::ref(data)}});
         return m.serialize();
       },
       "tflite: bad buffer data"},
      {"f32 data of 0 bytes",
       [](tb::Model& m) {
         // The data vector exists but has no elements. That counts as data of the wrong size, not
         // as a tensor without data.
         m.buffers[1] = tb::table({{0, tb::ref(tb::bytes({}))}});
         return m.serialize();
       },
       "tflite: f32 buffer size mismatch"},
      {"f16 data of the wrong length",
       [](tb::Model& m) {
         // The tensor now claims f16 while its buffer still holds f32 values, so there are twice
         // as many bytes as the shape calls for.
         m.tensors[1].type = 1;
         return m.serialize();
       },
       "tflite: f16 buffer size mismatch"},
      {"i32 data of the wrong length",
       [](tb::Model& m) {
         // The shape {2} needs 8 bytes and the single integer supplies 4. No operator uses the
         // tensor, so sizes are checked for unused tensors too.
         m.add_tensor({2}, 2, m.add_buffer(tb::int_bytes({32})));
         return m.serialize();
       },
       "tflite: i32 buffer size mismatch"},
      {"unsupported type with data",
       [](tb::Model& m) {
         m.add_tensor({1}, 3, m.add_buffer(tb::bytes({1, 2, 3, 4})));
         return m.serialize();
       },
       "tflite: unsupported tensor type"},
      {"unsupported type without data",
       [](tb::Model& m) {
         // Buffer 0 means no data. A type is judged only when there are bytes to decode, hence
         // this row loads and the one before it does not.
         m.add_tensor({1}, 9, 0);
         return m.serialize();
       },
       "loaded"},
      {"huge shape",
       [](tb::Model& m) {
         // The four factors of 65536 already multiply to 2^64, one more than a 64-bit size can
         // hold. The element count must not wrap into something that passes; the expected result
         // is an ordinary size mismatch.
         m.tensors[1].shape = {65536, 65536, 65536, 65536, 3};
         return m.serialize();
       },
       "tflite: f32 buffer size mismatch"},
      {"two graph inputs",
       [](tb::Model& m) {
         m.inputs = {0, 1};
         return m.serialize();
       },
       "tflite: expected one input and one output"},
      {"opcode index out of range",
       [](tb::Model& m) {
         m.ops[0].opcode_index = 5;
         return m.serialize();
       },
       "tflite: bad opcode index"},
      {"two outputs",
       [](tb::Model& m) {
         m.ops[0].outputs = {3, 2};
         return m.serialize();
       },
       "tflite: operators with several outputs are not supported"},
      {"no outputs",
       [](tb::Model& m) {
         // An empty output list gives the same text as two outputs, since the rule is exactly one
         // output for each operator.
         m.ops[0].outputs = {};
         return m.serialize();
       },
       "tflite: operators with several outputs are not supported"},
      {"negative output",
       [](tb::Model& m) {
         // A negative output index is reported with the text for optional inputs; the two cases
         // share one message.
         m.ops[0].outputs = {-1};
         return m.serialize();
       },
       "tflite: optional inputs are not supported"},
      {"optional input",
       [](tb::Model& m) {
         // TFLite writes -1 for an optional operand that was left out, here the bias.
         m.ops[0].inputs = {0, 1, -1};
         return m.serialize();
       },
       "tflite: optional inputs are not supported"},
      {"transpose conv without options",
       [](tb::Model& m) {
         m.ops[0] = {m.add_custom_code("Convolution2DTransposeBias"), {0, 1, 2}, {3}, nullptr, std::nullopt};
         return m.serialize();
       },
       "tflite: custom options missing"},
      {"transpose conv with 8 option bytes",
       [](tb::Model& m) {
         m.ops[0] = {m.add_custom_code("Convolution2DTransposeBias"), {0, 1, 2}, {3}, nullptr,
                     std::vector<std::uint8_t>(8, 0)};
         return m.serialize();
       },
       "tflite: unexpected custom options"},
      {"transpose conv of stride 1",
       [](tb::Model& m) {
         // Read as little-endian 32-bit integers, the twelve bytes are 0, 2 and 1. The length is
         // the accepted one, so the check of the values is reached, and the 1 is refused.
         m.ops[0] = {m.add_custom_code("Convolution2DTransposeBias"), {0, 1, 2}, {3}, nullptr,
                     std::vector<std::uint8_t>{0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0}};
         return m.serialize();
       },
       "tflite: unsupported transpose-conv stride"},
      {"conv without options", conv_with(nullptr), "tflite: missing operator options"},
      {"conv with fused relu", conv_with(tb::conv_options(1, 1, 1)), "tflite: fused activations are not supported"},
      {"conv with padding 2", conv_with(tb::conv_options(2)), "tflite: unsupported padding"},
      {"conv with negative stride", conv_with(tb::conv_options(1, -1)), "tflite: negative operator option"},
      {"dilated depthwise",
       [&](tb::Model& m) {
         // Field numbers depend on the options table: field 5 is a dilation here, but the fused
         // activation in the pooling row below.
         op_at(m, tb::kDepthwise, {0, 1, 2}, tb::table({{0, tb::u8(1)}, {5, tb::i32(2)}}));
         return m.serialize();
       },
       "tflite: dilated depthwise conv is not supported"},
      {"pool with fused activation",
       [&](tb::Model& m) {
         op_at(m, tb::kAveragePool, {0}, tb::table({{0, tb::u8(1)}, {5, tb::u8(1)}}));
         return m.serialize();
       },
       "tflite: fused activations are not supported"},
      {"resize without options",
       [&](tb::Model& m) {
         op_at(m, tb::kResize, {0, 1}, nullptr);
         return m.serialize();
       },
       "tflite: missing operator options"},
      {"mul without options",
       [&](tb::Model& m) {
         // A missing options table means no fused activation for Mul, so it loads, whereas the
         // resize above cannot do without its options.
         op_at(m, tb::kMul, {0, 1}, nullptr);
         return m.serialize();
       },
       "loaded"},
      {"add with fused activation",
       [&](tb::Model& m) {
         op_at(m, tb::kAdd, {0, 1}, tb::table({{0, tb::u8(1)}}));
         return m.serialize();
       },
       "tflite: fused activations are not supported"},
      {"unsupported operator in use",
       [&](tb::Model& m) {
         op_at(m, 7, {0}, nullptr);
         return m.serialize();
       },
       "tflite: unsupported operator code 7"},
      {"dequantize of the graph input",
       [&](tb::Model& m) {
         // Tensor 0 is filled only when the graph runs, so there is no constant to fold at load
         // time.
         op_at(m, tb::kDequantize, {0}, nullptr);
         return m.serialize();
       },
       "tflite: DEQUANTIZE of a non-constant tensor"},
      {"dequantize without input",
       [&](tb::Model& m) {
         op_at(m, tb::kDequantize, {}, nullptr);
         return m.serialize();
       },
       "tflite: DEQUANTIZE without input"},
      {"dequantize of a tensor outside the model",
       [&](tb::Model& m) {
         op_at(m, tb::kDequantize, {40}, nullptr);
         return m.serialize();
       },
       "tflite: tensor index out of range"},
      {"negative graph input",
       [](tb::Model& m) {
         m.inputs = {-1};
         return m.serialize();
       },
       "tflite: bad input"},
      {"graph output outside the model",
       [](tb::Model& m) {
         // The minimal model has tensors 0 to 3, which makes 4 the first index outside it.
         m.outputs = {4};
         return m.serialize();
       },
       "tflite: bad output"},
      {"input with four channels",
       [](tb::Model& m) {
         m.tensors[0].shape = {1, 256, 256, 4};
         return m.serialize();
       },
       "tflite: unexpected model input/output shape"},
      {"operand produced later",
       [](tb::Model& m) {
         // The new tensor gets index 4. The first operator reads it, but only the second one
         // produces it.
         m.add_tensor({1, 256, 256, 1});
         m.ops[0].inputs = {4, 1, 2};
         m.ops.push_back({0, {0, 1, 2}, {4}, tb::conv_options(1), std::nullopt});
         return m.serialize();
       },
       "tflite: graph is not in execution order"},
      {"operand outside the model",
       [](tb::Model& m) {
         // An index outside the model gets the ordering message, as such an operand is never
         // available when the operator is reached.
         m.ops[0].inputs = {0, 1, 77};
         return m.serialize();
       },
       "tflite: graph is not in execution order"},
      {"output never produced",
       [](tb::Model& m) {
         // The convolution now writes the new tensor 4, and nothing writes tensor 3, which is
         // still the graph output.
         m.add_tensor({1, 256, 256, 1});
         m.ops[0].outputs = {4};
         return m.serialize();
       },
       "tflite: output is never produced"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row edits its own fresh model, so no edit can carry over into the next row.
    tb::Model m = tb::minimal_model();
    EXPECT_EQ(load_error(r.edit(m)), r.want);
  }
}
