// base/file_lock.hpp: an exclusive lock on a lock file that every process of
// the user sees (flock), for stored files that are read, changed and
// replaced. The lock belongs to the open file, so it ends when the holder
// closes it or dies; a lock file left behind never blocks anyone.
#pragma once

#include <expected>
#include <string>

#include "base/platform.hpp"

namespace vanteq_core::platform {

class FileLock {
 public:
  // Waits until this caller alone holds the lock on `path` (created empty
  // when missing; never removed, so every process locks the same file).
  // Two calls lock each other out even within one process. Fails with the
  // system's text when the file cannot be opened or locked.
  [[nodiscard]] static IoResult<FileLock> acquire(const std::string& path);

  FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace vanteq_core::platform
