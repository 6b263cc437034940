// update/download.cpp: verified download, file digest and re-check.
#include "update/download.hpp"

#include <cerrno>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "update/crypto.hpp"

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

}  // namespace

std::expected<std::string, UpdateError> file_sha256(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::unexpected(UpdateError::IoError);
  }
  Sha256 hash;
  std::vector<std::uint8_t> buffer(kHashBufferBytes);
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      ::close(fd);
      return std::unexpected(UpdateError::IoError);
    }
    if (got == 0) {
      break;
    }
    hash.update(std::span(buffer.data(), static_cast<std::size_t>(got)));
  }
  ::close(fd);
  return digest_hex(hash.finish());
}

std::expected<fs::path, UpdateError> download_verified(UpdateTransport& transport, const Manifest& manifest,
                                                       const fs::path& updates_dir) {
  std::error_code ec;
  fs::create_directories(updates_dir, ec);
  if (ec || !fs::is_directory(updates_dir, ec)) {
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

std::expected<void, UpdateError> reverify(const fs::path& archive, const Manifest& manifest) {
  std::error_code ec;
  const auto size = fs::file_size(archive, ec);  // follows a link
  if (ec) {
    return std::unexpected(UpdateError::IoError);
  }
  if (size != manifest.size) {
    return std::unexpected(UpdateError::IntegrityFailed);
  }
  const auto digest = file_sha256(archive);
  if (!digest) {
    return std::unexpected(digest.error());
  }
  if (!equal_ignoring_ascii_case(*digest, manifest.sha256)) {
    return std::unexpected(UpdateError::IntegrityFailed);
  }
  return {};
}

}  // namespace qd_vanteq_lib::update
