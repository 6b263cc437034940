// bundle-sign: signs a bundle's file list with a seed kept outside the
// repository. Usage: bundle-sign SEED_FILE TEAM BUNDLE
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <sodium.h>

#include "base/text.hpp"
#include "update/crypto.hpp"
#include "update/signature.hpp"

namespace {

// Turns a hexadecimal seed file into a signature for one bundle and prints the matching public key
// as base64url on standard output. The seed goes through read_seed into one 32-byte buffer that
// both the signing call and the key derivation read, so on the normal path it is wiped after both.
// Exit code 2 means bad arguments or an unusable seed file; 1 means that libsodium or the signing
// failed.
bool read_seed(const char* path, std::array<std::uint8_t, 32>& seed) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return false;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string_view hex = vanteq_core::text::trim_white_space(text);
  std::size_t written = 0;
  // After trimming, 32 bytes need exactly 64 digits. With no ignore list and no end pointer,
  // sodium_hex2bin also fails on a stray character inside the text.
  return hex.size() == 2 * seed.size() &&
         sodium_hex2bin(seed.data(), seed.size(), hex.data(), hex.size(), nullptr, &written, nullptr) == 0 &&
         written == seed.size();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bundle-sign SEED_FILE TEAM BUNDLE\n");
    return 2;
  }
  if (sodium_init() < 0) {
    std::fprintf(stderr, "bundle-sign: libsodium cannot start\n");
    return 1;
  }
  std::array<std::uint8_t, 32> seed{};
  if (!read_seed(argv[1], seed)) {
    std::fprintf(stderr, "bundle-sign: %s must hold 64 hexadecimal digits\n", argv[1]);
    return 2;
  }
  const auto signed_bundle = qd_vanteq_lib::update::sign_bundle(argv[3], argv[2], seed);
  if (!signed_bundle) {
    std::fprintf(stderr, "bundle-sign: %s\n", signed_bundle.error().c_str());
    sodium_memzero(seed.data(), seed.size());
    return 1;
  }
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
  // The derivation is deterministic, so one seed prints the same public key on each run. The
  // secret half is not used here and is erased at once.
  crypto_sign_seed_keypair(public_key.data(), secret_key.data(), seed.data());
  sodium_memzero(secret_key.data(), secret_key.size());
  sodium_memzero(seed.data(), seed.size());
  std::printf("%s\n", qd_vanteq_lib::update::encode_base64url(public_key).c_str());
  return 0;
}
