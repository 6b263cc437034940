// Fuzzes the update manifest path: the input as an envelope, and the input as
// the manifest inside an envelope signed here (so that the manifest reader and
// the field checks behind the signature are reached too). The key is made at
// start-up; nothing trusts it.
#include <cstddef>
#include <cstdint>
#include <string>

#include <sodium.h>

#include "update/crypto.hpp"
#include "update/keyset.hpp"
#include "update/manifest.hpp"
#include "update/verify.hpp"
#include "update/version.hpp"

namespace {

using namespace qd_vanteq_lib::update;

struct Signer {
  unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
  KeySet keys;
  Signer() {
    if (sodium_init() < 0) {
      __builtin_trap();
    }
    crypto_sign_keypair(public_key, secret_key);
    keys = *KeySet::parse("fuzz=" + encode_base64url(std::span<const std::uint8_t>(public_key, sizeof public_key)));
  }
};

const VerifyParams kParams{"production", "QDVQ", "linux-x86_64", "0.1.0"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 70000) {
    return 0;  // past the envelope limit everything is refused unread
  }
  static const Signer signer;
  const std::span<const std::uint8_t> input(data, size);
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  (void)verify_manifest(input, signer.keys, kParams);
  (void)parse_version(text);
  (void)KeySet::parse(text);

  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, data, size, signer.secret_key);
  const std::string envelope = "{\"manifest\":\"" + encode_base64url(input) + "\",\"kid\":\"fuzz\",\"sig\":\"" +
                               encode_base64url(std::span<const std::uint8_t>(signature, sizeof signature)) + "\"}";
  const std::span<const std::uint8_t> wrapped(reinterpret_cast<const std::uint8_t*>(envelope.data()), envelope.size());
  const auto verified = verify_manifest(wrapped, signer.keys, kParams);
  if (verified && *verified) {
    (void)(*verified)->info();
    (void)artifact_name((*verified)->platform, (*verified)->version);
  }
  return 0;
}
