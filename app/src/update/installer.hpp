// update/installer.hpp: replaces the running bundle with the one in a
// verified archive. Every check runs while the application still runs; then
// a small script, started in its own session, waits for the application to
// end, swaps the two bundles and starts the new executable.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "update/error.hpp"
#include "update/keyset.hpp"

namespace qd_vanteq_lib::update {

// The process whose bundle is replaced.
struct InstallTarget {
  std::filesystem::path executable;  // absolute path of its executable
  int pid = 0;                       // the process the swap script waits for
};

// This process: /proc/self/exe and getpid(); none when the path cannot be read.
[[nodiscard]] std::optional<InstallTarget> current_process();

// The swap script, started as: sh swap.sh PID OLD NEW.
[[nodiscard]] std::string_view swap_script();

// True when no line of a "tar -t" listing is absolute or has a ".." component.
[[nodiscard]] bool is_safe_listing(std::string_view listing);

// Checks `archive` (already re-verified against its manifest) and starts the
// swap for `target`: the running bundle must be found and its folder
// writable; the listing safe; extraction into updates/stage-{pid} must give
// exactly one "*.app" folder whose identifier equals the running bundle's
// and whose version is `expected_version` byte for byte; when the running
// bundle names a signing team, the new one must name the same team and pass
// verify_bundle under `bundle_keys`. IoError for local trouble, BadManifest
// for a refused archive or bundle; from the extraction on, a failure removes
// the staging folder. On success the script runs and the staging folder is
// left to it.
[[nodiscard]] std::expected<void, UpdateError> swap_bundle(const std::filesystem::path& archive,
                                                           std::string_view expected_version,
                                                           const std::filesystem::path& updates_dir,
                                                           const InstallTarget& target, const KeySet& bundle_keys);

}  // namespace qd_vanteq_lib::update
