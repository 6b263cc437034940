/*
 * Converts brush operations between JSON and a variant of stroke and reset. Reading takes the tag
 * first and then, for a stroke, its fields; read_ops repeats this over an array, while
 * ops_document and serialize_op go the other way through the same write method.
 */
#include "json/op_json.hpp"

#include <string_view>
#include <variant>

#include "json/output.hpp"
#include "json/tagged.hpp"

namespace qd_vanteq_lib::json {

namespace {

using vanteq_core::refine::OpDto;
using vanteq_core::refine::ResetOp;
using vanteq_core::refine::StrokeOp;

// Position 1 must stay "reset", since read compares the index with it.
constexpr std::array<std::string_view, 2> kOpKinds{"stroke", "reset"};

// This order is also the element order of the array form and the order in which write adds the
// keys.
constexpr std::array kStrokeFields{
    field<Text, &StrokeOp::mode>("mode", kRequired),
    field<F64, &StrokeOp::size>("size", kRequired),
    field<F64, &StrokeOp::softness>("softness", kRequired),
    field<F64List, &StrokeOp::pts>("pts", kRequired),
};

}  // namespace

Read<OpDto> Codec<OpDto>::read(const Json& value) {
  auto tagged = read_tag(value, "op", "OpDto", kOpKinds);
  if (!tagged) return std::unexpected(std::move(tagged).error());
  // The first in_place builds the success value directly, the second picks the ResetOp alternative
  // inside it.
  if (tagged->variant == 1) return Read<OpDto>(std::in_place, std::in_place_type<ResetOp>);
  auto stroke = read_variant_fields(*tagged, "OpDto::Stroke", kStrokeFields);
  if (!stroke) return std::unexpected(std::move(stroke).error());
  return OpDto{std::move(*stroke)};
}

OrderedJson Codec<OpDto>::write(const OpDto& op) {
  OrderedJson out = OrderedJson::object();
  if (std::holds_alternative<ResetOp>(op)) {
    out["op"] = "reset";
    return out;
  }
  out["op"] = "stroke";
  // Whatever is not a reset is taken as a stroke; std::get would throw for a further alternative.
  for (const auto& f : kStrokeFields) out[std::string(f.key)] = f.write(std::get<StrokeOp>(op));
  return out;
}

Read<std::vector<OpDto>> read_ops(const Json& value) {
  if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
  std::vector<OpDto> ops;
  ops.reserve(value.size());
  for (const Json& element : value) {
    auto op = Codec<OpDto>::read(element);
    // One bad operation discards those already read, so callers get the full list or an error.
    if (!op) return std::unexpected(std::move(op).error());
    ops.push_back(std::move(*op));
  }
  return ops;
}

std::string serialize_op(const OpDto& op) { return compact(Codec<OpDto>::write(op)); }

OrderedJson ops_document(std::span<const OpDto> ops, std::size_t cursor) {
  OrderedJson list = OrderedJson::array();
  for (const OpDto& op : ops) list.push_back(Codec<OpDto>::write(op));
  OrderedJson out = OrderedJson::object();
  out["ops"] = std::move(list);
  out["cursor"] = cursor;
  return out;
}

}  // namespace qd_vanteq_lib::json
