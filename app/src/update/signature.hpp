// update/signature.hpp: the bundle's own signature, in place of a platform
// code-signing check. Contents/Signature/files.json lists every file and
// link of the bundle (outside Contents/Signature/files.*) with its size,
// SHA-256 and mode, plus the signing team; files.sig is the raw 64-byte
// Ed25519 signature over the exact bytes of files.json. The bundle-sign tool
// writes both; the installer checks a new bundle with verify_bundle.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/keyset.hpp"

namespace qd_vanteq_lib::update {

struct BundleEntry {
  std::string path{};     // relative to the bundle, "/"-separated
  bool is_link = false;   // a symbolic link rather than a regular file
  std::uint64_t size = 0; // regular file: length in bytes
  std::string sha256{};   // regular file: lower-case hex digest
  std::uint32_t mode = 0; // regular file: permission bits, never setuid or setgid
  std::string target{};   // link: its text, relative and resolving inside the bundle
};

struct FileList {
  std::string team;                  // the signing team the installed bundle must share
  std::vector<BundleEntry> entries;  // in path order
};

// Walks `bundle` with lstat, following no link, and lists every regular file
// and link except the two signature files. Fails with a reason for a file
// or folder (the bundle's own included) writable by group or others, a
// setuid or setgid file, a fifo, socket or device, an absolute link or a
// link that resolves outside the bundle, or an unreadable folder or file.
// Links are judged as if the bundle's folder were named `name` (empty: its
// own name), so that a bundle is judged where it will live.
[[nodiscard]] std::expected<std::vector<BundleEntry>, std::string> scan_bundle(const std::filesystem::path& bundle,
                                                                               std::string_view name = {});

// The file list as compact JSON: {"v":1,"team":..,"files":[{"path","type":"file","size","sha256","mode"} |
// {"path","type":"link","target"}]}.
[[nodiscard]] std::string write_file_list(const FileList& list);
// Reads that form strictly; none for anything else, a path listed twice included.
[[nodiscard]] std::optional<FileList> read_file_list(std::string_view json);

// Proves `bundle`: files.sig verifies over files.json under `keys` (any key),
// and the walk (scan_bundle with `name`) finds exactly the listed entries
// with their sizes, digests, modes and link texts. The reason names the
// first difference.
[[nodiscard]] std::expected<void, std::string> verify_bundle(const std::filesystem::path& bundle, const KeySet& keys,
                                                             std::string_view name = {});

// Writes files.json and files.sig for `bundle`, signed with the Ed25519 key
// made from `seed`.
[[nodiscard]] std::expected<void, std::string> sign_bundle(const std::filesystem::path& bundle, std::string team,
                                                           const std::array<std::uint8_t, 32>& seed);

}  // namespace qd_vanteq_lib::update
