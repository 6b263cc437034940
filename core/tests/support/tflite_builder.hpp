// tflite_builder.hpp: writes small TFLite flatbuffers for the loader and
// interpreter tests. Objects form a tree (tables, vectors, byte strings) that
// is serialised front to back: each object is appended after the slot that
// points at it, so every offset is a positive distance, as the format wants.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tflite_builder {

struct Obj;
using ObjPtr = std::shared_ptr<Obj>;

// One table field: a byte, a 32-bit integer, or a reference to an object.
struct Field {
  enum class Kind { U8, I32, Ref } kind = Kind::I32;
  std::int64_t value = 0;
  ObjPtr ref;
};
inline Field u8(std::uint8_t v) { return {Field::Kind::U8, v, nullptr}; }
inline Field i32(std::int32_t v) { return {Field::Kind::I32, v, nullptr}; }
inline Field ref(ObjPtr o) { return {Field::Kind::Ref, 0, std::move(o)}; }

struct Obj {
  enum class Kind { Table, Tables, Ints, Bytes } kind = Kind::Table;
  std::map<unsigned, Field> fields;       // Table: field number -> value
  std::vector<ObjPtr> items;              // Tables
  std::vector<std::int32_t> ints;         // Ints
  std::vector<std::uint8_t> bytes;        // Bytes (also strings)
  std::optional<std::uint32_t> count;     // overrides the stored element count
};

inline ObjPtr table(std::map<unsigned, Field> fields) {
  auto o = std::make_shared<Obj>();
  o->fields = std::move(fields);
  return o;
}
inline ObjPtr tables(std::vector<ObjPtr> items) {
  auto o = std::make_shared<Obj>();
  o->kind = Obj::Kind::Tables;
  o->items = std::move(items);
  return o;
}
inline ObjPtr ints(std::vector<std::int32_t> v) {
  auto o = std::make_shared<Obj>();
  o->kind = Obj::Kind::Ints;
  o->ints = std::move(v);
  return o;
}
inline ObjPtr bytes(std::vector<std::uint8_t> v) {
  auto o = std::make_shared<Obj>();
  o->kind = Obj::Kind::Bytes;
  o->bytes = std::move(v);
  return o;
}
inline ObjPtr text(const std::string& s) { return bytes({s.begin(), s.end()}); }
inline ObjPtr floats(const std::vector<float>& v) {
  std::vector<std::uint8_t> b(v.size() * 4);
  std::memcpy(b.data(), v.data(), b.size());
  return bytes(std::move(b));
}
inline ObjPtr halves(const std::vector<std::uint16_t>& v) {
  std::vector<std::uint8_t> b(v.size() * 2);
  std::memcpy(b.data(), v.data(), b.size());
  return bytes(std::move(b));
}
inline ObjPtr int_bytes(const std::vector<std::int32_t>& v) {
  std::vector<std::uint8_t> b(v.size() * 4);
  std::memcpy(b.data(), v.data(), b.size());
  return bytes(std::move(b));
}

class Writer {
 public:
  std::vector<std::uint8_t> finish(const ObjPtr& root) {
    out_.assign(8, 0);
    std::memcpy(out_.data() + 4, "TFL3", 4);
    put32(0, static_cast<std::uint32_t>(write(root)));
    return out_;
  }

