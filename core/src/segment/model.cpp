// segment/model.cpp: loads the segmentation model. A small bounds-checked
// flatbuffer reader for exactly the part of the TFLite schema this model uses,
// constant decoding, DEQUANTIZE folding and the execution-order check.
// The interpreter lives in segment/infer.cpp.
#include "segment/model.hpp"

#include "segment/sha256.hpp"
#include "segment/ops.hpp"
#include "selfie_segmentation_model.hpp"

#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include <fmt/format.h>

namespace vanteq_core::ai_mediapipe {
namespace {

// TFLite builtin operator codes this loader knows.
enum BuiltinCode : std::int32_t {
  kAdd = 0,
  kAveragePool2d = 1,
  kConv2d = 3,
  kDepthwiseConv2d = 4,
  kDequantize = 6,
  kLogistic = 14,
  kMul = 18,
  kRelu = 19,
  kResizeBilinear = 23,
  kCustom = 32,
  kHardSwish = 117,
};

// TFLite tensor types with constant data this loader decodes.
enum TensorType : std::uint8_t { kFloat32 = 0, kFloat16 = 1, kInt32 = 2 };

// Compared byte for byte with the name stored beside a custom operator code; a custom operator
// under another name stops the load in parse_operator_codes.
constexpr std::string_view kTransposeConvName = "Convolution2DTransposeBias";

// Load failures share the Internal kind, so callers can tell them apart only by the message text.
std::unexpected<EngineError> load_error(std::string message) {
  return fail(ErrorKind::Internal, std::move(message));
}

// Bounds-checked little-endian reads over the model bytes. Positions are
// 64-bit byte offsets; a position past the end is fine until something is read there.
class Reader {
 public:
  // The reader borrows the bytes and copies nothing, so they must outlive it. Decoded constants
  // are separate vectors and do not depend on it.
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  [[nodiscard]] std::size_t size() const { return bytes_.size(); }
  // True when `count` bytes starting at `pos` lie inside the model.
  [[nodiscard]] bool inside(std::uint64_t pos, std::uint64_t count) const {
    // Comparing `count` with the bytes left, rather than testing pos + count, cannot wrap. With
    // 100 bytes, pos 98 and count 4, the test is 4 <= 2 and fails. The first comparison must come
    // first, or the subtraction would underflow.
    return pos <= bytes_.size() && count <= bytes_.size() - pos;
  }
  // Makes no check of its own: call inside() with the same arguments first, because subspan past
  // the end is undefined.
  [[nodiscard]] std::span<const std::uint8_t> slice(std::uint64_t pos, std::uint64_t count) const {
    return bytes_.subspan(static_cast<std::size_t>(pos), static_cast<std::size_t>(count));
  }

  [[nodiscard]] Result<std::uint8_t> read_u8_at(std::uint64_t pos) const {
    if (!inside(pos, 1)) return load_error("tflite: read past end");
    return bytes_[static_cast<std::size_t>(pos)];
  }
  [[nodiscard]] Result<std::uint16_t> read_u16_at(std::uint64_t pos) const {
    if (!inside(pos, 2)) return load_error("tflite: read past end");
    const auto* p = bytes_.data() + pos;
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
  }
  [[nodiscard]] Result<std::uint32_t> read_u32_at(std::uint64_t pos) const {
    if (!inside(pos, 4)) return load_error("tflite: read past end");
    const auto* p = bytes_.data() + pos;
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
  }
  [[nodiscard]] Result<std::int32_t> read_i32_at(std::uint64_t pos) const {
    auto v = read_u32_at(pos);
    if (!v) return std::unexpected(v.error());
    return static_cast<std::int32_t>(*v);
  }

