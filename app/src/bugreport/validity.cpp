// bugreport/validity.cpp: the report test.
#include "bugreport/validity.hpp"

#include "json/parse.hpp"

namespace qd_vanteq_lib::bugreport {

std::optional<json::Json> is_our_report(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  // The string test must come before the comparison: get_ref throws on another type, so a "kind"
  // of 7 would raise an exception instead of giving nothing.
  const auto kind = parsed->find("kind");
  if (kind == parsed->end() || !kind->is_string() || kind->get_ref<const std::string&>() != kReportKind) {
    return std::nullopt;
  }
  const auto schema = parsed->find("schema");
  if (schema == parsed->end() || !schema->is_number_unsigned() || schema->get<std::uint64_t>() != kReportSchema) {
    return std::nullopt;
  }
  // Moving the document out spares a deep copy of the whole report.
  return std::move(*parsed);
}

}  // namespace qd_vanteq_lib::bugreport
