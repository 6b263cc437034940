// error_kind_json.hpp: the names of ErrorKind: the JSON name of an item's
// "errorKind" ("io" … "internal", or null) and the report's form (Io …).
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "base/error.hpp"
#include "json/enum_names.hpp"
#include "json/value.hpp"

namespace qd_vanteq_lib::json {

template <>
struct EnumNames<vanteq_core::error::ErrorKind> {
  static constexpr std::array<std::string_view, 7> names{"io",       "unsupported",    "corrupt", "tooLarge",
                                                         "invalidOptions", "cancelled", "internal"};
};

// "io", "unsupported", "corrupt", "tooLarge", "invalidOptions", "cancelled", "internal".
[[nodiscard]] inline std::string_view error_kind_name(vanteq_core::error::ErrorKind kind) { return enum_name(kind); }

// The kind's name as a JSON string, or null for none.
[[nodiscard]] inline OrderedJson error_kind_value(std::optional<vanteq_core::error::ErrorKind> kind) {
  return kind ? OrderedJson(std::string(error_kind_name(*kind))) : OrderedJson(nullptr);
}

// The upper-camel-case form of the export report: Io, Unsupported, Corrupt,
// TooLarge, InvalidOptions, Cancelled, Internal.
[[nodiscard]] inline std::string_view error_kind_report_name(vanteq_core::error::ErrorKind kind) {
  constexpr std::array<std::string_view, 7> names{"Io",       "Unsupported", "Corrupt", "TooLarge",
                                                  "InvalidOptions", "Cancelled", "Internal"};
  const auto index = static_cast<std::size_t>(kind);
  return index < names.size() ? names[index] : std::string_view{};
}

}  // namespace qd_vanteq_lib::json
