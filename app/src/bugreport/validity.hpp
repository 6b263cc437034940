// bugreport/validity.hpp: whether a text is one of this application's bug
// reports. Only "kind" and "schema" are looked at, so a report the user
// changed after the preview still passes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "json/value.hpp"

namespace qd_vanteq_lib::bugreport {

inline constexpr std::string_view kReportKind = "qd-vanteq-bug-report";
inline constexpr std::uint64_t kReportSchema = 1;

// The parsed document when `text` is a JSON object whose "kind" is
// "qd-vanteq-bug-report" and whose "schema" is 1 written as an integer (1.0
// does not count); nothing otherwise.
[[nodiscard]] std::optional<json::Json> is_our_report(std::string_view text);

}  // namespace qd_vanteq_lib::bugreport
