// test_keys.hpp: signing keys made at test time (the repository holds no
// private key) and the envelopes and key-set texts built from them.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sodium.h>

#include "update/crypto.hpp"

namespace qd_vanteq_lib::update::testing {

inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// An Ed25519 key pair from a fresh random seed.
struct TestKey {
  std::array<std::uint8_t, 32> seed{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key{};

  static TestKey make() {
    if (sodium_init() < 0) {
      std::abort();
    }
    TestKey key;
    randombytes_buf(key.seed.data(), key.seed.size());
    crypto_sign_seed_keypair(key.public_key.data(), key.secret_key.data(), key.seed.data());
    return key;
  }

  [[nodiscard]] std::vector<std::uint8_t> sign(std::span<const std::uint8_t> message) const {
    std::vector<std::uint8_t> signature(crypto_sign_BYTES);
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret_key.data());
    return signature;
  }

  // "id=base64url(public key)", one entry of a key-set text.
  [[nodiscard]] std::string entry(std::string_view id) const {
    return std::string(id) + "=" + encode_base64url(public_key);
  }

  // The seed as 64 hex digits, the bundle-sign tool's input.
  [[nodiscard]] std::string seed_hex() const {
    std::string hex(seed.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), seed.data(), seed.size());
    hex.pop_back();
    return hex;
  }
};

// {"manifest":..,"kid":..,"sig":..}; `kid_json` is the raw JSON of the kid
// value, or empty to leave the key out.
inline std::string envelope_json(std::string_view manifest_b64, std::string_view kid_json, std::string_view sig_b64) {
  std::string out = "{\"manifest\":\"" + std::string(manifest_b64) + "\"";
  if (!kid_json.empty()) {
    out += ",\"kid\":" + std::string(kid_json);
  }
  out += ",\"sig\":\"" + std::string(sig_b64) + "\"}";
  return out;
}

// An envelope around `manifest` signed by `key`.
inline std::string signed_envelope(std::string_view manifest, const TestKey& key, std::string_view kid_json = "") {
  return envelope_json(encode_base64url(bytes_of(manifest)), kid_json, encode_base64url(key.sign(bytes_of(manifest))));
}

}  // namespace qd_vanteq_lib::update::testing
