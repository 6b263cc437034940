// bugreport/scrub.hpp: scrubbing of what goes into a bug report. Free text
// is cut into tokens at white space and punctuation; a token that looks like
// a web address, a path, an e-mail address, a long identifier, a secret or a
// picture file name becomes a placeholder, the punctuation around it stays.
// Then the user's login name is replaced wherever it still occurs, in any
// letter case. Other text, Thai included, is left as typed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qd_vanteq_lib::bugreport {

// Every token of `text` through redact_token, then `user_name` (trimmed,
// when longer than 2 bytes) replaced by "<user>" regardless of letter case.
// Invalid UTF-8 is read as U+FFFD.
[[nodiscard]] std::string scrub_text(std::string_view text, std::string_view user_name);

// One token: "key=value" keeps its key and scrubs the value; otherwise the
// token without its trailing "!.:?" run is tested as a web address ("<url>"),
// a path ("<path>"), an e-mail address ("<email>"), 32+ hex digits ("<id>"),
// 40+ bytes of Base64-like text ("<secret>") or a picture/model file name
// ("<file>"), the trailing run following the placeholder.
[[nodiscard]] std::string redact_token(std::string_view token);

// True when `text` holds a byte other than an ASCII letter or digit or one of
// "+-./=_".
[[nodiscard]] bool has_non_token_char(std::string_view text);

// Each line through scrub_text, then cut to its first 400 characters.
[[nodiscard]] std::vector<std::string> scrub_log_lines(const std::vector<std::string>& lines,
                                                       std::string_view user_name);

}  // namespace qd_vanteq_lib::bugreport
