// update/bundle.hpp: the installed application bundle on disk: a folder
// "QD-Vanteq.app" holding Contents/bin/qd-vanteq, Contents/Info.json
// (identifier and version) and Contents/Signature/ (files.json, files.sig;
// checked by signature.hpp). Finds the running bundle and reads its facts.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qd_vanteq_lib::update {

inline constexpr std::string_view kInfoFile = "Contents/Info.json";
inline constexpr std::string_view kExecutableFile = "Contents/bin/qd-vanteq";
inline constexpr std::string_view kFileListFile = "Contents/Signature/files.json";
inline constexpr std::string_view kFileListSignatureFile = "Contents/Signature/files.sig";

// True when the name's text after its last "." is exactly "app" and that
// "." is not the name's first character.
[[nodiscard]] bool has_app_extension(std::string_view name);

// The nearest of `executable` and its ancestors whose name has the "app"
// extension; none when there is no such folder.
[[nodiscard]] std::optional<std::filesystem::path> find_running_bundle(const std::filesystem::path& executable);

// The entries of `folder`'s top level whose names have the "app" extension,
// in name order; none when the folder cannot be listed.
[[nodiscard]] std::optional<std::vector<std::filesystem::path>> app_bundles_in(const std::filesystem::path& folder);

// The bytes of a regular file (no link followed) of at most `max_bytes`;
// none for anything else or when it cannot be read.
[[nodiscard]] std::optional<std::string> read_small_regular_file(const std::filesystem::path& path,
                                                                 std::size_t max_bytes);

// A text value of the bundle's Info.json ("identifier", "version") with
// surrounding white space removed; none when the file, the key or a text
// value is missing. Info.json is a JSON object of at most 64 KiB.
[[nodiscard]] std::optional<std::string> info_value(const std::filesystem::path& bundle, std::string_view key);

// The signing team named by the bundle's file list ("team"); none when the
// bundle has no readable list or the team is empty or "not set". Only reads:
// whether the list is genuine is signature.hpp's question.
[[nodiscard]] std::optional<std::string> team_identifier(const std::filesystem::path& bundle);

}  // namespace qd_vanteq_lib::update
