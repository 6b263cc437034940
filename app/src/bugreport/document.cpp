// bugreport/document.cpp: building and writing the document.
#include "bugreport/document.hpp"

#include <chrono>
#include <cstdlib>

#include "base/text.hpp"
#include "bugreport/chars.hpp"
#include "bugreport/log_tail.hpp"
#include "bugreport/scrub.hpp"
#include "bugreport/validity.hpp"
#include "json/value.hpp"
#include "state/build_info.hpp"

namespace qd_vanteq_lib::bugreport {

namespace {

namespace text = vanteq_core::text;

// Seconds since the Unix epoch by the system clock, fractions dropped. A clock set before 1970
// gives a negative count, which becomes 0 here instead of wrapping to a huge unsigned value.
std::uint64_t unix_seconds_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
}

// The cut comes last so that the scrubber sees each token whole: cut first, a long address across
// the limit could lose the part it is recognised by and stay in the report.
std::string scrubbed_field(std::string_view typed, std::string_view user_name) {
  const std::string trimmed(text::trim_white_space(text::lossy_utf8(typed)));
  const std::string scrubbed = scrub_text(trimmed, user_name);
  return std::string(first_chars(scrubbed, kTextChars));
}

}  // namespace

std::string report_user_name() {
  for (const char* variable : {"USERNAME", "USER"}) {
    const char* value = std::getenv(variable);
    if (value && text::is_valid_utf8(value)) return value;
  }
  return {};
}

std::expected<std::string, std::string> build_document(const ReportInput& input, const DocumentFacts& facts) {
  // Tested on the repaired and trimmed text, so a description of only spaces or line breaks is
  // refused before anything is built. Blank steps are accepted.
  if (text::trim_white_space(text::lossy_utf8(input.description)).empty()) return std::unexpected("bug_empty");
  // json::Json keeps object keys in byte order, which is the document's order.
  json::Json document = json::Json::object();
  document["schema"] = kReportSchema;
  document["kind"] = kReportKind;
  document["createdAt"] = facts.created_at;
  document["app"] = {{"arch", state::kArchName},
                     {"build", "release"},
                     {"os", state::kOsName},
                     {"version", state::kAppVersion}};
  // Any code but exactly "th", an empty one included, is written as "en".
  document["language"] = input.lang == "th" ? "th" : "en";
  document["description"] = scrubbed_field(input.description, facts.user_name);
  document["steps"] = scrubbed_field(input.steps, facts.user_name);
  // Without diagnostics this stays an empty array, so "logTail" is present either way, and lines
  // in the facts are ignored.
  json::Json tail = json::Json::array();
  if (input.include_diagnostics) {
    for (const std::string& line : facts.log_tail) tail.push_back(line);
  }
  document["diagnostics"] = {{"included", input.include_diagnostics}, {"logTail", std::move(tail)}};
  // Indents by two spaces and leaves non-ASCII text as UTF-8. The replace handler writes U+FFFD
  // for invalid bytes, where the default one would throw.
  return document.dump(2, ' ', false, json::Json::error_handler_t::replace);
}

std::expected<std::string, std::string> bug_report_preview(const ReportInput& input, const std::string& log_dir) {
  DocumentFacts facts;
  facts.created_at = unix_seconds_now();
  facts.user_name = report_user_name();
  // The log is read only for a report that will be built and wants it.
  if (input.include_diagnostics && !text::trim_white_space(text::lossy_utf8(input.description)).empty()) {
    // The user name must be set before this call: the lines are scrubbed with it here, and
    // build_document copies them as they are.
    facts.log_tail = log_tail(log_dir, facts.user_name);
  }
  return build_document(input, facts);
}

}  // namespace qd_vanteq_lib::bugreport
