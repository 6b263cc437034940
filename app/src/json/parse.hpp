// parse.hpp: JSON text into a value without exceptions. A key given twice in
// one object keeps its last value (the value holds each key once).
//
// An integer written without fraction or exponent stays an integer even when
// it does not fit in 64 bits: the library would make it a floating number, so
// parse() keeps such a number as its text, in a binary value of subtype
// kWideIntegerSubtype, and the readers name it "integer `{text}`".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "json/value.hpp"

namespace qd_vanteq_lib::json {

// The value of `text`, or the parser's message. Text after the value other
// than white space is an error.
[[nodiscard]] Read<Json> parse(std::string_view text);

inline constexpr std::uint8_t kWideIntegerSubtype = 'i';

// The value of a number the library's parser gives as a float, `token` as
// written: a token without fraction or exponent is an integer beyond 64 bits
// and is kept as its text ("18446744073709551616"); any other is `value`.
[[nodiscard]] Json float_token_value(double value, std::string_view token);
// The written text of such an integer, or none for any other value.
[[nodiscard]] std::optional<std::string_view> wide_integer_text(const Json& value);

}  // namespace qd_vanteq_lib::json
