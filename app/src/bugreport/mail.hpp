// bugreport/mail.hpp: handing a report to the user's mail program as a
// mailto: link to the support address, with the report's description and
// steps in the body and a request to attach the saved file.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace qd_vanteq_lib::bugreport {

inline constexpr std::size_t kMailBodyChars = 1200;  // the body is cut to this many characters
inline constexpr std::string_view kMailSubject = "QD Vanteq bug report";

// Every UTF-8 byte except ASCII letters, digits and "-._~" as "%XX" (upper-case hex).
[[nodiscard]] std::string percent_encode(std::string_view text);

// "{description}\n\nSteps:\n{steps}\n\nQD Vanteq {version} / {os} {arch}\n
// Please attach the saved report file {file name}", cut to 1200 characters.
[[nodiscard]] std::string mail_body(std::string_view description, std::string_view steps,
                                    std::string_view saved_file_name);

// "mailto:{address}?subject={encoded subject}&body={encoded body}".
[[nodiscard]] std::string mail_link(std::string_view support_address, std::string_view body);

// The file name of `saved_file` (its last component when that is a name, not
// a root or ".."), invalid UTF-8 as U+FFFD; empty otherwise.
[[nodiscard]] std::string saved_file_name(const std::optional<std::string>& saved_file);

// Starts `program` with `argument` as its only argument (no shell), not
// waiting for it; the child is reaped without our help. The system's text
// when it cannot be started.
[[nodiscard]] std::expected<void, std::string> start_detached(const std::string& program, const std::string& argument);

// The command's body: "bug_invalid" unless `report` is one of our reports;
// builds the link from its description and steps and starts the mail
// program of the settings with it; "bug_mail_failed" when that cannot start.
[[nodiscard]] std::expected<void, std::string> bug_report_open_mail(std::string_view report,
                                                                    const std::optional<std::string>& saved_file);

}  // namespace qd_vanteq_lib::bugreport
