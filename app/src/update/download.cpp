// update/download.cpp: verified download, file digest and re-check.
#include "update/download.hpp"

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "update/crypto.hpp"
#include "update/private_folder.hpp"

namespace qd_vanteq_lib::update {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kHashBufferBytes = 65536;

// Removes the partial file; true when it is gone afterwards.
bool remove_partial(const fs::path& partial) {
  std::error_code ec;
  fs::remove(partial, ec);
  return !ec;
}

// SHA-256 of what `fd` reads from its current offset to its end.
std::expected<std::string, UpdateError> descriptor_sha256(int fd) {
  Sha256 hash;
  std::vector<std::uint8_t> buffer(kHashBufferBytes);
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return std::unexpected(UpdateError::IoError);
    }
    if (got == 0) {
      break;
    }
    hash.update(std::span(buffer.data(), static_cast<std::size_t>(got)));
  }
  return digest_hex(hash.finish());
}

}  // namespace

std::expected<std::string, UpdateError> file_sha256(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::unexpected(UpdateError::IoError);
  }
  auto digest = descriptor_sha256(fd);
  ::close(fd);
  return digest;
}

std::expected<fs::path, UpdateError> download_verified(UpdateTransport& transport, const Manifest& manifest,
                                                       const fs::path& updates_dir) {
  std::error_code ec;
  if (!ensure_private_folder(updates_dir)) {
    return std::unexpected(UpdateError::IoError);
  }
  const std::string name = artifact_name(manifest.platform, manifest.version);
  const fs::path final_path = updates_dir / name;
  const fs::path partial = updates_dir / (name + ".part");
  remove_partial(partial);  // left by an interrupted run, if any

  auto fail = [&](UpdateError error) -> std::expected<fs::path, UpdateError> {
    remove_partial(partial);
    return std::unexpected(error);
  };

  const auto written = transport.download(manifest.url, partial, manifest.size);
  if (!written) {
    return fail(written.error());
  }
  if (*written != manifest.size) {
    return fail(UpdateError::DownloadFailed);
  }
  const auto on_disk = fs::file_size(partial, ec);
  if ((ec ? 0 : on_disk) != manifest.size) {
    return fail(UpdateError::DownloadFailed);
  }
  const auto digest = file_sha256(partial);
  if (!digest) {
    return fail(digest.error());
  }
  if (!equal_ignoring_ascii_case(*digest, manifest.sha256)) {
    // The page tells the user that a file that failed verification was
    // deleted; when it could not be, say that a local file is in the way.
    if (!remove_partial(partial)) {
      return std::unexpected(UpdateError::IoError);
    }
    return std::unexpected(UpdateError::IntegrityFailed);
  }
  // rename() replaces an older archive of the same name in one step, so a
  // failure here leaves that older archive in place.
  fs::rename(partial, final_path, ec);
  if (ec) {
    return fail(UpdateError::IoError);
  }
  return final_path;
}

VerifiedArchive::VerifiedArchive(VerifiedArchive&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

VerifiedArchive& VerifiedArchive::operator=(VerifiedArchive&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

VerifiedArchive::~VerifiedArchive() {
  if (fd_ >= 0) {
    ::close(fd_);
  }
}

std::expected<VerifiedArchive, UpdateError> reverify(const fs::path& archive, const Manifest& manifest) {
  // Opened once: the bytes hashed here are the bytes the installer lists
  // and extracts. O_NONBLOCK so that a fifo put there cannot hold us.
  VerifiedArchive opened(::open(archive.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (opened.fd() < 0 || ::fstat(opened.fd(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::unexpected(UpdateError::IoError);
  }
  if (static_cast<std::uint64_t>(info.st_size) != manifest.size) {
    return std::unexpected(UpdateError::IntegrityFailed);
  }
  const auto digest = descriptor_sha256(opened.fd());
  if (!digest) {
    return std::unexpected(digest.error());
  }
  if (!equal_ignoring_ascii_case(*digest, manifest.sha256)) {
    return std::unexpected(UpdateError::IntegrityFailed);
  }
  return opened;
}

}  // namespace qd_vanteq_lib::update
