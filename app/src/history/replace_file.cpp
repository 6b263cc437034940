// replace_file.cpp: exclusive temporary file, fsync, rename.
#include "history/replace_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

namespace qd_vanteq_lib::history {

namespace {

// Writes the bytes to a new file next to the target, flushes it and renames it over the target.
// The process id in the temporary name separates processes, and this shared atomic counter
// separates threads and retries.
std::atomic<std::uint64_t> temp_counter{0};

std::string errno_text(int err) { return std::strerror(err); }

}  // namespace

std::expected<void, std::string> replace_file(const std::string& target, std::string_view bytes) {
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = fmt::format("{}.tmp-{}-{}", target, ::getpid(), temp_counter.fetch_add(1));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a name already taken is worth another try with the next counter value; other errors
    // would come back.
    if (fd < 0 && errno != EEXIST) return std::unexpected(errno_text(errno));
  }
  if (fd < 0) return std::unexpected(errno_text(EEXIST));
  // The error number is passed by value, so close and unlink cannot change it before it is
  // reported.
  auto fail = [&](int err) -> std::expected<void, std::string> {
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(errno_text(err));
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // Flushing before the rename keeps a crash from leaving the new name on unwritten data.
  if (::fsync(fd) != 0) return fail(errno);
  // A failed close does not go through fail, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(errno_text(err));
  }
  if (std::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(errno_text(err));
  }
  return {};
}

}  // namespace qd_vanteq_lib::history
