// update/crypto.cpp: libsodium glue for the updater.
#include "update/crypto.hpp"

#include <mutex>

#include "segment/sha256.hpp"

namespace qd_vanteq_lib::update {
namespace {

// libsodium picks its implementations once; every entry point below calls
// this first so that no caller has to remember it.
void ensure_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) {
      // Only fails without a usable random source, which verification and
      // hashing do not need; the functions below still work.
    }
  });
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_base64url(std::string_view text) {
  ensure_sodium();
  // Every four characters give at most three bytes.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t written = 0;
  // With no end pointer libsodium refuses anything it did not consume whole,
  // and with no ignore set it refuses white space.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &written,
                        nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0) {
    return std::nullopt;
  }
  out.resize(written);
  return out;
}

std::string encode_base64url(std::span<const std::uint8_t> bytes) {
  ensure_sodium();
  const std::size_t length =
      sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  std::string out(length, '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(length - 1);  // the terminating NUL
  return out;
}

bool is_curve_point(const Ed25519Key& key) {
  ensure_sodium();
  // Point addition decompresses both operands and fails for bytes that are
  // not on the curve; it accepts small-order points, unlike is_valid_point.
  unsigned char sum[crypto_core_ed25519_BYTES];
  return crypto_core_ed25519_add(sum, key.data(), key.data()) == 0;
}

bool verify_ed25519(const Ed25519Key& key, std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t> signature) {
  ensure_sodium();
  if (signature.size() != crypto_sign_BYTES) {
    return false;
  }
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()) == 0;
}

Sha256::Sha256() {
  ensure_sodium();
  crypto_hash_sha256_init(&state_);
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
  crypto_hash_sha256_update(&state_, bytes.data(), bytes.size());
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest{};
  crypto_hash_sha256_final(&state_, digest.data());
  return digest;
}

std::string digest_hex(const Sha256Digest& digest) { return vanteq_core::ai_bgremove::sha256::to_hex(digest); }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace qd_vanteq_lib::update
