// update/installer.hpp: replaces the running bundle with the one in a
// verified archive. Every check runs while the application still runs; then
// a small script, started in its own session, waits for the application to
// end, swaps the two bundles and starts the new executable.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "update/download.hpp"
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

// Checks `archive` (re-verified against its manifest, read through its
// descriptor only) and starts the swap for `target`: the running bundle must
// be a real folder and its folder writable; the listing safe; the updates
// folder the user's own (ensure_private_folder); extraction into
// updates/stage-{pid} (0700; folders in it get 0755, owners and folder
// modes never come from the archive; a file writable by group or others is
// refused) must give exactly one "*.app" folder whose identifier equals the
// running bundle's and whose version is `expected_version` byte for byte;
// when `bundle_keys` holds a key, the new bundle must pass verify_bundle
// under them, judged under the running bundle's name, and name the running
// bundle's team when that names one. IoError for local trouble, BadManifest
// for a refused archive or bundle; from the extraction on, a failure
// removes the staging folder. On success the script runs and the staging
// folder is left to it.
[[nodiscard]] std::expected<void, UpdateError> swap_bundle(const VerifiedArchive& archive,
                                                           std::string_view expected_version,
                                                           const std::filesystem::path& updates_dir,
                                                           const InstallTarget& target, const KeySet& bundle_keys);

}  // namespace qd_vanteq_lib::update
