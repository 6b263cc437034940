// scalars.hpp: readers of the plain value kinds (bool, unsigned integers,
// f32, f64, text, RGB, a pair of f32, lists) with their exact error texts.
// Command arguments use them directly; record.hpp builds records from them.
// They check the JSON type and the range of the in-memory type only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "json/value.hpp"

namespace qd_vanteq_lib::json {

// true or false; else "invalid type: {}, expected a boolean".
[[nodiscard]] Read<bool> read_bool(const Json& value);

// A JSON integer within the type: a negative or too large one (also one
// beyond 64 bits, named as written) fails with "invalid value: integer `{}`,
// expected u8" (u32, u64, usize), a number with a fraction or an exponent
// with "invalid type: floating point `{}`, expected u8".
[[nodiscard]] Read<std::uint8_t> read_u8(const Json& value);
[[nodiscard]] Read<std::uint32_t> read_u32(const Json& value);
[[nodiscard]] Read<std::uint64_t> read_u64(const Json& value);
[[nodiscard]] Read<std::size_t> read_usize(const Json& value);

// Any number as the nearest float; beyond the single-precision range it
// becomes an infinity of its sign. Else "invalid type: {}, expected f32".
[[nodiscard]] Read<float> read_f32(const Json& value);
// Any number as the nearest double. Else "invalid type: {}, expected f64".
[[nodiscard]] Read<double> read_f64(const Json& value);

// A string, copied; else "invalid type: {}, expected a string".
[[nodiscard]] Read<std::string> read_text(const Json& value);

// Exactly three u8 [r, g, b]: "an array of length 3" for a non-array or too
// few elements, "fewer elements in array" for too many.
[[nodiscard]] Read<std::array<std::uint8_t, 3>> read_rgb(const Json& value);
// Exactly two numbers [x, y] read as f32, with the texts of read_rgb and
// "an array of length 2".
[[nodiscard]] Read<std::array<float, 2>> read_f32_pair(const Json& value);

// An array of numbers as f64 ("invalid type: {}, expected a sequence"
// otherwise; an element that is no number fails as f64 does).
[[nodiscard]] Read<std::vector<double>> read_f64_list(const Json& value);
// An array of strings ("a sequence", then "a string" per element).
[[nodiscard]] Read<std::vector<std::string>> read_text_list(const Json& value);

// The nearest float to `value` without undefined behaviour: beyond the range
// of float it is an infinity of the same sign (round to nearest, as the
// hardware conversion does); NaN stays NaN.
[[nodiscard]] float narrow_to_f32(double value);

}  // namespace qd_vanteq_lib::json
