// parse.hpp: JSON text into a value without exceptions. parse() keeps the
// last value of a key given twice in one object (the value holds each key
// once); parse_rejecting_repeats() is for stored files whose format forbids
// a repeated key (the job history).
#pragma once

#include <string_view>

#include "json/value.hpp"

namespace qd_vanteq_lib::json {

// The value of `text`, or the parser's message. Text after the value other
// than white space is an error.
[[nodiscard]] Read<Json> parse(std::string_view text);

// As parse(), but a key that occurs twice in one object fails with
// "duplicate field `{}`" (the first such key in text order).
[[nodiscard]] Read<Json> parse_rejecting_repeats(std::string_view text);

}  // namespace qd_vanteq_lib::json
