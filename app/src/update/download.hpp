// update/download.hpp: fetches the archive a verified manifest announces into
// the updates folder and proves its size and digest; proves it again before
// installing.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "update/error.hpp"
#include "update/manifest.hpp"
#include "update/transport.hpp"

namespace qd_vanteq_lib::update {

// Downloads the manifest's archive into `updates_dir` (made private with
// ensure_private_folder) through "{artifact}.part" and, when its length and SHA-256 match
// the manifest, renames it over "{artifact}" and returns that path. Any
// failure after the request started removes the partial file; an earlier
// archive of the same name is replaced only by a verified one. Errors:
// IoError (a folder that is not the user's own, reading, rename, a bad
// partial file that cannot be removed), the transport's error unchanged, DownloadFailed (wrong length),
// IntegrityFailed (wrong digest).
[[nodiscard]] std::expected<std::filesystem::path, UpdateError> download_verified(
    UpdateTransport& transport, const Manifest& manifest, const std::filesystem::path& updates_dir);

// SHA-256 of a file's bytes as 64 lower-case hex digits, read through one
// 64 KiB buffer; IoError when it cannot be opened or read.
[[nodiscard]] std::expected<std::string, UpdateError> file_sha256(const std::filesystem::path& path);

// An archive opened once, read-only and without following a link, whose
// bytes were proved against a manifest. Whatever is later put at the
// archive's path, the descriptor reads the bytes that were proved.
class VerifiedArchive {
 public:
  VerifiedArchive(VerifiedArchive&& other) noexcept;
  VerifiedArchive& operator=(VerifiedArchive&& other) noexcept;
  ~VerifiedArchive();

  // The descriptor; readers seek it to the start first.
  [[nodiscard]] int fd() const { return fd_; }

 private:
  friend std::expected<VerifiedArchive, UpdateError> reverify(const std::filesystem::path& archive,
                                                              const Manifest& manifest);
  explicit VerifiedArchive(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Opens an archive and checks it against the manifest it was downloaded
// for: IoError when it is missing, a link, not a regular file or
// unreadable, IntegrityFailed when its size or digest differs. Changes
// nothing.
[[nodiscard]] std::expected<VerifiedArchive, UpdateError> reverify(const std::filesystem::path& archive,
                                                                   const Manifest& manifest);

}  // namespace qd_vanteq_lib::update