  // Position of field `index` of the table at `table`, or none when absent.
  [[nodiscard]] Result<std::optional<std::uint64_t>> field_pos(std::uint64_t table, unsigned index) const {
    // A flatbuffer table begins with a signed distance back to its vtable, which lists where the
    // fields are. A table at 100 holding 20 has its vtable at 80; a negative distance puts the
    // vtable after the table.
    auto back = read_i32_at(table);
    if (!back) return std::unexpected(back.error());
    const std::int64_t vtable = static_cast<std::int64_t>(table) - *back;
    if (vtable < 0) return load_error("tflite: read past end");
    const auto vt = static_cast<std::uint64_t>(vtable);
    auto vsize = read_u16_at(vt);
    if (!vsize) return std::unexpected(vsize.error());
    // The vtable has a 4-byte header and then 2 bytes per field, so entry `index` ends at 2 *
    // index + 6. Field 3 needs a vtable of 12 bytes; one of 10 bytes was written without that
    // field, which counts as absent, not as an error.
    if (*vsize < 2 * index + 6) return std::optional<std::uint64_t>{};
    auto entry = read_u16_at(vt + 4 + 2 * index);
    if (!entry) return std::unexpected(entry.error());
    if (*entry == 0) return std::optional<std::uint64_t>{};
    // The entry counts from the table, not from the vtable. The sum is not checked here; whoever
    // reads at the returned position does that.
    return std::optional<std::uint64_t>{table + *entry};
  }

  // The position stored at `pos` as an unsigned offset from `pos`.
  [[nodiscard]] Result<std::uint64_t> follow(std::uint64_t pos) const {
    auto off = read_u32_at(pos);
    if (!off) return std::unexpected(off.error());
    // Cannot wrap: `pos` was just read, so it lies inside the model, and a 32-bit offset is added
    // in 64 bits. The target itself may still be past the end.
    return pos + *off;
  }

  struct Vector {
    std::uint64_t start = 0;  // first element
    std::uint32_t count = 0;
  };
  // The field holds an offset to a 32-bit count, with the elements right behind it. The count is
  // returned as found in the file, so callers must check each element or the whole range before
  // use.
  [[nodiscard]] Result<Vector> vector_at(std::uint64_t pos) const {
    auto at = follow(pos);
    if (!at) return std::unexpected(at.error());
    auto count = read_u32_at(*at);
    if (!count) return std::unexpected(count.error());
    return Vector{*at + 4, *count};
  }
  // The k-th table of a vector of tables.
  [[nodiscard]] Result<std::uint64_t> table_at(const Vector& v, std::uint64_t k) const {
    // `k` is not compared with v.count; the caller's loop or index check must do that. Each slot
    // is an offset from its own position, so table 2 is found by following start + 8.
    return follow(v.start + 4 * k);
  }

  // An optional vector field.
  [[nodiscard]] Result<std::optional<Vector>> field_vector(std::uint64_t table, unsigned index) const {
    auto pos = field_pos(table, index);
    if (!pos) return std::unexpected(pos.error());
    if (!*pos) return std::optional<Vector>{};
    auto v = vector_at(**pos);
    if (!v) return std::unexpected(v.error());
    return std::optional<Vector>{*v};
  }
  // An optional table field (also a union value).
  [[nodiscard]] Result<std::optional<std::uint64_t>> field_table(std::uint64_t table, unsigned index) const {
    auto pos = field_pos(table, index);
    if (!pos) return std::unexpected(pos.error());
    if (!*pos) return std::optional<std::uint64_t>{};
    auto t = follow(**pos);
    if (!t) return std::unexpected(t.error());
    return std::optional<std::uint64_t>{*t};
  }

