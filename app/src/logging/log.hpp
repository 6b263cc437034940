// log.hpp: the program's one log writer. One line per call in "vanteq.log" of
// the log folder: Unix seconds, the level padded to five columns, the message
// with every line feed shown as " | ". A file over 2 MiB is renamed to
// "vanteq.log.1" before the next line. Writing never fails towards the caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qd_vanteq_lib::logging {

enum class Level : std::uint8_t { Info, Warn, Error, Panic };

// "INFO", "WARN", "ERROR", "PANIC".
[[nodiscard]] std::string_view level_name(Level level);

// Size above which the file is rotated before a write (a file of exactly this
// size is kept).
inline constexpr std::uint64_t kRotateAboveBytes = 2'097'152;

// `message` with every line feed shown as " | ", so it fits on one line.
[[nodiscard]] std::string one_line(std::string_view message);

// One whole line, line feed included: "{secs} {level:<5} {msg}\n".
[[nodiscard]] std::string format_line(std::uint64_t unix_secs, Level level, std::string_view message);

// Appends one line to `log_dir`/vanteq.log. Safe from any thread: rotation and
// write happen under one process-wide lock, and the line goes out in one
// write() on an O_APPEND descriptor, so other processes cannot split it
// either. A missing or unwritable folder drops the line silently.
void log(const std::string& log_dir, Level level, std::string_view message);

// The folder used by the two-argument form; set once by start-up. Until then
// (and in tests that do not set it) the short form writes nothing.
void set_default_dir(std::string log_dir);
[[nodiscard]] std::string default_dir();
void log(Level level, std::string_view message);

}  // namespace qd_vanteq_lib::logging
