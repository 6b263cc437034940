// found.hpp: the error texts of the readers and the way they show the value
// they found ("integer `-5`", "string \"a\"", "map"). The readers themselves
// live in scalars.hpp and record.hpp.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace qd_vanteq_lib::json {

// How `value` is named in "invalid type" and "invalid value" texts: null,
// boolean `true`, integer `-5`, floating point `1.5`, string "a" (quotes,
// backslashes and control characters escaped), sequence, map.
[[nodiscard]] std::string found(const Json& value);

// `text` in double quotes as a debugging print shows a string: quotes and
// backslashes escaped, \n \r \t \0, other control characters as \u{1b}.
[[nodiscard]] std::string debug_quoted(std::string_view text);

// "invalid type: {found}, expected {expected}"
[[nodiscard]] std::string invalid_type(const Json& value, std::string_view expected);
// "invalid value: {shown}, expected {expected}", `shown` already formatted.
[[nodiscard]] std::string invalid_value(std::string_view shown, std::string_view expected);
// "invalid length {length}, expected {expected}"
[[nodiscard]] std::string invalid_length(std::size_t length, std::string_view expected);
// "missing field `{key}`"
[[nodiscard]] std::string missing_field(std::string_view key);
// "duplicate field `{key}`"
[[nodiscard]] std::string duplicate_field(std::string_view key);
// "unknown variant `{name}`, expected {names}" with the names listed in
// backticks: "`a` or `b`" for two, "one of `a`, `b`, `c`" for more.
[[nodiscard]] std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);

}  // namespace qd_vanteq_lib::json
