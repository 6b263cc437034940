// masks/ops_document.hpp: the ops file of a mask session, written as one
// compact JSON object {"ops":[…],"cursor":n}. Strokes are
// {"op":"stroke","mode":…,"size":…,"softness":…,"pts":[…]}, resets
// {"op":"reset"}; numbers are shortest round-trip doubles that keep a decimal
// point (20.0), and a number that is not finite is written as null.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>

#include "masks/brush.hpp"

namespace qd_vanteq_lib::masks {

// One operation as the ops file stores it (keys in order).
[[nodiscard]] nlohmann::ordered_json op_to_json(const vanteq_core::refine::OpDto& op);

// The whole ops file: every operation, then the cursor.
[[nodiscard]] std::string ops_document_text(std::span<const vanteq_core::refine::OpDto> ops, std::uint64_t cursor);

}  // namespace qd_vanteq_lib::masks
