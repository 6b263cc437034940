/*
 * Builds the error texts that the JSON readers return. A reader passes the offending value or name
 * together with what it expected; found turns a value into a short description, using debug_quoted
 * for strings, and the small formatters put the sentence together. The functions share no state
 * and only return strings.
 */
#include "json/found.hpp"

#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "json/parse.hpp"

namespace qd_vanteq_lib::json {

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative,
        // count as below 0x20 and be escaped. With it, such bytes pass through unchanged.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string found(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    // Unsigned and signed integers are fetched separately, so 18446744073709551615 is not shown as
    // -1.
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_float: {
      // The library's float form is the shortest text that reads back, with
      // ".0" on whole numbers ("1200.0"). Parsed text never holds a
      // non-finite number, but a value built in code may.
      const double d = value.get<double>();
      // Non-finite numbers must be caught before dump, which would print them as null.
      if (std::isnan(d)) return "floating point `NaN`";
      if (std::isinf(d)) return d > 0 ? "floating point `inf`" : "floating point `-inf`";
      return fmt::format("floating point `{}`", value.dump());
    }
    case Json::value_t::string: return "string " + debug_quoted(value.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary:
      // An integer too wide for 64 bits is carried as a binary value; its digits are shown so that
      // the text still speaks of an integer.
      if (const auto digits = wide_integer_text(value)) return fmt::format("integer `{}`", *digits);
      return "byte array";
    case Json::value_t::discarded: break;
  }
  return "unit";
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found(value), expected);
}

std::string invalid_value(std::string_view shown, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", shown, expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::string duplicate_field(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  std::string list;
  // Returns early because this text has no list of expected names, and names[0] must not be read
  // from an empty span.
  if (names.empty()) {
    return fmt::format("unknown variant `{}`, there are no variants", name);
  } else if (names.size() == 1) {
    list = fmt::format("`{}`", names[0]);
  } else if (names.size() == 2) {
    list = fmt::format("`{}` or `{}`", names[0], names[1]);
  } else {
    list = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) list += ", ";
      list += fmt::format("`{}`", names[i]);
    }
  }
  return fmt::format("unknown variant `{}`, expected {}", name, list);
}

}  // namespace qd_vanteq_lib::json
