// update/settings.hpp: what the updater knows of this build: fixed program
// constants and the update settings compiled in from the CMake cache
// (VANTEQ_UPDATE_SERVER, VANTEQ_UPDATE_CHANNEL, VANTEQ_UPDATE_KEYS,
// VANTEQ_BUNDLE_KEYS, VANTEQ_UPDATE_CA_FILE). Empty settings mean that
// updates are not configured.
#pragma once

#include <string>
#include <string_view>

namespace qd_vanteq_lib::update {

inline constexpr std::string_view kCurrentVersion = "0.1.0";
inline constexpr std::string_view kProduct = "QDVQ";
inline constexpr std::string_view kUserAgent = "QDVanteq/0.1.0";

struct BuildSettings {
  std::string server;         // "https://host" of the update server, no path
  std::string channel;        // "production" or "staging"
  std::string manifest_keys;  // key-set text trusted for manifest envelopes
  std::string bundle_keys;    // key-set text trusted for bundle file lists
  std::string platform;       // "linux-x86_64" or the build's architecture
  std::string ca_file;        // PEM roots trusted for the update server
};

// The settings compiled into this program.
[[nodiscard]] BuildSettings built_in_settings();

// The manifest's address on `server`: "{server}/production/{platform}.json"
// (one trailing "/" of the server is dropped).
[[nodiscard]] std::string manifest_url(std::string_view server, std::string_view platform);

}  // namespace qd_vanteq_lib::update
