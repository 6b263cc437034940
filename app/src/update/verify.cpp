// update/verify.cpp: envelope and manifest verification, in the order of its checks.
#include "update/verify.hpp"

#include <algorithm>

#include "update/version.hpp"

namespace qd_vanteq_lib::update {
namespace {

// Views the bytes as characters without copying them, so the result holds only while the buffer
// behind it lives.
std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Sixty-four digits spell the 32 bytes of a SHA-256. Either letter case passes and the text stays
// as written, so a comparison with a computed digest has to allow for both.
bool is_hex_digest(std::string_view text) {
  return text.size() == 64 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

}  // namespace

std::expected<std::optional<Manifest>, UpdateError> verify_manifest(std::span<const std::uint8_t> input,
                                                                    const KeySet& keys,
                                                                    const VerifyParams& params) {
  if (keys.empty()) {
    return std::unexpected(UpdateError::NotConfigured);
  }
  if (input.size() > kMaxEnvelopeBytes) {
    return std::unexpected(UpdateError::BadManifest);
  }
  const auto envelope = read_envelope(as_text(input));
  if (!envelope) {
    return std::unexpected(UpdateError::BadManifest);
  }
  const auto manifest_bytes = decode_base64url(envelope->manifest);
  if (!manifest_bytes) {
    return std::unexpected(UpdateError::BadManifest);
  }
  // A signature that is not base64url counts as BadSignature, while the same defect in the
  // manifest text above counts as BadManifest.
  const auto signature = decode_base64url(envelope->sig);
  if (!signature) {
    return std::unexpected(UpdateError::BadSignature);
  }
  // The signed bytes are exactly the bytes that are then read.
  if (!keys.verify_any(envelope->kid, *manifest_bytes, *signature)) {
    return std::unexpected(UpdateError::BadSignature);
  }
  const auto manifest = read_manifest(as_text(*manifest_bytes));
  if (!manifest) {
    return std::unexpected(UpdateError::BadManifest);
  }
  if (manifest->v != 1 || manifest->product != params.product) {
    return std::unexpected(UpdateError::BadManifest);
  }
  // Needed although is_newer parses the version again: is_newer answers false for unreadable text,
  // so without this check a malformed version would pass as "no update" instead of failing.
  if (!parse_version(manifest->version)) {
    return std::unexpected(UpdateError::BadManifest);
  }
  if (manifest->channel != params.channel) {
    return std::unexpected(UpdateError::WrongChannel);
  }
  if (manifest->platform != params.platform) {
    return std::unexpected(UpdateError::WrongPlatform);
  }
  if (!is_hex_digest(manifest->sha256)) {
    return std::unexpected(UpdateError::BadManifest);
  }
  if (!manifest->url.starts_with("https://")) {
    return std::unexpected(UpdateError::BadManifest);
  }
  // Both ends matter: an empty archive is refused, and one of exactly kMaxArchiveBytes is still
  // accepted.
  if (manifest->size == 0 || manifest->size > kMaxArchiveBytes) {
    return std::unexpected(UpdateError::BadManifest);
  }
  // An equal or older version is a success holding an empty optional, so callers must tell
  // "nothing to install" from an error. This comes last, so even an old manifest has to pass every
  // check above.
  if (!is_newer(manifest->version, params.current_version)) {
    return std::optional<Manifest>{};
  }
  return manifest;
}

}  // namespace qd_vanteq_lib::update
