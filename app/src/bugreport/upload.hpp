// bugreport/upload.hpp: sending a report to the report server: one HTTPS
// POST of the report text as JSON to "{server}/report", answered by a JSON
// object that confirms receipt ({"received": true, "id": "..."}).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace qd_vanteq_lib::bugreport {

inline constexpr std::uint64_t kMaxReplyBytes = 16'384;  // a longer reply counts as not received
inline constexpr std::size_t kMaxIdChars = 40;           // the server's reference is cut to this many characters

// How the upload talks to the server.
struct UploadOptions {
  std::string ca_file;                                          // PEM roots trusted for the server
  std::chrono::milliseconds timeout{std::chrono::seconds(20)};  // the whole exchange, reply included
};

// Posts `report` unchanged to `url` (https only, certificates and host name
// checked, no redirect followed). The server's id (its first 40
// characters; empty when "id" is missing or not a text) when the status is
// 200-299 and the reply, at most 16,384 bytes, is a JSON object whose
// "received" is true; "bug_send_failed" in every other case.
[[nodiscard]] std::expected<std::string, std::string> bug_report_submit_blocking(std::string_view url,
                                                                                 std::string_view report,
                                                                                 const UploadOptions& options);

}  // namespace qd_vanteq_lib::bugreport