  // An absent field reads as 0. Flatbuffer writers leave out fields that equal their default, so
  // absence is normal and must not fail.
  [[nodiscard]] Result<std::uint8_t> field_u8(std::uint64_t table, unsigned index) const {
    auto pos = field_pos(table, index);
    if (!pos) return std::unexpected(pos.error());
    if (!*pos) return std::uint8_t{0};
    return read_u8_at(**pos);
  }
  // `dflt` has to be the schema's default for the field, since a stored value equal to it is
  // usually omitted: dilations pass 1, strides 0.
  [[nodiscard]] Result<std::int32_t> field_i32(std::uint64_t table, unsigned index, std::int32_t dflt) const {
    auto pos = field_pos(table, index);
    if (!pos) return std::unexpected(pos.error());
    if (!*pos) return dflt;
    return read_i32_at(**pos);
  }
  [[nodiscard]] Result<bool> field_bool(std::uint64_t table, unsigned index) const {
    auto v = field_u8(table, index);
    if (!v) return std::unexpected(v.error());
    return *v != 0;
  }
  // Node receives just the operator itself, so an activation merged into it would be dropped
  // silently and change the results. Anything but 0 (none, also when absent) is refused.
  [[nodiscard]] Result<void> check_no_fused_activation(std::uint64_t table, unsigned index) const {
    auto v = field_u8(table, index);
    if (!v) return std::unexpected(v.error());
    if (*v != 0) return load_error("tflite: fused activations are not supported");
    return {};
  }
  // An optional vector of 32-bit integers; absent gives an empty list.
  [[nodiscard]] Result<std::vector<std::int32_t>> field_i32_vector(std::uint64_t table, unsigned index) const {
    auto v = field_vector(table, index);
    if (!v) return std::unexpected(v.error());
    std::vector<std::int32_t> out;
    if (!*v) return out;
    // Every element is read (and bounds-checked) before the list grows, so a
    // huge count in a short file never allocates.
    for (std::uint32_t k = 0; k < (*v)->count; ++k) {
      // The ull suffix makes the product 64-bit; in 32 bits, k = 2^30 would wrap to offset 0 and
      // read the first element again.
      auto e = read_i32_at((*v)->start + 4ull * k);
      if (!e) return std::unexpected(e.error());
      out.push_back(*e);
    }
    return out;
  }
  // The bytes of a [ubyte] or string field value at `pos` (an offset), or the
  // given error text when they run past the end.
  [[nodiscard]] Result<std::span<const std::uint8_t>> byte_vector_at(std::uint64_t pos,
                                                                    const char* past_end) const {
    // The span points into the model bytes and is valid as long as they are. The count is checked
    // against the file before slicing, since vector_at leaves it unchecked.
    auto v = vector_at(pos);
    if (!v) return std::unexpected(v.error());
    if (!inside(v->start, v->count)) return load_error(past_end);
    return slice(v->start, v->count);
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

// Unwraps a Result into a new variable `var`, or returns its error from the enclosing function,
// which must itself return a Result. It expands to several statements and also declares `var`_r,
// so it needs a braced scope and a name not yet used there.
#define VQ_TRY(var, expr)                                  \
  auto var##_r = (expr);                                   \
  if (!var##_r) return std::unexpected(var##_r.error());   \
  auto var = std::move(*var##_r)

// The same for results whose value is not needed. The do/while wrapper makes it a single
// statement, so it can follow an `if` without braces, as the Add and Mul case does.
#define VQ_CHECK(expr)                                     \
  do {                                                     \
    auto check_r_ = (expr);                                \
    if (!check_r_) return std::unexpected(check_r_.error()); \
  } while (0)

// TFLite writes -1 for an omitted optional input, which Node cannot express, so negatives fail
// here. The upper bound is not tested until check_execution_order, when the tensor count is at
// hand.
Result<std::vector<std::size_t>> to_indices(const std::vector<std::int32_t>& raw) {
  std::vector<std::size_t> out;
  out.reserve(raw.size());
  for (std::int32_t v : raw) {
    if (v < 0) return load_error("tflite: optional inputs are not supported");
    out.push_back(static_cast<std::size_t>(v));
  }
  return out;
}

// A negative dimension, TFLite's mark for an unknown size, becomes 0 instead of wrapping to a huge
// unsigned number. The element count of such a shape is then 0.
std::vector<std::size_t> dims_from_i32(const std::vector<std::int32_t>& raw) {
  std::vector<std::size_t> out;
  out.reserve(raw.size());
  for (std::int32_t v : raw) out.push_back(v < 0 ? 0 : static_cast<std::size_t>(v));
  return out;
}

// Needs four readable bytes at `p` and does not check; callers compare the buffer size first.
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// A trailing partial value would be ignored by the division, but parse_tensors has already
// required the exact size: 12 bytes for 3 values.
std::vector<float> decode_f32(std::span<const std::uint8_t> data) {
  std::vector<float> out(data.size() / 4);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::bit_cast<float>(le32(&data[4 * i]));
  return out;
}

// Half floats are widened once at load time, so the interpreter handles float32 constants alone
// and DEQUANTIZE has no work left at run time.
std::vector<float> decode_f16(std::span<const std::uint8_t> data) {
  std::vector<float> out(data.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = ops::f16_to_f32(static_cast<std::uint16_t>(data[2 * i] | data[2 * i + 1] << 8));
  }
  return out;
}

std::vector<std::int32_t> decode_i32(std::span<const std::uint8_t> data) {
  std::vector<std::int32_t> out(data.size() / 4);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::int32_t>(le32(&data[4 * i]));
  return out;
}

// Saturates instead of wrapping, so an absurd shape gives a count that matches no real buffer
// rather than a small one that might.
std::size_t checked_mul(std::size_t a, std::size_t b) {
  std::size_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::size_t>::max() : r;
}

// Schema Padding: 0 SAME, 1 VALID.
Result<bool> parse_padding(const Reader& rd, std::uint64_t options) {
  // An absent field reads as 0 and therefore means SAME. The returned flag is true for VALID and
  // ends up in node.flag1.
  VQ_TRY(padding, rd.field_u8(options, 0));
  if (padding == 0) return false;
  if (padding == 1) return true;
  return load_error("tflite: unsupported padding");
}

// A window option widened to the machine word; negative values have no meaning.
Result<std::size_t> parse_extent(const Reader& rd, std::uint64_t options, unsigned index, std::int32_t dflt) {
  VQ_TRY(v, rd.field_i32(options, index, dflt));
  if (v < 0) return load_error("tflite: negative operator option");
  return static_cast<std::size_t>(v);
}

// Padding and strides, fields 0-2 alike in the pooling and convolution options.
Result<void> parse_padding_and_strides(const Reader& rd, std::uint64_t options, Node& node) {
  VQ_TRY(valid, parse_padding(rd, options));
  // The schema puts width before height. An absent stride becomes 0, which loads here but makes
  // the interpreter refuse the node with an error before it divides by the stride.
  VQ_TRY(sw, parse_extent(rd, options, 1, 0));
  VQ_TRY(sh, parse_extent(rd, options, 2, 0));
  node.flag1 = valid;
  node.stride_w = sw;
  node.stride_h = sh;
  return {};
}

struct OperatorCode {
  std::int32_t code = 0;
  bool custom = false;
};

Result<std::vector<OperatorCode>> parse_operator_codes(const Reader& rd, std::uint64_t model) {
  // The list keeps the file's order and one entry per code, because operators refer to it by
  // position. Builtin codes this loader does not know pass here and fail in parse_builtin, and
  // then only if an operator uses them.
  VQ_TRY(codes, rd.field_vector(model, 1));
  if (!codes) return load_error("tflite: no operator codes");
  std::vector<OperatorCode> out;
  for (std::uint32_t k = 0; k < codes->count; ++k) {
    VQ_TRY(entry, rd.table_at(*codes, k));
    VQ_TRY(deprecated, rd.field_u8(entry, 0));
    VQ_TRY(builtin, rd.field_i32(entry, 3, 0));
    // The schema has an old one-byte code and a newer 32-bit one, and the larger is the valid one.
    // A file with just the byte 117 gives max(117, 0) = 117, HardSwish. The signed cast turns byte
    // 255 into -1, so the newer field wins.
    const std::int32_t code = std::max<std::int32_t>(static_cast<std::int8_t>(deprecated), builtin);
    if (code == kCustom) {
      VQ_TRY(name_pos, rd.field_pos(entry, 1));
      if (!name_pos) return load_error("tflite: custom op without name");
      VQ_TRY(name, rd.byte_vector_at(*name_pos, "tflite: bad string"));
      if (std::string_view(reinterpret_cast<const char*>(name.data()), name.size()) != kTransposeConvName) {
        return load_error("tflite: unsupported custom operator");
      }
    }
    out.push_back({code, code == kCustom});
  }
  return out;
}

// Three parallel lists indexed by tensor number. A tensor without stored data has a null pointer
// in both constant lists and must be supplied as the graph input or by a node.
struct Tensors {
  std::vector<std::vector<std::size_t>> shapes;
  std::vector<FloatData> constants;
  std::vector<IntData> int_constants;
};

Result<Tensors> parse_tensors(const Reader& rd, std::uint64_t subgraph, const Reader::Vector& buffers) {
  VQ_TRY(tensors, rd.field_vector(subgraph, 0));
  if (!tensors) return load_error("tflite: no tensors");
  // Each tensor needs a 4-byte slot, so a count beyond that cannot be real.
  if (!rd.inside(tensors->start, 4ull * tensors->count)) return load_error("tflite: read past end");
  Tensors out;
  // Constants are sized up front and filled by index, while shapes grows by one per pass, so both
  // stay aligned with `t`.
  out.shapes.reserve(tensors->count);
  out.constants.resize(tensors->count);
  out.int_constants.resize(tensors->count);
  for (std::uint32_t t = 0; t < tensors->count; ++t) {
    VQ_TRY(tensor, rd.table_at(*tensors, t));
    VQ_TRY(raw_shape, rd.field_i32_vector(tensor, 0));
    std::vector<std::size_t> shape = dims_from_i32(raw_shape);
    VQ_TRY(type, rd.field_u8(tensor, 1));
    VQ_TRY(quantization, rd.field_table(tensor, 4));
    // A quantization table may be present with no scale, for example holding just a value range,
    // and is harmless. A scale means the stored numbers are not the real values, which the
    // decoding below does not convert.
    if (quantization) {
      VQ_TRY(scale, rd.field_pos(*quantization, 2));
      if (scale) return load_error("tflite: quantized tensors are not supported");
    }
    VQ_TRY(buffer_index, rd.field_i32(tensor, 2, 0));
    // The cast folds two checks into one: -1 becomes 4294967295, which is never below a 32-bit
    // count.
    if (static_cast<std::uint32_t>(buffer_index) >= buffers.count) return load_error("tflite: bad buffer index");
    VQ_TRY(buffer, rd.table_at(buffers, static_cast<std::uint32_t>(buffer_index)));
    VQ_TRY(data_pos, rd.field_pos(buffer, 0));
    // A buffer without a data field belongs to a tensor computed at run time, so both constant
    // slots stay null.
    if (data_pos) {
      VQ_TRY(data, rd.byte_vector_at(*data_pos, "tflite: bad buffer data"));
      // A scalar has an empty shape and already counts as 1. The lower limit of 1 matters for
      // shapes with a 0 dimension, whose data must then hold exactly one value: 4 bytes for
      // float32, 2 for float16.
      const std::size_t n = std::max<std::size_t>(element_count(shape), 1);
      switch (type) {
        case kFloat32:
          if (data.size() != checked_mul(n, 4)) return load_error("tflite: f32 buffer size mismatch");
          // Held by shared pointer so that fold_dequantize can give a second tensor the same data
          // without copying it.
          out.constants[t] = std::make_shared<const std::vector<float>>(decode_f32(data));
          break;
        case kFloat16:
          if (data.size() != checked_mul(n, 2)) return load_error("tflite: f16 buffer size mismatch");
          out.constants[t] = std::make_shared<const std::vector<float>>(decode_f16(data));
          break;
        case kInt32:
          if (data.size() != checked_mul(n, 4)) return load_error("tflite: i32 buffer size mismatch");
          out.int_constants[t] = std::make_shared<const std::vector<std::int32_t>>(decode_i32(data));
          break;
        default:
          return load_error("tflite: unsupported tensor type");
      }
    }
    out.shapes.push_back(std::move(shape));
  }
  return out;
}

// Reads one builtin operator's options into `node`. Returns false for DEQUANTIZE,
// which creates no node.
Result<bool> parse_builtin(const Reader& rd, std::int32_t code, std::optional<std::uint64_t> options, Node& node) {
  // Missing options are an error only for the operators that call this; the others have nothing
  // essential stored there.
  auto need_options = [&]() -> Result<std::uint64_t> {
    if (!options) return load_error("tflite: missing operator options");
    return *options;
  };
  switch (code) {
    case kAdd:
    case kMul:
      if (options) VQ_CHECK(rd.check_no_fused_activation(*options, 0));
      node.op = code == kAdd ? OpKind::Add : OpKind::Mul;
      return true;
    case kAveragePool2d: {
      VQ_TRY(o, need_options());
      VQ_CHECK(rd.check_no_fused_activation(o, 5));
      VQ_CHECK(parse_padding_and_strides(rd, o, node));
      VQ_TRY(fw, parse_extent(rd, o, 3, 0));
      VQ_TRY(fh, parse_extent(rd, o, 4, 0));
      node.op = OpKind::AveragePool2d;
      node.window_w = fw;
      node.window_h = fh;
      return true;
    }
    case kConv2d: {
      VQ_TRY(o, need_options());
      VQ_CHECK(rd.check_no_fused_activation(o, 3));
      VQ_CHECK(parse_padding_and_strides(rd, o, node));
      // For this operator window_w and window_h carry the dilation, not the kernel size, which the
      // interpreter takes from the filter's shape. A 3-tap filter with dilation 2 covers (3 - 1) *
      // 2 + 1 = 5 input values. The default is 1, meaning no gaps.
      VQ_TRY(dw, parse_extent(rd, o, 4, 1));
      VQ_TRY(dh, parse_extent(rd, o, 5, 1));
      node.op = OpKind::Conv2d;
      node.window_w = dw;
      node.window_h = dh;
      return true;
    }
    case kDepthwiseConv2d: {
      VQ_TRY(o, need_options());
      VQ_CHECK(rd.check_no_fused_activation(o, 4));
      // Node has no place for a depthwise dilation and the interpreter passes a fixed 1, so
      // another value must be refused here.
      VQ_TRY(dw, rd.field_i32(o, 5, 1));
      VQ_TRY(dh, rd.field_i32(o, 6, 1));
      if (dw != 1 || dh != 1) return load_error("tflite: dilated depthwise conv is not supported");
      VQ_CHECK(parse_padding_and_strides(rd, o, node));
      VQ_TRY(multiplier, parse_extent(rd, o, 3, 1));
      node.op = OpKind::DepthwiseConv2d;
      // window_h carries the depth multiplier here; the interpreter accepts only 1. The kernel
      // size again comes from the filter's shape.
      node.window_h = multiplier;
      return true;
    }
    case kDequantize:
      return false;
    case kLogistic:
      node.op = OpKind::Logistic;
      return true;
    case kRelu:
      node.op = OpKind::Relu;
      return true;
    case kHardSwish:
      node.op = OpKind::HardSwish;
      return true;
    case kResizeBilinear: {
      VQ_TRY(o, need_options());
      VQ_TRY(align, rd.field_bool(o, 2));
      VQ_TRY(half, rd.field_bool(o, 3));
      node.op = OpKind::ResizeBilinear;
      // The flags change meaning with the operator: flag1 is VALID padding for convolutions and
      // pooling but half-pixel centres here, so read them only together with node.op.
      node.flag2 = align;
      node.flag1 = half;
      return true;
    }
    default:
      return load_error(fmt::format("tflite: unsupported operator code {}", code));
  }
}

// Folds one DEQUANTIZE: its output carries its input's float data.
Result<void> fold_dequantize(const std::vector<std::int32_t>& inputs, std::size_t output, Tensors& t) {
  if (inputs.empty()) return load_error("tflite: DEQUANTIZE without input");
  if (inputs[0] < 0) return load_error("tflite: optional inputs are not supported");
  const auto in = static_cast<std::size_t>(inputs[0]);
  if (in >= t.constants.size() || output >= t.constants.size()) {
    return load_error("tflite: tensor index out of range");
  }
  // Folding needs the data at load time. Operators are visited in file order, so an input that is
  // itself the output of an earlier fold already has its constant.
  if (!t.constants[in]) return load_error("tflite: DEQUANTIZE of a non-constant tensor");
  // Both tensors now share one read-only vector. Later nodes find the output as an ordinary
  // constant, and the execution-order check counts it as available.
  t.constants[output] = t.constants[in];
  return {};
}

// Walks the graph as the interpreter will, tracking which tensors have a value. Success means the
// node indices are in range and each operand exists before it is read, which lets the run loop
// index its tables without checks. g.input and g.output must be in range already.
Result<void> check_execution_order(const SelfieSegmenter& g) {
  const std::size_t count = g.shapes.size();
  std::vector<bool> available(count, false);
  available[g.input] = true;
  for (std::size_t t = 0; t < count; ++t) {
    if (g.constants[t] || g.int_constants[t]) available[t] = true;
  }
  for (const Node& node : g.nodes) {
    // Inputs are tested before the node's own output is marked, so a node that reads its own
    // result fails unless that tensor had a value earlier.
    for (std::size_t in : node.inputs) {
      if (in >= count || !available[in]) return load_error("tflite: graph is not in execution order");
    }
    if (node.output >= count) return load_error("tflite: graph is not in execution order");
    available[node.output] = true;
  }
  if (!available[g.output]) return load_error("tflite: output is never produced");
  return {};
}

// The four-iterator std::equal also compares lengths, so a shape of another rank gives false
// instead of reading past the shorter list.
bool has_shape(const std::vector<std::size_t>& shape, std::initializer_list<std::size_t> want) {
  return std::equal(shape.begin(), shape.end(), want.begin(), want.end());
}

}  // namespace

// An empty shape gives 1, a 0 dimension gives 0 and overflow gives the largest size_t. {1, 256,
// 256, 3} gives 196608, the input length infer expects.
std::size_t element_count(std::span<const std::size_t> shape) {
  std::size_t n = 1;
  for (std::size_t d : shape) n = checked_mul(n, d);
  return n;
}

Result<SelfieSegmenter> SelfieSegmenter::parse(std::span<const std::uint8_t> bytes) {
  // The file identifier sits in bytes 4 to 7, behind the root offset. The length test comes first
  // so that memcmp never reads beyond a short input.
  if (bytes.size() < 8 || std::memcmp(bytes.data() + 4, "TFL3", 4) != 0) {
    return load_error("not a TFLite flatbuffer");
  }
  const Reader rd(bytes);
  VQ_TRY(model, rd.follow(0));
  VQ_TRY(codes, parse_operator_codes(rd, model));
  VQ_TRY(buffers, rd.field_vector(model, 4));
  if (!buffers) return load_error("tflite: no buffers");
  VQ_TRY(subgraphs, rd.field_vector(model, 2));
  if (!subgraphs) return load_error("tflite: no subgraphs");
  if (subgraphs->count != 1) return load_error("tflite: expected exactly one subgraph");
  VQ_TRY(subgraph, rd.table_at(*subgraphs, 0));
  // Tensors must be decoded before the operators, because folding a DEQUANTIZE below copies from
  // and writes into their constants.
  VQ_TRY(tensors, parse_tensors(rd, subgraph, *buffers));

  VQ_TRY(graph_inputs, rd.field_i32_vector(subgraph, 1));
  VQ_TRY(graph_outputs, rd.field_i32_vector(subgraph, 2));
  if (graph_inputs.size() != 1 || graph_outputs.size() != 1) {
    return load_error("tflite: expected one input and one output");
  }

  VQ_TRY(operators, rd.field_vector(subgraph, 3));
  if (!operators) return load_error("tflite: no operators");
  std::vector<Node> nodes;
  for (std::uint32_t k = 0; k < operators->count; ++k) {
    VQ_TRY(op, rd.table_at(*operators, k));
    VQ_TRY(opcode_index, rd.field_i32(op, 0, 0));
    // As with buffer indices, the unsigned cast makes a negative index too large to pass, so one
    // comparison covers both ends.
    if (static_cast<std::uint32_t>(opcode_index) >= codes.size()) return load_error("tflite: bad opcode index");
    const OperatorCode& code = codes[static_cast<std::uint32_t>(opcode_index)];
    VQ_TRY(inputs, rd.field_i32_vector(op, 1));
    VQ_TRY(outputs, rd.field_i32_vector(op, 2));
    if (outputs.size() != 1) return load_error("tflite: operators with several outputs are not supported");
    if (outputs[0] < 0) return load_error("tflite: optional inputs are not supported");
    Node node;
    node.output = static_cast<std::size_t>(outputs[0]);
    if (code.custom) {
      VQ_TRY(custom_pos, rd.field_pos(op, 5));
      if (!custom_pos) return load_error("tflite: custom options missing");
      VQ_TRY(custom, rd.byte_vector_at(*custom_pos, "tflite: read past end"));
      // The exact length also makes the two 4-byte reads at offsets 4 and 8 below stay inside the
      // span.
      if (custom.size() != 12) return load_error("tflite: unexpected custom options");
      // Bytes 0..3 hold the padding, which a 2 x 2 kernel at stride 2 does not need.
      if (le32(&custom[4]) != 2 || le32(&custom[8]) != 2) {
        return load_error("tflite: unsupported transpose-conv stride");
      }
      node.op = OpKind::TransposeConv;
      // Both strides were just required to be 2. The interpreter later checks that the filter is
      // equally high and wide, so each input value fills its own 2 x 2 block of the output.
      node.stride_h = 2;
      node.stride_w = 2;
    } else {
      VQ_TRY(options, rd.field_table(op, 4));
      VQ_TRY(makes_node, parse_builtin(rd, code.code, options, node));
      if (!makes_node) {
        // A folded operator adds no node, so positions in `nodes` can differ from operator
        // positions in the file. The raw indices are passed because fold_dequantize does its own
        // range checks.
        VQ_CHECK(fold_dequantize(inputs, node.output, tensors));
        continue;
      }
    }
    VQ_TRY(indices, to_indices(inputs));
    node.inputs = std::move(indices);
    nodes.push_back(std::move(node));
  }

  const std::size_t tensor_count = tensors.shapes.size();
  // Checked before either index is used on the shape list below. The sign test comes first, since
  // the cast would hide a negative value.
  if (graph_inputs[0] < 0 || static_cast<std::size_t>(graph_inputs[0]) >= tensor_count) {
    return load_error("tflite: bad input");
  }
  if (graph_outputs[0] < 0 || static_cast<std::size_t>(graph_outputs[0]) >= tensor_count) {
    return load_error("tflite: bad output");
  }
  SelfieSegmenter g;
  g.input = static_cast<std::size_t>(graph_inputs[0]);
  g.output = static_cast<std::size_t>(graph_outputs[0]);
  // infer accepts exactly 256 * 256 * 3 input values, so a model of another size is refused at
  // load time rather than at its first run.
  if (!has_shape(tensors.shapes[g.input], {1, 256, 256, 3}) ||
      !has_shape(tensors.shapes[g.output], {1, 256, 256, 1})) {
    return load_error("tflite: unexpected model input/output shape");
  }
  g.shapes = std::move(tensors.shapes);
  g.constants = std::move(tensors.constants);
  g.int_constants = std::move(tensors.int_constants);
  g.nodes = std::move(nodes);
  // Must precede packing, so that pack_weights is handed nodes whose tensor indices are known to
  // be in range.
  VQ_CHECK(check_execution_order(g));
  // One entry per node at the same position: the run loop passes packed[i] along with nodes[i],
  // and a null entry makes the convolution read the plain filter. Nodes must not be added or
  // reordered afterwards.
  g.packed.resize(g.nodes.size());
  for (std::size_t i = 0; i < g.nodes.size(); ++i) g.packed[i] = ops::pack_weights(g, g.nodes[i]);
  return g;
}

// Hashes the bytes before parsing, so a changed model is rejected without being interpreted. The
// comparison is plain text, so the expected digest must use the same letter case as to_hex.
Result<SelfieSegmenter> SelfieSegmenter::verified(std::span<const std::uint8_t> bytes,
                                                  std::string_view expected_sha256) {
  namespace sha = ai_bgremove::sha256;
  sha::Sha256 hasher;
  hasher.update(bytes);
  // finalize is called on an rvalue, which uses up the hasher; do not feed it again afterwards.
  if (sha::to_hex(std::move(hasher).finalize()) != expected_sha256) {
    return load_error("embedded model SHA-256 mismatch; the model was NOT loaded");
  }
  return parse(bytes);
}

// Repeats the hash and the full parse on each call, so callers should keep the result rather than
// load it per picture.
Result<SelfieSegmenter> SelfieSegmenter::embedded() {
  return verified(selfie_segmentation_model(), selfie_segmentation_model_sha256);
}

}  // namespace vanteq_core::ai_mediapipe
