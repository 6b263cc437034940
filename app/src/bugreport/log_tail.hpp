// bugreport/log_tail.hpp: the end of the application's log for a bug report:
// the newest lines of "vanteq.log", scrubbed, within a byte budget.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qd_vanteq_lib::bugreport {

inline constexpr std::size_t kTailLines = 200;      // newest lines looked at
inline constexpr std::size_t kTailBytes = 24'576;  // UTF-8 bytes of the kept lines, one more per line end

// The lines of `text` split at line feeds, a carriage return before one
// removed; a final line feed makes no empty last line.
[[nodiscard]] std::vector<std::string> split_log_lines(std::string_view text);

// The last 200 lines of `log_dir`/vanteq.log (invalid UTF-8 as U+FFFD), each
// scrubbed and cut to 400 characters, the oldest dropped until the rest fit
// in 24,576 bytes; oldest first. A missing or unreadable file gives none.
// The rotated "vanteq.log.1" is not read.
[[nodiscard]] std::vector<std::string> log_tail(const std::string& log_dir, std::string_view user_name);

}  // namespace qd_vanteq_lib::bugreport
