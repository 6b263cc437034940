// update/runtime.cpp: configuration, pending slot, check, download, install.
#include "update/runtime.hpp"

#include <mutex>
#include <system_error>

#include "base/text.hpp"
#include "update/crypto.hpp"
#include "update/download.hpp"
#include "update/http_transport.hpp"
#include "update/keyset.hpp"
#include "update/verify.hpp"

namespace qd_vanteq_lib::update {
namespace {

namespace fs = std::filesystem;

struct UpdateConfig {
  std::string manifest_url;  // https address of the signed manifest
  std::string channel;       // "production" or "staging"
  KeySet manifest_keys;      // trusted for envelopes; never empty
  KeySet bundle_keys;        // trusted for bundle file lists; may be empty
  std::string platform;      // this build's platform
  fs::path ca_file;          // trusted roots for the update server
};

struct PendingUpdate {
  Manifest manifest;                 // the last verified, newer manifest
  std::optional<fs::path> downloaded;  // its verified archive, once downloaded
};

std::optional<UpdateConfig> make_config(const BuildSettings& settings) {
  using vanteq_core::text::trim_white_space;
  const std::string server(trim_white_space(settings.server));
  const std::string channel(trim_white_space(settings.channel));
  const std::string url = manifest_url(server, settings.platform);
  auto manifest_keys = KeySet::parse(settings.manifest_keys);
  auto bundle_keys = KeySet::parse(settings.bundle_keys);
  if (!manifest_keys || !bundle_keys) {
    return std::nullopt;
  }
  if (server.size() < 8 || !server.starts_with("https://")) {
    return std::nullopt;
  }
  if (channel != "production" && channel != "staging") {
    return std::nullopt;
  }
  if (manifest_keys->empty()) {
    return std::nullopt;
  }
  return UpdateConfig{url, channel, std::move(*manifest_keys), std::move(*bundle_keys), settings.platform,
                      settings.ca_file};
}

bool same_offer(const Manifest& a, const Manifest& b) {
  return a.version == b.version && equal_ignoring_ascii_case(a.sha256, b.sha256);
}

}  // namespace

struct UpdateRuntime::Inner {
  fs::path updates_dir;                        // data folder/updates
  std::optional<UpdateConfig> config;          // absent: not configured; fixed after init
  std::optional<InstallTarget> install_target; // none: this process

  mutable std::mutex slot_mutex;               // guards `pending` only, never held during work
  mutable std::optional<PendingUpdate> pending;

  // Held for a whole download so that two never share one ".part" file.
  // Taken before slot_mutex when both are needed.
  mutable std::mutex download_mutex;
};

UpdateRuntime::UpdateRuntime(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}

UpdateRuntime UpdateRuntime::init(const fs::path& data_dir) {
  return init(data_dir, RuntimeOptions{built_in_settings(), std::nullopt});
}

UpdateRuntime UpdateRuntime::init(const fs::path& data_dir, RuntimeOptions options) {
  auto inner = std::make_shared<Inner>();
  inner->updates_dir = data_dir / "updates";
  inner->config = make_config(options.settings);
  inner->install_target = std::move(options.install_target);
  return UpdateRuntime(std::move(inner));
}

bool UpdateRuntime::configured() const { return inner_->config.has_value(); }

std::string UpdateRuntime::channel() const { return inner_->config ? inner_->config->channel : std::string(); }

const fs::path& UpdateRuntime::updates_dir() const { return inner_->updates_dir; }

std::expected<std::optional<UpdateInfo>, UpdateError> UpdateRuntime::check() const {
  if (!inner_->config) {
    return std::unexpected(UpdateError::NotConfigured);
  }
  const UpdateConfig& config = *inner_->config;
  HttpTransport transport(config.ca_file);
  const auto body = transport.get(config.manifest_url, kMaxEnvelopeBytes);
  if (!body) {
    return std::unexpected(body.error());
  }
  const VerifyParams params{config.channel, std::string(kProduct), config.platform, std::string(kCurrentVersion)};
  auto verified = verify_manifest(*body, config.manifest_keys, params);
  if (!verified) {
    return std::unexpected(verified.error());
  }
  std::optional<UpdateInfo> info;
  if (*verified) {
    info = (*verified)->info();
  }
  std::lock_guard lock(inner_->slot_mutex);
  if (*verified) {
    inner_->pending = PendingUpdate{std::move(**verified), std::nullopt};
  } else {
    inner_->pending.reset();
  }
  return info;
}

std::expected<void, UpdateError> UpdateRuntime::download() const {
  std::lock_guard download_lock(inner_->download_mutex);
  std::optional<Manifest> manifest;
  {
    std::lock_guard lock(inner_->slot_mutex);
    if (inner_->pending) {
      manifest = inner_->pending->manifest;
    }
  }
  if (!manifest || !inner_->config) {
    return std::unexpected(UpdateError::BadManifest);
  }
  HttpTransport transport(inner_->config->ca_file);
  const auto archive = download_verified(transport, *manifest, inner_->updates_dir);
  if (!archive) {
    return std::unexpected(archive.error());
  }
  std::lock_guard lock(inner_->slot_mutex);
  if (!inner_->pending || !same_offer(inner_->pending->manifest, *manifest)) {
    return std::unexpected(UpdateError::BadManifest);
  }
  inner_->pending->downloaded = *archive;
  return {};
}

std::expected<void, UpdateError> UpdateRuntime::launch_installer() const {
  // A download that runs may rename a new archive over this one: install
  // only the archive of a finished download.
  std::unique_lock download_lock(inner_->download_mutex, std::try_to_lock);
  if (!download_lock.owns_lock()) {
    return std::unexpected(UpdateError::IoError);
  }
  std::optional<PendingUpdate> pending;
  {
    std::lock_guard lock(inner_->slot_mutex);
    pending = inner_->pending;
  }
  if (!pending || !pending->downloaded || !inner_->config) {
    return std::unexpected(UpdateError::BadManifest);
  }
  const fs::path& archive = *pending->downloaded;
  const auto checked = reverify(archive, pending->manifest);
  if (!checked) {
    if (checked.error() != UpdateError::IntegrityFailed) {
      return std::unexpected(checked.error());
    }
    // The user is told that a file that failed verification was deleted.
    std::error_code ec;
    fs::remove(archive, ec);
    {
      std::lock_guard lock(inner_->slot_mutex);
      if (inner_->pending && inner_->pending->downloaded == archive) {
        inner_->pending->downloaded.reset();
      }
    }
    return std::unexpected(ec ? UpdateError::IoError : UpdateError::IntegrityFailed);
  }
  const auto target = inner_->install_target ? inner_->install_target : current_process();
  if (!target) {
    return std::unexpected(UpdateError::IoError);
  }
  return swap_bundle(*checked, pending->manifest.version, inner_->updates_dir, *target,
                     inner_->config->bundle_keys);
}

}  // namespace qd_vanteq_lib::update
