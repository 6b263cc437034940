// update/runtime.hpp: the application side of the updater: the configuration
// built into the program, the pending update that one command leaves for the
// next, and check, download and install over HTTPS. The commands that call
// it are in commands.hpp.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "update/error.hpp"
#include "update/installer.hpp"
#include "update/manifest.hpp"
#include "update/settings.hpp"

namespace qd_vanteq_lib::update {

// What a runtime is built from. The program passes built_in_settings();
// tests pass their own server, keys and trust store.
struct RuntimeOptions {
  BuildSettings settings;                       // server, channel, key sets, platform, trust store
  std::optional<InstallTarget> install_target;  // none: this process, looked up at install time
};

// A cheap shared handle; copies share one state.
class UpdateRuntime {
 public:
  // Never fails and touches no file. The runtime is configured only when the
  // manifest key set parses and holds a key, the manifest address is https,
  // the channel is "production" or "staging" and the bundle key set parses.
  // Downloads and staging folders go to `data_dir`/updates.
  [[nodiscard]] static UpdateRuntime init(const std::filesystem::path& data_dir);
  [[nodiscard]] static UpdateRuntime init(const std::filesystem::path& data_dir, RuntimeOptions options);

  [[nodiscard]] bool configured() const;
  // The configured channel; empty when not configured.
  [[nodiscard]] std::string channel() const;
  [[nodiscard]] const std::filesystem::path& updates_dir() const;

  // Fetches and verifies the manifest. A newer version becomes the pending
  // update (forgetting an earlier download), an up-to-date answer empties
  // the slot, a failure leaves it as it was.
  [[nodiscard]] std::expected<std::optional<UpdateInfo>, UpdateError> check() const;

  // Downloads and verifies the pending update's archive. BadManifest without
  // network use when nothing is pending, and when a check replaced the offer
  // while the download ran (the archive then belongs to no offer). Downloads
  // run one at a time.
  [[nodiscard]] std::expected<void, UpdateError> download() const;

  // Re-checks the downloaded archive and starts the swap (installer.hpp).
  // BadManifest when nothing is downloaded; IoError while a download runs.
  // An archive that fails the re-check is deleted and forgotten.
  [[nodiscard]] std::expected<void, UpdateError> launch_installer() const;

 private:
  struct Inner;
  explicit UpdateRuntime(std::shared_ptr<Inner> inner);
  std::shared_ptr<Inner> inner_;
};

}  // namespace qd_vanteq_lib::update