 private:
  void align4() {
    while (out_.size() % 4 != 0) out_.push_back(0);
  }
  void put32(std::size_t at, std::uint32_t v) { std::memcpy(out_.data() + at, &v, 4); }
  void push32(std::uint32_t v) {
    const std::size_t at = out_.size();
    out_.resize(at + 4);
    put32(at, v);
  }
  // Appends `o` and returns its position (the table itself, or the vector's count).
  std::size_t write(const ObjPtr& o) {
    align4();
    switch (o->kind) {
      case Obj::Kind::Table: return write_table(*o);
      case Obj::Kind::Tables: {
        const std::size_t at = out_.size();
        push32(o->count.value_or(static_cast<std::uint32_t>(o->items.size())));
        const std::size_t slots = out_.size();
        for (std::size_t k = 0; k < o->items.size(); ++k) push32(0);
        for (std::size_t k = 0; k < o->items.size(); ++k) {
          const std::size_t item = write(o->items[k]);
          put32(slots + 4 * k, static_cast<std::uint32_t>(item - (slots + 4 * k)));
        }
        return at;
      }
      case Obj::Kind::Ints: {
        const std::size_t at = out_.size();
        push32(o->count.value_or(static_cast<std::uint32_t>(o->ints.size())));
        for (std::int32_t v : o->ints) push32(static_cast<std::uint32_t>(v));
        return at;
      }
      case Obj::Kind::Bytes: {
        const std::size_t at = out_.size();
        push32(o->count.value_or(static_cast<std::uint32_t>(o->bytes.size())));
        out_.insert(out_.end(), o->bytes.begin(), o->bytes.end());
        return at;
      }
    }
    return 0;
  }
  std::size_t write_table(const Obj& t) {
    const unsigned field_count = t.fields.empty() ? 0 : t.fields.rbegin()->first + 1;
    // vtable: size, table size, one entry per field; every field takes 4 bytes.
    const std::size_t vtable = out_.size();
    const auto vsize = static_cast<std::uint16_t>(4 + 2 * field_count);
    std::vector<std::uint16_t> entries(field_count, 0);
    std::uint16_t offset = 4;
    for (const auto& [index, f] : t.fields) {
      entries[index] = offset;
      offset = static_cast<std::uint16_t>(offset + 4);
    }
    auto push16 = [&](std::uint16_t v) {
      out_.push_back(static_cast<std::uint8_t>(v));
      out_.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    push16(vsize);
    push16(offset);
    for (std::uint16_t e : entries) push16(e);
    align4();
    const std::size_t at = out_.size();
    push32(static_cast<std::uint32_t>(at - vtable));  // table - soffset = vtable
    std::vector<std::pair<std::size_t, ObjPtr>> refs;
    for (const auto& [index, f] : t.fields) {
      const std::size_t slot = out_.size();
      push32(f.kind == Field::Kind::U8 ? static_cast<std::uint32_t>(f.value & 0xff)
                                       : static_cast<std::uint32_t>(static_cast<std::int32_t>(f.value)));
      if (f.kind == Field::Kind::Ref) refs.emplace_back(slot, f.ref);
    }
    for (const auto& [slot, child] : refs) {
      const std::size_t pos = write(child);
      put32(slot, static_cast<std::uint32_t>(pos - slot));
    }
    return at;
  }

  std::vector<std::uint8_t> out_;
};

// A model described by its parts; `model()` turns it into the object tree,
// which a test may still edit before writing it.
struct Tensor {
  std::vector<std::int32_t> shape;
  std::uint8_t type = 0;      // 0 FLOAT32, 1 FLOAT16, 2 INT32
  std::int32_t buffer = 0;    // 0 = the empty buffer
  ObjPtr quantization;        // optional QuantizationParameters table
};
struct Op {
  std::int32_t opcode_index = 0;
  std::vector<std::int32_t> inputs;
  std::vector<std::int32_t> outputs;
  ObjPtr options;                      // builtin options table
  std::optional<std::vector<std::uint8_t>> custom;  // custom options bytes
};
struct Model {
  std::vector<ObjPtr> codes;           // OperatorCode tables
  std::vector<ObjPtr> buffers{table({})};  // Buffer tables; buffer 0 is empty
  std::vector<Tensor> tensors;
  std::vector<std::int32_t> inputs{0};
  std::vector<std::int32_t> outputs;
  std::vector<Op> ops;

