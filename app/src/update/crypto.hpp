// update/crypto.hpp: the updater's use of libsodium: strict Base64url, SHA-256
// and Ed25519 verification. Key sets live in keyset.hpp, file digests in
// download.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sodium.h>

namespace qd_vanteq_lib::update {

using Ed25519Key = std::array<std::uint8_t, 32>;
using Sha256Digest = std::array<std::uint8_t, 32>;

// Decodes Base64url without padding (RFC 4648 section 5), strictly: "=",
// any character outside the alphabet (white space included), a length of 1
// modulo 4 or non-zero leftover bits in the last character give none.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> decode_base64url(std::string_view text);

// Encodes bytes as Base64url without padding.
[[nodiscard]] std::string encode_base64url(std::span<const std::uint8_t> bytes);

// True when the 32 bytes decompress to a point of the Ed25519 curve. Points
// of small order (the identity among them) decompress too; verification
// refuses them.
[[nodiscard]] bool is_curve_point(const Ed25519Key& key);

// Strict Ed25519 verification (RFC 8032): S below the group order, R and the
// key not of small order, a canonical R. False for a signature that is not
// exactly 64 bytes.
[[nodiscard]] bool verify_ed25519(const Ed25519Key& key, std::span<const std::uint8_t> message,
                                  std::span<const std::uint8_t> signature);

// Incremental SHA-256 over libsodium's state.
class Sha256 {
 public:
  Sha256();
  void update(std::span<const std::uint8_t> bytes);
  [[nodiscard]] Sha256Digest finish();

 private:
  crypto_hash_sha256_state state_;  // running hash
};

// Lower-case hexadecimal text of a digest (64 digits).
[[nodiscard]] std::string digest_hex(const Sha256Digest& digest);

// True when `a` and `b` have the same length and equal characters with ASCII
// letter case ignored.
[[nodiscard]] bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace qd_vanteq_lib::update
