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

// Downloads the manifest's archive into `updates_dir` (created with its
// parents) through "{artifact}.part" and, when its length and SHA-256 match
// the manifest, renames it over "{artifact}" and returns that path. Any
// failure after the request started removes the partial file; an earlier
// archive of the same name is replaced only by a verified one. Errors:
// IoError (folder, reading, rename, a bad partial file that cannot be
// removed), the transport's error unchanged, DownloadFailed (wrong length),
// IntegrityFailed (wrong digest).
[[nodiscard]] std::expected<std::filesystem::path, UpdateError> download_verified(
    UpdateTransport& transport, const Manifest& manifest, const std::filesystem::path& updates_dir);

// SHA-256 of a file's bytes as 64 lower-case hex digits, read through one
// 64 KiB buffer; IoError when it cannot be opened or read.
[[nodiscard]] std::expected<std::string, UpdateError> file_sha256(const std::filesystem::path& path);

// Checks an archive against the manifest it was downloaded for: IoError when
// it is missing or unreadable, IntegrityFailed when its size or digest
// differs. Changes nothing.
[[nodiscard]] std::expected<void, UpdateError> reverify(const std::filesystem::path& archive,
                                                        const Manifest& manifest);

}  // namespace qd_vanteq_lib::update
