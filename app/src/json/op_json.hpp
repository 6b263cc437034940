// op_json.hpp: the JSON form of OpDto, one brush operation of the mask
// editor, tagged by "op": {"op":"stroke","mode":…,"size":…,"softness":…,
// "pts":[…]} or {"op":"reset"}, and the array forms ["stroke", mode, size,
// softness, pts] and ["reset"]. Read from the "ops" argument of
// "refine_commit" and from a session's operations file; written into it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "masks/brush.hpp"

namespace qd_vanteq_lib::json {

template <>
struct Codec<vanteq_core::refine::OpDto> {
  // A stroke needs all four fields ("missing field `mode`", `size`,
  // `softness`, `pts` in that order; array form: "invalid length {},
  // expected struct variant OpDto::Stroke with 4 elements" or "… expected 4
  // elements in sequence"); a reset ignores everything but its tag. Mode is
  // any string here; the replay checks it.
  static Read<vanteq_core::refine::OpDto> read(const Json& value);
  // Tag first, then the fields in the order above; numbers in their shortest
  // form (20 as 20.0), a non-finite number as null.
  static OrderedJson write(const vanteq_core::refine::OpDto& op);
};

// A JSON array of operations, read one by one; "invalid type: {}, expected
// a sequence" for anything else, or the first failing operation's text.
[[nodiscard]] Read<std::vector<vanteq_core::refine::OpDto>> read_ops(const Json& value);

// One operation as compact JSON text.
[[nodiscard]] std::string serialize_op(const vanteq_core::refine::OpDto& op);

// The operations document of a mask session: {"ops":[…],"cursor":n}.
[[nodiscard]] OrderedJson ops_document(std::span<const vanteq_core::refine::OpDto> ops, std::size_t cursor);

}  // namespace qd_vanteq_lib::json
