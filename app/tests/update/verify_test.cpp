// verify_manifest over a table of envelopes: every refusal in its order, the
// RFC 8032 section 7.1 vectors, malleated and small-order signatures, and the
// manifest's field checks.
#include "update/verify.hpp"

#include <functional>

#include <gtest/gtest.h>
#include <sodium.h>

#include "update/test_keys.hpp"

namespace qd_vanteq_lib::update {
namespace {

using testing::bytes_of;
using testing::envelope_json;
using testing::signed_envelope;
using testing::TestKey;

// Builds update envelopes as text and checks what verify_manifest answers: verified and newer,
// verified but not newer, or one particular UpdateError. manifest_json supplies a manifest that
// passes, a table row changes one detail of it, and the fixture's helpers sign and wrap the
// result. The loop in EveryEnvelope then parses the row's key set, verifies the input and compares
// the outcome. Further helpers build signatures that satisfy the curve equation and must still be
// refused. The RFC vectors take the same route with fixed keys, while the last test hands its JSON
// straight to read_manifest.
std::vector<std::uint8_t> from_hex(std::string_view hex) {
  if (hex.empty()) {
    return {};
  }
  std::vector<std::uint8_t> out(hex.size() / 2);
  std::size_t written = 0;
  sodium_hex2bin(out.data(), out.size(), hex.data(), hex.size(), nullptr, &written, nullptr);
  out.resize(written);
  return out;
}

// Changes only a to z, whatever the locale, so the digits of a hex digest stay as they are: "9f86"
// becomes "9F86".
std::string ascii_upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return text;
}

// The first three values equal those in manifest_json's defaults, and its version 0.2.0 is newer
// than the 0.1.0 here. An unchanged manifest therefore verifies as newer.
const VerifyParams kParams{"production", "QDVQ", "linux-x86_64", "0.1.0"};
// 64 hex digits, the length the digest check asks for. Rows cut it, extend it or change its case,
// and no file is hashed against it.
const std::string kDigest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// A manifest that passes every check; `fields` replaces or adds raw values.
std::string manifest_json(std::vector<std::pair<std::string, std::string>> fields = {}) {
  // Values are raw JSON, so strings carry their own quotes. This lets a row write 1.0 or "1" for
  // v, or smuggle in a second key: the size value 1,"size":1234 produces the size key twice.
  std::vector<std::pair<std::string, std::string>> base = {
      {"v", "1"},
      {"channel", "\"production\""},
      {"product", "\"QDVQ\""},
      {"platform", "\"linux-x86_64\""},
      {"version", "\"0.2.0\""},
      {"url", "\"https://updates.example/QD-Vanteq-0.2.0-linux.tar.gz\""},
      {"sha256", "\"" + kDigest + "\""},
      {"size", "1234"},
      {"notes_en", "\"Faster exports\""},
  };
  for (auto& [key, value] : fields) {
    // A known key is replaced where it stands, keeping the field order, and an unknown one such as
    // "mirror" is added at the end.
    auto found = std::find_if(base.begin(), base.end(), [&](const auto& field) { return field.first == key; });
    if (found == base.end()) {
      base.emplace_back(key, value);
    } else {
      found->second = value;
    }
  }
  std::string out = "{";
  for (const auto& [key, value] : base) {
    // This marker drops the key altogether, which differs from the value null, where the key is
    // written with null.
    if (value == "<absent>") {
      continue;
    }
    // A length of 1 means only the opening brace is there. Testing the text instead of the loop
    // position keeps the commas right when the first field is dropped.
    if (out.size() > 1) {
      out += ',';
    }
    out += '"';
    out += key;
    out += "\":";
    out += value;
  }
  return out + "}";
}

// The ed25519 group order, little-endian.
constexpr std::array<std::uint8_t, 32> kGroupOrder = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// S + l: the same point equation, a non-canonical scalar.
std::vector<std::uint8_t> add_group_order(std::vector<std::uint8_t> signature) {
  // Expects a 64-byte signature, R in the first half and S in the second.
  unsigned carry = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    // Both numbers are little-endian, so the addition starts at the lowest byte and carries
    // upward. If S begins with 0x20, then 0x20 + 0xed = 0x10d stores 0x0d and carries 1. S is
    // below l, so the sum is below 2l, fits in 32 bytes and leaves no final carry.
    const unsigned sum = signature[32 + i] + kGroupOrder[i] + carry;
    signature[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  return signature;
}

// A signature whose R is the identity point and whose S makes
// [S]B - [k]A = R hold: a verifier without the small-order test accepts it.
std::vector<std::uint8_t> identity_r_signature(const TestKey& key, std::span<const std::uint8_t> message) {
  std::array<std::uint8_t, 32> identity{};
  // The identity point has y = 1 and x = 0, which encodes as a first byte of 1 followed by zeros.
  identity[0] = 1;
  // The reduction below reads 64 bytes, but the secret scalar fills only the first 32. The zero
  // upper half leaves the little-endian value unchanged.
  std::array<std::uint8_t, 64> wide{};
  crypto_sign_ed25519_sk_to_curve25519(wide.data(), key.secret_key.data());  // the clamped secret scalar
  std::array<std::uint8_t, 32> a{};
  // The base point has order l, so the scalar reduced modulo l still gives the same public key A =
  // [a]B.
  crypto_core_ed25519_scalar_reduce(a.data(), wide.data());
  // Computes k as Ed25519 defines it, the SHA-512 of R, A and the message in that order. Another
  // order would give a k the verifier does not compute, and the signature would fail for the wrong
  // reason.
  crypto_hash_sha512_state state;
  crypto_hash_sha512_init(&state);
  crypto_hash_sha512_update(&state, identity.data(), identity.size());
  crypto_hash_sha512_update(&state, key.public_key.data(), key.public_key.size());
  crypto_hash_sha512_update(&state, message.data(), message.size());
  std::array<std::uint8_t, 64> hash{};
  crypto_hash_sha512_final(&state, hash.data());
  std::array<std::uint8_t, 32> k{};
  crypto_core_ed25519_scalar_reduce(k.data(), hash.data());
  std::array<std::uint8_t, 32> s{};
  // With S = k * a, [S]B equals [k]A and their difference is the identity point used as R. The
  // product is already reduced modulo l, so this signature is not refused for a non-canonical S,
  // as the "S + l" row is.
  crypto_core_ed25519_scalar_mul(s.data(), k.data(), a.data());
  // Check the construction itself: [S]B and [k]A are the same point.
  std::array<std::uint8_t, 32> s_b{};
  std::array<std::uint8_t, 32> k_a{};
  // The variants without clamping are needed, since clamping would change bits of the scalars and
  // break the equality.
  EXPECT_EQ(crypto_scalarmult_ed25519_base_noclamp(s_b.data(), s.data()), 0);
  EXPECT_EQ(crypto_scalarmult_ed25519_noclamp(k_a.data(), k.data(), key.public_key.data()), 0);
  EXPECT_EQ(s_b, k_a);
  std::vector<std::uint8_t> signature(64);
  std::copy(identity.begin(), identity.end(), signature.begin());
  std::copy(s.begin(), s.end(), signature.begin() + 32);
  return signature;
}

// One case of the table. A false in expect still means a verified manifest, only not a newer one.
struct Row {
  std::string name;
  std::string input;
  std::string keys;                                   // key-set text
  std::expected<bool /*newer*/, UpdateError> expect;  // verified (newer or not) or the error
};

class VerifyManifestTable : public ::testing::Test {
 protected:
  TestKey alpha = TestKey::make();
  TestKey beta = TestKey::make();
  // Uses alpha and beta, so it has to be declared after them: members are initialized in the order
  // of their declaration.
  std::string both = alpha.entry("alpha") + ";" + beta.entry("beta");

  // The kid is raw JSON, so a name comes with its quotes, as in "\"beta\"", and an empty text
  // leaves the key out. The signature is always alpha's, whatever key the kid names.
  [[nodiscard]] std::string by_alpha(const std::string& manifest, std::string_view kid = "") const {
    return signed_envelope(manifest, alpha, kid);
  }
  // Takes the signature as plain bytes, so a row can pass one of the wrong length or one no key
  // produced.
  [[nodiscard]] std::string with_signature(const std::string& manifest, const std::vector<std::uint8_t>& sig) const {
    return envelope_json(encode_base64url(bytes_of(manifest)), "", encode_base64url(sig));
  }
};

TEST_F(VerifyManifestTable, EveryEnvelope) {
  const std::string good = manifest_json();
  const std::string good_b64 = encode_base64url(bytes_of(good));
  // Ed25519 signing is deterministic, so this equals the signature inside by_alpha(good), and rows
  // may mix the two.
  const auto good_sig = alpha.sign(bytes_of(good));
  const std::string good_sig_b64 = encode_base64url(good_sig);
  const std::string envelope = by_alpha(good);
  // JSON allows white space after the value, so only the length changes. The total must be at
  // least the envelope's own size, because the unsigned subtraction would wrap around otherwise.
  auto padded_to = [&](std::size_t total) { return envelope + std::string(total - envelope.size(), ' '); };
  auto flipped = good_sig;
  // Byte 10 lies in R, the first 32 bytes, so this row damages R while "S + l" changes S.
  flipped[10] ^= 0x01;
  auto sig63 = good_sig;
  sig63.pop_back();
  auto sig65 = good_sig;
  sig65.push_back(0);
  std::array<std::uint8_t, 32> identity{};
  identity[0] = 1;
  // The key-set parser accepts this key, as the loop below requires, so the refusal has to come
  // from the signature check.
  const std::string identity_key = "zero=" + encode_base64url(identity);
  std::vector<std::uint8_t> identity_sig(identity.begin(), identity.end());
  identity_sig.resize(64, 0);  // R = identity, S = 0: holds for any message under A = identity

  const auto no_key = UpdateError::NotConfigured;
  const auto bad_manifest = UpdateError::BadManifest;
  const auto bad_sig = UpdateError::BadSignature;
  // Rows with two faults fix the order of the checks. The 70,000-byte input is over the size limit
  // but reports the empty key set, and version 1.2 with a wrong channel reports the version.
  // Numbers sit on their limits: 400 MiB is 419430400 bytes, 4294967297 is 2^32 + 1 and would
  // become 1 if cut to 32 bits, and 18446744073709551616 is 2^64 and would wrap to 0. The "key
  // twice" row closes the sig string early to slip in a second sig key.
  const std::vector<Row> rows = {
      // The key set comes first, before the input is looked at.
      {"empty key set", envelope, "", std::unexpected(no_key)},
      {"empty key set, long input", std::string(70000, 'x'), "", std::unexpected(no_key)},
      {"empty key set, not JSON", "not json", " ; ", std::unexpected(no_key)},
      // Size, then the envelope record.
      {"65,536 bytes are read", padded_to(65536), both, true},
      {"65,537 bytes are not", padded_to(65537), both, std::unexpected(bad_manifest)},
      {"not JSON", "{\"manifest\":", both, std::unexpected(bad_manifest)},
      {"text after the value", envelope + " {}", both, std::unexpected(bad_manifest)},
      {"byte-order mark before the envelope", "\xEF\xBB\xBF" + envelope, both, std::unexpected(bad_manifest)},
      {"key twice", envelope_json(good_b64, "", good_sig_b64 + "\",\"sig\":\"" + good_sig_b64), both,
       std::unexpected(bad_manifest)},
      {"sig missing", "{\"manifest\":\"" + good_b64 + "\"}", both, std::unexpected(bad_manifest)},
      {"manifest not a string", "{\"manifest\":5,\"sig\":\"" + good_sig_b64 + "\"}", both,
       std::unexpected(bad_manifest)},
      {"kid a number", envelope_json(good_b64, "7", good_sig_b64), both, std::unexpected(bad_manifest)},
      {"array form", "[\"" + good_b64 + "\",null,\"" + good_sig_b64 + "\"]", both, true},
      {"array form too short", "[\"" + good_b64 + "\",\"" + good_sig_b64 + "\"]", both,
       std::unexpected(bad_manifest)},
      {"unknown key skipped", envelope_json(good_b64, "null,\"extra\":[1,{\"a\":2}]", good_sig_b64), both, true},
      // Base64url of both fields, each with its own error.
      {"manifest padded", envelope_json(good_b64 + "=", "", good_sig_b64), both, std::unexpected(bad_manifest)},
      {"manifest with white space", envelope_json(good_b64.substr(0, 8) + " " + good_b64.substr(8), "", good_sig_b64),
       both, std::unexpected(bad_manifest)},
      {"sig padded", envelope_json(good_b64, "", good_sig_b64 + "=="), both, std::unexpected(bad_sig)},
      {"sig of 63 bytes", with_signature(good, sig63), both, std::unexpected(bad_sig)},
      {"sig of 65 bytes", with_signature(good, sig65), both, std::unexpected(bad_sig)},
      // Which keys are tried.
      {"kid names no key", by_alpha(good, "\"gamma\""), both, std::unexpected(bad_sig)},
      {"kid names the other key", by_alpha(good, "\"beta\""), both, std::unexpected(bad_sig)},
      {"kid names the signer", by_alpha(good, "\"alpha\""), both, true},
      {"kid null tries every key", signed_envelope(good, beta, "null"), both, true},
      {"no kid tries every key", signed_envelope(good, beta), both, true},
      {"signed by a stranger", signed_envelope(good, TestKey::make()), both, std::unexpected(bad_sig)},
      // The signature covers the exact bytes.
      {"one space added", envelope_json(encode_base64url(bytes_of(good + " ")), "", good_sig_b64), both,
       std::unexpected(bad_sig)},
      {"one bit flipped", with_signature(good, flipped), both, std::unexpected(bad_sig)},
      {"S + l", with_signature(good, add_group_order(good_sig)), both, std::unexpected(bad_sig)},
      {"identity point as R", with_signature(good, identity_r_signature(alpha, bytes_of(good))), both,
       std::unexpected(bad_sig)},
      {"identity point as A", with_signature(good, identity_sig), identity_key, std::unexpected(bad_sig)},
      // The manifest record, read only after the signature verified.
      {"manifest not JSON", by_alpha("{\"v\":1,"), both, std::unexpected(bad_manifest)},
      {"byte-order mark before the manifest", by_alpha("\xEF\xBB\xBF" + good), both, std::unexpected(bad_manifest)},
      {"manifest key twice", by_alpha(manifest_json({{"size", "1,\"size\":1234"}})), both,
       std::unexpected(bad_manifest)},
      {"manifest without url", by_alpha(manifest_json({{"url", "<absent>"}})), both, std::unexpected(bad_manifest)},
      {"notes null, unknown key", by_alpha(manifest_json({{"notes_en", "null"}, {"mirror", "[1,2]"}})), both, true},
      {"manifest array of 8",
       by_alpha("[1,\"production\",\"QDVQ\",\"linux-x86_64\",\"0.2.0\",\"https://u.example/a\",\"" + kDigest +
                "\",10]"),
       both, true},
      {"manifest array of 12",
       by_alpha("[1,\"production\",\"QDVQ\",\"linux-x86_64\",\"0.2.0\",\"https://u.example/a\",\"" + kDigest +
                "\",10,null,null,null,null]"),
       both, std::unexpected(bad_manifest)},
      // Field checks in their order.
      {"v 2", by_alpha(manifest_json({{"v", "2"}})), both, std::unexpected(bad_manifest)},
      {"v 1.0", by_alpha(manifest_json({{"v", "1.0"}})), both, std::unexpected(bad_manifest)},
      {"v \"1\"", by_alpha(manifest_json({{"v", "\"1\""}})), both, std::unexpected(bad_manifest)},
      {"v past 32 bits", by_alpha(manifest_json({{"v", "4294967297"}})), both, std::unexpected(bad_manifest)},
      {"product in other case", by_alpha(manifest_json({{"product", "\"qdvq\""}})), both,
       std::unexpected(bad_manifest)},
      {"version 1.2, wrong channel", by_alpha(manifest_json({{"version", "\"1.2\""}, {"channel", "\"beta\""}})), both,
       std::unexpected(bad_manifest)},
      {"version 1.2.3.4", by_alpha(manifest_json({{"version", "\"1.2.3.4\""}})), both,
       std::unexpected(bad_manifest)},
      {"other channel", by_alpha(manifest_json({{"channel", "\"staging\""}})), both,
       std::unexpected(UpdateError::WrongChannel)},
      {"channel with a space", by_alpha(manifest_json({{"channel", "\"production \""}})), both,
       std::unexpected(UpdateError::WrongChannel)},
      {"other platform", by_alpha(manifest_json({{"platform", "\"linux-aarch64\""}})), both,
       std::unexpected(UpdateError::WrongPlatform)},
      {"digest upper case", by_alpha(manifest_json({{"sha256", "\"" + ascii_upper(kDigest) + "\""}})), both, true},
      {"digest of 63", by_alpha(manifest_json({{"sha256", "\"" + kDigest.substr(1) + "\""}})), both,
       std::unexpected(bad_manifest)},
      {"digest of 65", by_alpha(manifest_json({{"sha256", "\"" + kDigest + "0\""}})), both,
       std::unexpected(bad_manifest)},
      {"digest not hex", by_alpha(manifest_json({{"sha256", "\"" + kDigest.substr(1) + "g\""}})), both,
       std::unexpected(bad_manifest)},
      {"url HTTPS://", by_alpha(manifest_json({{"url", "\"HTTPS://updates.example/a\""}})), both,
       std::unexpected(bad_manifest)},
      {"url http://", by_alpha(manifest_json({{"url", "\"http://updates.example/a\""}})), both,
       std::unexpected(bad_manifest)},
      {"size 400 MiB", by_alpha(manifest_json({{"size", "419430400"}})), both, true},
      {"size 0", by_alpha(manifest_json({{"size", "0"}})), both, std::unexpected(bad_manifest)},
      {"size 400 MiB + 1", by_alpha(manifest_json({{"size", "419430401"}})), both, std::unexpected(bad_manifest)},
      {"size past 64 bits", by_alpha(manifest_json({{"size", "18446744073709551616"}})), both,
       std::unexpected(bad_manifest)},
      {"size negative", by_alpha(manifest_json({{"size", "-1"}})), both, std::unexpected(bad_manifest)},
      {"size with exponent", by_alpha(manifest_json({{"size", "1e3"}})), both, std::unexpected(bad_manifest)},
      // Newer or not.
      {"same version", by_alpha(manifest_json({{"version", "\"0.1.0\""}})), both, false},
      {"pre-release of the same", by_alpha(manifest_json({{"version", "\"0.1.0-rc1\""}})), both, false},
      {"older", by_alpha(manifest_json({{"version", "\"0.0.9\""}})), both, false},
      {"v0.1.1", by_alpha(manifest_json({{"version", "\"v0.1.1\""}})), both, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The texts "" and " ; " must parse as well. They give a set without keys, not a parse error,
    // and verify_manifest then answers NotConfigured.
    const auto keys = KeySet::parse(row.keys);
    ASSERT_TRUE(keys.has_value()) << keys.error();
    const auto outcome = verify_manifest(bytes_of(row.input), *keys, kParams);
    // Both sides must agree on success before either is opened, since the branches below read the
    // value or the error of each.
    ASSERT_EQ(outcome.has_value(), row.expect.has_value())
        << (outcome ? "verified" : std::string(code_string(outcome.error())));
    if (outcome) {
      // There are two layers: the outer result says whether the manifest verified, and the inner
      // one holds something only when its version is newer than the one in kParams.
      EXPECT_EQ(outcome->has_value(), *row.expect);
    } else {
      EXPECT_EQ(outcome.error(), row.expect.error()) << code_string(outcome.error());
    }
  }
}

// RFC 8032 section 7.1, tests 1 to 3 and SHA(abc): public key, message,
// signature. The signatures verify, so the envelope fails only at the
// manifest reader (their messages are not manifests); one bit less and
// they fail at the signature.
TEST(VerifyManifestRfc8032, VectorsVerify) {
  struct Vector {
    std::string_view public_key;
    std::string_view message;
    std::string_view signature;
  };
  const Vector vectors[] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f"
       "0595bbe24655141438e7a100b"},
      {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2ea"
       "eb4302aeeb00d291612bb0c00"},
      {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e"
       "9716ed28dc027beceea1ec40a"},
      {"ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423"
       "643ce80e2a9ac94fa54ca49f",
       "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179"
       "c138ac17ad9bef1177331a704"},
  };
  for (const Vector& vector : vectors) {
    SCOPED_TRACE(vector.public_key);
    // The vectors give their keys in hex while a key set wants base64url, so the key is converted
    // and entered under the id "rfc".
    const auto keys = KeySet::parse("rfc=" + encode_base64url(from_hex(vector.public_key)));
    ASSERT_TRUE(keys.has_value());
    // The first vector signs an empty message. from_hex returns an empty vector for it, and the
    // envelope carries an empty manifest string.
    const auto message = from_hex(vector.message);
    auto signature = from_hex(vector.signature);
    // Asks the key set directly, with no id. BadManifest below could also come from a malformed
    // envelope, so this line is the proof that the signature itself verifies.
    EXPECT_TRUE(keys->verify_any(std::nullopt, message, signature));
    const std::string envelope = envelope_json(encode_base64url(message), "\"rfc\"", encode_base64url(signature));
    const auto read = verify_manifest(bytes_of(envelope), *keys, kParams);
    ASSERT_FALSE(read.has_value());
    // Reaching the manifest reader means the signature check was passed, because that check comes
    // first.
    EXPECT_EQ(read.error(), UpdateError::BadManifest);

    // Byte 63 is the top byte of S, so this changes S by 2^248. In the first vector the last byte
    // goes from 0x0b to 0x0a.
    signature[63] ^= 0x01;
    const std::string broken = envelope_json(encode_base64url(message), "\"rfc\"", encode_base64url(signature));
    const auto refused = verify_manifest(bytes_of(broken), *keys, kParams);
    ASSERT_FALSE(refused.has_value());
    // Message, key and kid are the same as before, so the different error comes from the changed
    // bit alone.
    EXPECT_EQ(refused.error(), UpdateError::BadSignature);
  }
}

TEST(ManifestInfo, CopiesTheSummaryWithEmptyNotesWhenNone) {
  // Covers both ways of having no notes, a missing key and an explicit null. Each reads as an
  // empty string in the summary.
  const auto manifest = read_manifest(manifest_json({{"notes_en", "<absent>"}, {"notes_th", "null"}}));
  ASSERT_TRUE(manifest.has_value());
  const UpdateInfo info = manifest->info();
  EXPECT_EQ(info.version, "0.2.0");
  EXPECT_EQ(info.channel, "production");
  EXPECT_EQ(info.size, 1234u);
  EXPECT_EQ(info.notes_en, "");
  EXPECT_EQ(info.notes_th, "");
  const auto with_notes = read_manifest(manifest_json({{"notes_th", "\"\u0e41\u0e01\u0e49\u0e44\u0e02\""}}));
  ASSERT_TRUE(with_notes.has_value());
  EXPECT_EQ(with_notes->info().notes_en, "Faster exports");
  EXPECT_EQ(with_notes->info().notes_th, "\u0e41\u0e01\u0e49\u0e44\u0e02");
}

}  // namespace
}  // namespace qd_vanteq_lib::update
