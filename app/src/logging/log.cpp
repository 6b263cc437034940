// log.cpp: rotation and the one-write append.
#include "logging/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>

#include <fmt/format.h>

namespace qd_vanteq_lib::logging {

namespace {

// Builds one text line per message and appends it to the log file, rotating an oversized file
// first. The short form of log fetches the shared default folder and passes it to the long form,
// which does the file work. Two separate locks guard the folder and the file.
std::mutex& write_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::mutex& dir_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Callers hold dir_mutex() while they use the returned reference.
std::string& default_dir_slot() {
  static std::string dir;
  return dir;
}

std::uint64_t unix_now() {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
  // A clock set before 1970 gives a negative count, which the cast would turn into a huge number.
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
    case Level::Panic: return "PANIC";
  }
  return "INFO";
}

std::string one_line(std::string_view message) {
  std::string line;
  // A lower bound only, since each line feed adds two bytes: "a\nb" is 3 bytes and becomes "a |
  // b", 5 bytes.
  line.reserve(message.size());
  for (char c : message) {
    if (c == '\n') {
      line += " | ";
    } else {
      line += c;
    }
  }
  return line;
}

std::string format_line(std::uint64_t unix_secs, Level level, std::string_view message) {
  return fmt::format("{} {:<5} {}\n", unix_secs, level_name(level), one_line(message));
}

void log(const std::string& log_dir, Level level, std::string_view message) {
  if (log_dir.empty()) return;
  const std::string path = log_dir + "/vanteq.log";
  // Taken before the size check: otherwise two threads could both see a big file, and the second
  // rename would replace the rotated log with the new, nearly empty one.
  std::lock_guard lock(write_mutex());
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > kRotateAboveBytes) {
    (void)std::rename(path.c_str(), (path + ".1").c_str());  // a failed rename keeps the big file
  }
  // Opened after the rename, so O_CREAT starts a new file when the old one was moved away.
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  const std::string line = format_line(unix_now(), level, message);
  // One write() keeps the line whole against other processes appending too.
  ssize_t written;
  do {
    written = ::write(fd, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  ::close(fd);
}

void set_default_dir(std::string log_dir) {
  std::lock_guard lock(dir_mutex());
  default_dir_slot() = std::move(log_dir);
}

std::string default_dir() {
  std::lock_guard lock(dir_mutex());
  return default_dir_slot();
}

// default_dir() returns a copy and releases its lock before the write lock is taken, so the two
// are never held together.
void log(Level level, std::string_view message) { log(default_dir(), level, message); }

}  // namespace qd_vanteq_lib::logging
