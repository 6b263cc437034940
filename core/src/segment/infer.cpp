// segment/infer.cpp: SelfieSegmenter::infer, the run loop of the
// interpreter and the operand checks of each operator. The arithmetic lives
// in the kernels (segment/ops.cpp and its AVX2 variant).
#include "segment/model.hpp"
#include "segment/ops.hpp"
#include "base/pixels.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <optional>

namespace vanteq_core::ai_mediapipe::ops {
namespace {

constexpr std::size_t kInputValues = 256 * 256 * 3;
// One inference may hold at most this many values at once (256 MiB); the
// embedded model needs about 2 million.
constexpr std::size_t kMaxLiveValues = std::size_t{1} << 26;

// Result buffers are left uninitialised: every kernel writes all its values.
using Buffer = std::vector<float, pixels::UninitAllocator<float>>;

// Buffers a thread keeps from one inference for its next one, at most this
// many values (16 MiB). A background-removal job runs one inference per
// picture on one thread, and memory fresh from the system costs a page fault
// per 4 KiB on first touch, which would take as long as the arithmetic.
constexpr std::size_t kCachedValues = std::size_t{4} << 20;
thread_local std::vector<Buffer> t_cached_buffers;

std::unexpected<EngineError> run_error(std::string message) {
  return fail(ErrorKind::Internal, std::move(message));
}

#define VQ_TRY(var, expr)                                \
  auto var##_r = (expr);                                 \
  if (!var##_r) return std::unexpected(var##_r.error()); \
  auto var = std::move(*var##_r)

// One operand: its values and its declared shape.
struct Operand {
  std::span<const float> values;
  const std::vector<std::size_t>* shape = nullptr;
};

// Height, width and channels (dimensions 1 to 3) of a 4-D operand whose
// buffer holds at least that many values.
struct Image {
  std::size_t h = 0, w = 0, c = 0;
};

std::size_t mul_or_max(std::size_t a, std::size_t b) {
  std::size_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::size_t>::max() : r;
}

class Run {
 public:
  Run(const Kernels& k, const SelfieSegmenter& g)
      : k_(k), g_(g), values_(g.shapes.size()), spare_(std::move(t_cached_buffers)) {
    t_cached_buffers.clear();
    for (const Buffer& b : spare_) held_ += b.capacity();
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  ~Run() {
    for (Buffer& b : values_) {
      if (b.capacity() > 0) spare_.push_back(std::move(b));
    }
    std::sort(spare_.begin(), spare_.end(), [](const Buffer& a, const Buffer& b) { return a.capacity() > b.capacity(); });
    std::size_t kept = 0;
    for (Buffer& b : spare_) {
      if (kept + b.capacity() > kCachedValues) continue;
      kept += b.capacity();
      t_cached_buffers.push_back(std::move(b));
    }
  }

  Result<std::vector<float>> go(std::span<const float> input, const CancelCheck& cancel) {
    if (input.size() != kInputValues) return run_error("bad input length");
    if (g_.input >= values_.size() || g_.output >= values_.size()) return run_error("model not loaded");
    VQ_TRY(input_copy, take(input.size()));
    std::copy(input.begin(), input.end(), input_copy.begin());
    values_[g_.input] = std::move(input_copy);
    present(g_.input);
    const std::vector<std::size_t> last_use = last_uses();
    for (std::size_t i = 0; i < g_.nodes.size(); ++i) {
      if (cancel && cancel()) return fail(ErrorKind::Cancelled, "Cancelled");
      const Node& node = g_.nodes[i];
      VQ_TRY(result, run_node(node, i < g_.packed.size() ? g_.packed[i].get() : nullptr));
      const std::size_t declared = element_count(g_.shapes[node.output]);
      if (result.size() != declared) return run_error("operator produced an unexpected tensor size");
      store(node.output, std::move(result));
      // A computed tensor no later node reads is dropped now, which keeps the
      // working set small; the graph output is kept.
      for (std::size_t in : node.inputs) {
        if (last_use[in] == i && in != g_.output && has_value_[in]) drop(in);
      }
    }
    if (!has_value_[g_.output]) return run_error("no output");
    return std::vector<float>(values_[g_.output].begin(), values_[g_.output].end());
  }

 private:
  // Index of the last node reading each tensor (SIZE_MAX for none).
  std::vector<std::size_t> last_uses() const {
    std::vector<std::size_t> last(g_.shapes.size(), std::numeric_limits<std::size_t>::max());
    for (std::size_t i = 0; i < g_.nodes.size(); ++i) {
      for (std::size_t in : g_.nodes[i].inputs) last[in] = i;
    }
    return last;
  }
  void present(std::size_t t) { has_value_[t] = true; }
  void store(std::size_t t, Buffer v) {
    if (has_value_[t]) spare_.push_back(std::move(values_[t]));
    values_[t] = std::move(v);
    present(t);
  }
  // A dropped buffer is kept for a later result of the same call: fresh
  // memory from the system costs a page fault per 4 KiB on first touch.
  void drop(std::size_t t) {
    spare_.push_back(std::move(values_[t]));
    values_[t] = {};
    has_value_[t] = false;
  }

  Result<Operand> operand(const Node& node, std::size_t slot) const {
    if (slot >= node.inputs.size()) return run_error("operator has too few operands");
    const std::size_t t = node.inputs[slot];
    if (has_value_[t]) return Operand{values_[t], &g_.shapes[t]};
    if (g_.constants[t]) return Operand{*g_.constants[t], &g_.shapes[t]};
    return run_error("missing tensor");
  }
  // Dimensions 1 to 3 of a 4-D operand, checking that its buffer covers them.
  static Result<Image> image_of(const Operand& x) {
    const auto& s = *x.shape;
    if (s.size() != 4) return run_error("operand is not a four-dimensional tensor");
    if (element_count(std::span(s).subspan(1)) > x.values.size()) return run_error("operand smaller than its shape");
    return Image{s[1], s[2], s[3]};
  }
  // Input, filter and bias of a convolution, with the input's extent.
  struct FilterOperands {
    Operand x, f, b;
    Image xi;
  };
  Result<FilterOperands> filter_operands(const Node& n) const {
    VQ_TRY(x, operand(n, 0));
    VQ_TRY(f, operand(n, 1));
    VQ_TRY(b, operand(n, 2));
    VQ_TRY(xi, image_of(x));
    return FilterOperands{x, f, b, xi};
  }
  // A result buffer of `n` values: the smallest spare one that fits, else a
  // new one within the memory limit.
  Result<Buffer> allocate(const Node& node, std::size_t n) {
    if (n != element_count(g_.shapes[node.output])) return run_error("operator produced an unexpected tensor size");
    return take(n);
  }
  Result<Buffer> take(std::size_t n) {
    auto best = spare_.end();
    for (auto it = spare_.begin(); it != spare_.end(); ++it) {
      if (it->capacity() >= n && (best == spare_.end() || it->capacity() < best->capacity())) best = it;
    }
    if (best != spare_.end()) {
      Buffer b = std::move(*best);
      spare_.erase(best);
      b.resize(n);
      return b;
    }
    if (n > kMaxLiveValues || held_ + n > kMaxLiveValues) return run_error("model needs too much memory");
    held_ += n;
    return Buffer(n);
  }

  // Output extent and padding of one spatial axis (rules shared by the
  // convolutions and pooling); `extent` is the kernel's effective size.
  static Result<Axis> axis(std::size_t in, std::size_t stride, std::size_t extent, std::size_t dilation,
                           std::size_t taps, bool valid) {
    Axis a;
    a.in = in;
    a.stride = stride;
    a.dilation = dilation;
    a.taps = taps;
    if (valid) {
      if (in < extent) return run_error("kernel larger than input");
      a.out = (in - extent) / stride + 1;
    } else {
      a.out = in / stride + (in % stride != 0 ? 1 : 0);
      const std::size_t span = mul_or_max(a.out == 0 ? 0 : a.out - 1, stride);
      const std::size_t need = span > std::numeric_limits<std::size_t>::max() - extent ? span : span + extent;
      a.pad_before = need > in ? (need - in) / 2 : 0;
    }
    return a;
  }

  Result<Buffer> conv2d(const Node& n, const PackedWeights* packed) {
    VQ_TRY(operands, filter_operands(n));
    const auto& [x, f, b, xi] = operands;
    const auto& fs = *f.shape;
    if (fs.size() != 4) return run_error("conv shape mismatch");
    const std::size_t oc = fs[0], kh_taps = fs[1], kw_taps = fs[2], cf = fs[3];
    if (b.values.size() != oc || xi.c != cf) return run_error("conv shape mismatch");
    if (element_count(fs) > f.values.size()) return run_error("operand smaller than its shape");
    auto extent = [](std::size_t taps, std::size_t dilation) -> std::optional<std::size_t> {
      std::size_t e = 0;
      if (taps == 0) return std::nullopt;
      if (__builtin_mul_overflow(taps - 1, dilation, &e) || e == std::numeric_limits<std::size_t>::max()) {
        return std::nullopt;
      }
      return e + 1;
    };
    const auto kh = extent(kh_taps, n.window_h);
    if (n.stride_h == 0 || !kh) return run_error("bad stride/kernel");
    VQ_TRY(rows, axis(xi.h, n.stride_h, *kh, n.window_h, kh_taps, n.flag1));
    const auto kw = extent(kw_taps, n.window_w);
    if (n.stride_w == 0 || !kw) return run_error("bad stride/kernel");
    VQ_TRY(cols, axis(xi.w, n.stride_w, *kw, n.window_w, kw_taps, n.flag1));
    VQ_TRY(out, allocate(n, mul_or_max(mul_or_max(rows.out, cols.out), oc)));
    // Packed weights describe the constant tensor; a graph that overwrote it
    // at run time gets the kernel reading the live values.
    const bool use_packed = packed != nullptr && !has_value_[n.inputs[1]] && !has_value_[n.inputs[2]];
    k_.conv2d({x.values.data(), f.values.data(), b.values.data(), use_packed ? packed : nullptr, rows, cols,
               cf, oc},
              out.data());
    return out;
  }

  Result<Buffer> depthwise(const Node& n) {
    VQ_TRY(operands, filter_operands(n));
    const auto& [x, f, b, xi] = operands;
    const auto& fs = *f.shape;
    if (fs.size() != 4) return run_error("depthwise shape mismatch");
    const std::size_t kh = fs[1], kw = fs[2], cf = fs[3];
    if (b.values.size() != cf || n.window_h != 1 || xi.c != cf) return run_error("depthwise shape mismatch");
    if (element_count(std::span(fs).subspan(1)) > f.values.size()) return run_error("operand smaller than its shape");
    if (n.stride_h == 0 || kh == 0) return run_error("bad stride/kernel");
    VQ_TRY(rows, axis(xi.h, n.stride_h, kh, 1, kh, n.flag1));
    if (n.stride_w == 0 || kw == 0) return run_error("bad stride/kernel");
    VQ_TRY(cols, axis(xi.w, n.stride_w, kw, 1, kw, n.flag1));
    VQ_TRY(out, allocate(n, mul_or_max(mul_or_max(rows.out, cols.out), cf)));
    k_.depthwise({x.values.data(), f.values.data(), b.values.data(), rows, cols, cf}, out.data());
    return out;
  }

  Result<Buffer> average_pool(const Node& n) {
    VQ_TRY(x, operand(n, 0));
    VQ_TRY(xi, image_of(x));
    if (!n.flag1) return run_error("only VALID average pooling is implemented");
    if (n.stride_h == 0 || n.window_h == 0) return run_error("bad stride/kernel");
    VQ_TRY(rows, axis(xi.h, n.stride_h, n.window_h, 1, n.window_h, true));
    if (n.stride_w == 0 || n.window_w == 0) return run_error("bad stride/kernel");
    VQ_TRY(cols, axis(xi.w, n.stride_w, n.window_w, 1, n.window_w, true));
    VQ_TRY(out, allocate(n, mul_or_max(mul_or_max(rows.out, cols.out), xi.c)));
    k_.average_pool({x.values.data(), rows, cols, xi.c}, out.data());
    return out;
  }

  Result<Buffer> binary(const Node& n) {
    VQ_TRY(a, operand(n, 0));
    VQ_TRY(b, operand(n, 1));
    const bool is_add = n.op == OpKind::Add;
    if (a.values.size() == b.values.size() && *a.shape == *b.shape) {
      VQ_TRY(out, allocate(n, a.values.size()));
      (is_add ? k_.add : k_.mul)(a.values.data(), b.values.data(), out.size(), out.data());
      return out;
    }
    const bool a_larger = a.values.size() >= b.values.size();
    const Operand& l = a_larger ? a : b;
    const Operand& s = a_larger ? b : a;
    if (l.shape->empty()) return run_error("bad rank");
    const std::size_t c = l.shape->back();
    const auto& ss = *s.shape;
    if (ss.size() != 4 || ss[1] != 1 || ss[2] != 1 || ss[3] != c || s.values.size() != c || c == 0) {
      return run_error("unsupported broadcast");
    }
    const std::size_t groups = l.values.size() / c;
    VQ_TRY(out, allocate(n, groups * c));
    (is_add ? k_.add_channels : k_.mul_channels)(l.values.data(), s.values.data(), c, groups, out.data());
    return out;
  }

  Result<Buffer> unary(const Node& n) {
    VQ_TRY(x, operand(n, 0));
    VQ_TRY(out, allocate(n, x.values.size()));
    auto* kernel = n.op == OpKind::Relu ? k_.relu : n.op == OpKind::HardSwish ? k_.hard_swish : k_.logistic;
    kernel(x.values.data(), out.size(), out.data());
    return out;
  }

  Result<Buffer> resize(const Node& n) {
    VQ_TRY(x, operand(n, 0));
    if (n.inputs.size() < 2) return run_error("operator has too few operands");
    const IntData& sizes = g_.int_constants[n.inputs[1]];
    if (!sizes) return run_error("resize size must be constant");
    VQ_TRY(xi, image_of(x));
    if (sizes->size() < 2 || (*sizes)[0] <= 0 || (*sizes)[1] <= 0) return run_error("bad resize size");
    const auto new_h = static_cast<std::size_t>((*sizes)[0]);
    const auto new_w = static_cast<std::size_t>((*sizes)[1]);
    if (xi.h == 0 || xi.w == 0) return run_error("operand is empty");
    VQ_TRY(out, allocate(n, mul_or_max(mul_or_max(new_h, new_w), xi.c)));
    k_.resize_bilinear({x.values.data(), xi.h, xi.w, xi.c, new_h, new_w, n.flag2, n.flag1}, out.data());
    return out;
  }

  Result<Buffer> transpose_conv(const Node& n) {
    VQ_TRY(operands, filter_operands(n));
    const auto& [x, f, b, xi] = operands;
    const auto& fs = *f.shape;
    if (b.values.size() != 1 || fs.size() != 4 || fs[2] != n.stride_w || fs[1] != n.stride_h || fs[0] != 1 ||
        xi.c != fs[3]) {
      return run_error("transpose-conv shape mismatch");
    }
    if (element_count(fs) > f.values.size()) return run_error("operand smaller than its shape");
    VQ_TRY(out, allocate(n, mul_or_max(mul_or_max(xi.h, n.stride_h), mul_or_max(xi.w, n.stride_w))));
    k_.transpose_conv({x.values.data(), f.values.data(), b.values[0], xi.h, xi.w, xi.c, fs[1], fs[2]}, out.data());
    return out;
  }

  Result<Buffer> run_node(const Node& n, const PackedWeights* packed) {
    switch (n.op) {
      case OpKind::Conv2d: return conv2d(n, packed);
      case OpKind::DepthwiseConv2d: return depthwise(n);
      case OpKind::AveragePool2d: return average_pool(n);
      case OpKind::Add:
      case OpKind::Mul: return binary(n);
      case OpKind::Relu:
      case OpKind::HardSwish:
      case OpKind::Logistic: return unary(n);
      case OpKind::ResizeBilinear: return resize(n);
      case OpKind::TransposeConv: return transpose_conv(n);
    }
    return run_error("unknown operator");
  }

  const Kernels& k_;
  const SelfieSegmenter& g_;
  std::vector<Buffer> values_;                  // the value table
  std::vector<bool> has_value_ = std::vector<bool>(values_.size(), false);
  std::vector<Buffer> spare_;                   // buffers of dropped values, for reuse
  std::size_t held_ = 0;                        // values in all buffers of this call
};

}  // namespace

Result<std::vector<float>> infer_with(const Kernels& kernels, const SelfieSegmenter& g, std::span<const float> input,
                                      const CancelCheck& cancel) {
  try {
    return Run(kernels, g).go(input, cancel);
  } catch (const std::bad_alloc&) {
    return run_error("out of memory while running the model");
  }
}

}  // namespace vanteq_core::ai_mediapipe::ops

namespace vanteq_core::ai_mediapipe {

Result<std::vector<float>> SelfieSegmenter::infer(std::span<const float> input, const CancelCheck& cancel) const {
  return ops::infer_with(ops::active_kernels(), *this, input, cancel);
}

}  // namespace vanteq_core::ai_mediapipe
