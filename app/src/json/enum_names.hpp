// enum_names.hpp: enumerations by name. Each enumeration used in a JSON form
// specialises EnumNames with its names in declaration order (value 0 first);
// the specialisations sit beside the records that use them.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "json/found.hpp"
#include "json/value.hpp"

namespace qd_vanteq_lib::json {

// static constexpr std::array<std::string_view, N> names;
template <class E>
struct EnumNames;

// The name of `value`; empty for a value outside the table.
template <class E>
[[nodiscard]] std::string_view enum_name(E value) {
  const auto index = static_cast<std::size_t>(value);
  const auto& names = EnumNames<E>::names;
  return index < names.size() ? names[index] : std::string_view{};
}

// Reads an enumeration: a string that equals a name exactly, or an object
// with exactly one member whose key is a name and whose value is null.
// Texts: "unknown variant `{}`, expected {}" (the names), "invalid type: {},
// expected unit variant" (a member value other than null), "invalid value:
// map, expected map with a single key" (no or several members), "invalid
// type: {}, expected string or map" (any other value).
template <class E>
[[nodiscard]] Read<E> read_enum(const Json& value) {
  const auto& names = EnumNames<E>::names;
  const auto by_name = [&](const std::string& name) -> Read<E> {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return static_cast<E>(i);
    }
    return std::unexpected(unknown_variant(name, std::span<const std::string_view>(names)));
  };
  if (value.is_string()) return by_name(value.get_ref<const std::string&>());
  if (value.is_object()) {
    if (value.size() != 1) return std::unexpected(invalid_value("map", "map with a single key"));
    const auto member = value.begin();
    auto named = by_name(member.key());
    if (!named) return named;
    if (!member.value().is_null()) return std::unexpected(invalid_type(member.value(), "unit variant"));
    return named;
  }
  return std::unexpected(invalid_type(value, "string or map"));
}

}  // namespace qd_vanteq_lib::json