  // Adds a buffer holding `data` and returns its index.
  std::int32_t add_buffer(ObjPtr data) {
    buffers.push_back(table({{0, ref(std::move(data))}}));
    return static_cast<std::int32_t>(buffers.size() - 1);
  }
  std::int32_t add_tensor(std::vector<std::int32_t> shape, std::uint8_t type = 0, std::int32_t buffer = 0) {
    tensors.push_back({std::move(shape), type, buffer, nullptr});
    return static_cast<std::int32_t>(tensors.size() - 1);
  }
  std::int32_t add_code(std::int32_t builtin) {
    codes.push_back(table({{0, u8(static_cast<std::uint8_t>(builtin < 127 ? builtin : 127))}, {3, i32(builtin)}}));
    return static_cast<std::int32_t>(codes.size() - 1);
  }
  std::int32_t add_custom_code(const std::string& name) {
    codes.push_back(table({{0, u8(32)}, {1, ref(text(name))}, {3, i32(32)}}));
    return static_cast<std::int32_t>(codes.size() - 1);
  }

  [[nodiscard]] ObjPtr subgraph() const {
    std::vector<ObjPtr> ts;
    for (const Tensor& t : tensors) {
      std::map<unsigned, Field> f{{0, ref(ints(t.shape))}, {1, u8(t.type)}, {2, i32(t.buffer)}};
      if (t.quantization) f[4] = ref(t.quantization);
      ts.push_back(table(std::move(f)));
    }
    std::vector<ObjPtr> os;
    for (const Op& o : ops) {
      std::map<unsigned, Field> f{{0, i32(o.opcode_index)}, {1, ref(ints(o.inputs))}, {2, ref(ints(o.outputs))}};
      if (o.options) f[4] = ref(o.options);
      if (o.custom) f[5] = ref(bytes(*o.custom));
      os.push_back(table(std::move(f)));
    }
    return table({{0, ref(tables(ts))}, {1, ref(ints(inputs))}, {2, ref(ints(outputs))}, {3, ref(tables(os))}});
  }
  [[nodiscard]] ObjPtr model() const {
    return table({{0, i32(3)}, {1, ref(tables(codes))}, {2, ref(tables({subgraph()}))}, {4, ref(tables(buffers))}});
  }
  [[nodiscard]] std::vector<std::uint8_t> serialize() const { return Writer().finish(model()); }
};

// TFLite builtin codes used by the tests.
enum Code : std::int32_t {
  kAdd = 0, kAveragePool = 1, kConv = 3, kDepthwise = 4, kDequantize = 6, kLogistic = 14, kMul = 18,
  kRelu = 19, kResize = 23, kHardSwish = 117,
};

// Conv2DOptions: padding (0: SAME, 1: VALID), strides, dilations.
inline ObjPtr conv_options(std::uint8_t padding, std::int32_t stride = 1, std::uint8_t fused = 0) {
  return table({{0, u8(padding)}, {1, i32(stride)}, {2, i32(stride)}, {3, u8(fused)}});
}
// Pool2DOptions: padding, strides, filter size.
inline ObjPtr pool_options(std::uint8_t padding, std::int32_t stride, std::int32_t filter) {
  return table({{0, u8(padding)}, {1, i32(stride)}, {2, i32(stride)}, {3, i32(filter)}, {4, i32(filter)}});
}

// The smallest model the loader accepts: input [1,256,256,3] -> 1x1 VALID
// convolution with f32 weights (given, default all zero) and bias -> output
// [1,256,256,1]. Tensors: 0 input, 1 weights, 2 bias, 3 output.
inline Model minimal_model(std::vector<float> weights = {0, 0, 0}, float bias = 0) {
  Model m;
  const std::int32_t conv = m.add_code(kConv);
  m.add_tensor({1, 256, 256, 3});
  m.add_tensor({1, 1, 1, 3}, 0, m.add_buffer(floats(weights)));
  m.add_tensor({1}, 0, m.add_buffer(floats({bias})));
  m.add_tensor({1, 256, 256, 1});
  m.outputs = {3};
  m.ops.push_back({conv, {0, 1, 2}, {3}, conv_options(1), std::nullopt});
  return m;
}

}  // namespace tflite_builder
