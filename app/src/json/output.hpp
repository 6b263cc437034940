// output.hpp: JSON text for replies and files. Values are built as
// OrderedJson (keys in the order they are added); floats go in through
// f32_value/f64_value so they print in their shortest round-trip form, and
// text from file names goes in through text_value so it is valid UTF-8.
// Writing therefore never throws.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace qd_vanteq_lib::json {

// The float as a JSON number that prints in the float's shortest form
// (0.8f prints "0.8", 20.0f prints "20.0"); null when not finite.
[[nodiscard]] OrderedJson f32_value(float value);
// The double as a JSON number (shortest form, "20.0" for whole numbers);
// null when not finite.
[[nodiscard]] OrderedJson f64_value(double value);
// Text as a JSON string; bytes that are not valid UTF-8 become U+FFFD.
[[nodiscard]] OrderedJson text_value(std::string_view text);
// text_value of the text, or null when there is none.
[[nodiscard]] OrderedJson optional_text_value(const std::optional<std::string>& text);
// A path's bytes as text (invalid UTF-8 becomes U+FFFD).
[[nodiscard]] std::string path_text(const std::filesystem::path& path);

// One line, no blanks: {"a":1,"b":[1,2]}.
[[nodiscard]] std::string compact(const OrderedJson& value);
[[nodiscard]] std::string compact(const Json& value);
// Two blanks of indent per level, ": " after each key, no final line break.
[[nodiscard]] std::string pretty(const OrderedJson& value);
[[nodiscard]] std::string pretty(const Json& value);

}  // namespace qd_vanteq_lib::json
