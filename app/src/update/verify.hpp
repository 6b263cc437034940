// update/verify.hpp: proves a fetched envelope before anything is downloaded:
// size, signature first, then every manifest field against what this build
// expects. Pure computation: no file, network or clock.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "update/error.hpp"
#include "update/keyset.hpp"
#include "update/manifest.hpp"

namespace qd_vanteq_lib::update {

// The largest envelope that is read at all.
inline constexpr std::size_t kMaxEnvelopeBytes = 65536;
// The largest archive a manifest may announce (400 MiB).
inline constexpr std::uint64_t kMaxArchiveBytes = 419'430'400;

// What this build expects of a manifest; compared byte for byte.
struct VerifyParams {
  std::string channel;          // the configured release channel
  std::string product;          // the product code
  std::string platform;         // this build's platform
  std::string current_version;  // the running version
};

// A verified manifest that is newer than `params.current_version`, none when
// it is not newer, or the first failing check's error: NotConfigured (empty
// key set), BadManifest (too long, unreadable, bad field), BadSignature,
// WrongChannel, WrongPlatform. The manifest JSON is read only after its
// signature verified.
[[nodiscard]] std::expected<std::optional<Manifest>, UpdateError> verify_manifest(
    std::span<const std::uint8_t> input, const KeySet& keys, const VerifyParams& params);

}  // namespace qd_vanteq_lib::update
