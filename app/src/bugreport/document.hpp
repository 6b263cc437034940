// bugreport/document.hpp: the bug report document. Built from the dialog's
// input with every text scrubbed, written as pretty JSON with its keys in
// byte order:
//   {"app": {"arch", "build": "release", "os", "version"}, "createdAt",
//    "description", "diagnostics": {"included", "logTail": [...]},
//    "kind": "qd-vanteq-bug-report", "language": "th" | "en", "schema": 1, "steps"}
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "bugreport/report_input.hpp"

namespace qd_vanteq_lib::bugreport {

inline constexpr std::size_t kTextChars = 4000;  // description and steps are cut to this many characters

// What goes into a document besides the input.
struct DocumentFacts {
  std::uint64_t created_at = 0;       // Unix seconds when it was built
  std::string user_name;              // scrubbed from every text
  std::vector<std::string> log_tail;  // already scrubbed; used only when diagnostics are included
};

// The user name to scrub: USERNAME when set and valid UTF-8, else USER the
// same way, else empty.
[[nodiscard]] std::string report_user_name();

// The document's text, or "bug_empty" when the description is blank.
[[nodiscard]] std::expected<std::string, std::string> build_document(const ReportInput& input,
                                                                     const DocumentFacts& facts);

// build_document with the current time, the user name of the environment and
// (when asked) the tail of `log_dir`/vanteq.log.
[[nodiscard]] std::expected<std::string, std::string> bug_report_preview(const ReportInput& input,
                                                                         const std::string& log_dir);

}  // namespace qd_vanteq_lib::bugreport
