// masks/atomic_write.cpp: temporary file, full write, rename.
#include "masks/atomic_write.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace qd_vanteq_lib::masks {
namespace {

using vanteq_core::platform::IoError;
using vanteq_core::platform::io_error_from_errno;

// Replaces a file by writing a uniquely named sibling and renaming it over the target. The
// counter, shared by all threads, keeps names apart within the process, and the process id in the
// name keeps them apart between processes. write_atomic tries names until an exclusive create
// succeeds, then writes, closes and renames in that order.
std::atomic<std::uint64_t> g_temporary_counter{0};

// A name taken by someone else (a file left by a crash) is skipped; this
// many attempts in a row cannot all collide by chance.
constexpr int kNameAttempts = 64;

// Writes all bytes, retrying short writes and interrupts.
std::expected<void, IoError> write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error_from_errno(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

std::string temporary_name_for(std::string_view target) {
  const std::size_t slash = target.rfind('/');
  const std::size_t dot = target.rfind('.');
  // The dot must lie in the last path part and not be its first character. In "a.b/c" the dot at 1
  // is before the slash at 3, and in "dir/.meta" the dot at 4 is not above 3 + 1, so both keep
  // their whole name.
  const bool has_extension = dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash + 1);
  std::string name(has_extension ? target.substr(0, dot) : target);
  name += ".tmp";
  name += std::to_string(::getpid());
  name += '-';
  name += std::to_string(g_temporary_counter.fetch_add(1) + 1);
  return name;
}

std::expected<void, IoError> write_atomic(std::string_view target, std::span<const std::uint8_t> bytes) {
  const std::string target_path(target);
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
    temporary = temporary_name_for(target);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a taken name is worth another attempt; other errors would repeat.
    if (fd < 0 && errno != EEXIST) return std::unexpected(io_error_from_errno(errno));
  }
  if (fd < 0) return std::unexpected(io_error_from_errno(EEXIST));

  auto written = write_all(fd, bytes);
  // close can report a write error late, so it counts as a failure, but an earlier write error is
  // kept.
  if (::close(fd) != 0 && written) written = std::unexpected(io_error_from_errno(errno));
  if (!written) {
    ::unlink(temporary.c_str());
    return written;
  }
  if (::rename(temporary.c_str(), target_path.c_str()) != 0) {
    // Saved before unlink, which may overwrite errno.
    const IoError err = io_error_from_errno(errno);
    ::unlink(temporary.c_str());
    return std::unexpected(err);
  }
  return {};
}

}  // namespace qd_vanteq_lib::masks
