// bugreport/report_input.hpp: what the bug-report dialog sends to the
// preview: the user's description and steps, whether to attach the end of
// the log, and the page's language.
#pragma once

#include <string>

#include "json/value.hpp"

namespace qd_vanteq_lib::bugreport {

struct ReportInput {
  std::string description;          // what went wrong, in the user's words (required)
  std::string steps;                // how to get there; empty when not given
  bool include_diagnostics = false;  // attach the scrubbed end of the log
  std::string lang;                 // the page's language code, "th" or "en"
};

// Reads "description", "steps", "includeDiagnostics" and "lang" from an
// object (other keys skipped) or an array of one to four values in that
// order; the texts are the JSON readers' ("missing field `description`",
// "invalid type: ..., expected struct ReportInput").
[[nodiscard]] json::Read<ReportInput> read_report_input(const json::Json& value);

}  // namespace qd_vanteq_lib::bugreport
