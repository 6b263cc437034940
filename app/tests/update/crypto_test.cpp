// Strict Base64url, curve-point checks and key sets.
#include "update/crypto.hpp"

#include <gtest/gtest.h>

#include "update/keyset.hpp"
#include "update/test_keys.hpp"

namespace qd_vanteq_lib::update {
namespace {

using testing::TestKey;

// Lets decoded bytes be compared with the literals in the table.
std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(Base64url, DecodesStrictlyWithoutPadding) {
  struct Row {
    std::string_view text;
    // An empty text is not a refusal: "" decodes to zero bytes, so absence needs a value of its
    // own.
    std::optional<std::string_view> decoded;  // none: refused
  };
  // Leftover bits explain "YR": Y is 011000 and Q is 010000, which gives 01100001, the letter a,
  // plus four zero bits. R is 010001, so its leftover is 0001. Accepting it would give one byte
  // string two spellings.
  const Row rows[] = {
      {"", ""},
      {"YQ", "a"},
      {"YWI", "ab"},
      {"YWJj", "abc"},
      {"YWJjZA", "abcd"},
      {"_-8", "\xff\xef"},
      {"A", std::nullopt},        // one character over (length 1 modulo 4)
      {"YWJjZ", std::nullopt},    // the same after a full group
      {"YQ==", std::nullopt},     // padding
      {"YQ=", std::nullopt},
      {"YR", std::nullopt},       // leftover low bits not zero
      {"YWJjZB", std::nullopt},
      {"+/8", std::nullopt},      // the standard alphabet's characters
      {"YW Jj", std::nullopt},    // white space
      {"YWJj\n", std::nullopt},
      {"YW.j", std::nullopt},
  };
  for (const Row& row : rows) {
    const auto decoded = decode_base64url(row.text);
    SCOPED_TRACE(row.text);
    ASSERT_EQ(decoded.has_value(), row.decoded.has_value());
    if (decoded) {
      EXPECT_EQ(text_of(*decoded), *row.decoded);
    }
  }
  // Five bytes make one full group and a partial one, and the first group encodes to "APv_", so
  // the round trip also covers a character special to the URL alphabet.
  const std::vector<std::uint8_t> all = {0x00, 0xfb, 0xff, 0x10, 0x83};
  EXPECT_EQ(decode_base64url(encode_base64url(all)), all);
  // 64 bytes are 21 full groups and one byte over, 84 + 2 characters. 32 bytes are 10 groups and
  // two over, 40 + 3.
  EXPECT_EQ(encode_base64url(std::vector<std::uint8_t>(64, 0)).size(), 86u);
  EXPECT_EQ(encode_base64url(std::vector<std::uint8_t>(32, 0)).size(), 43u);
}

TEST(CurvePoint, AcceptsEveryDecompressingPointSmallOrderIncluded) {
  // An encoded key stores y with its lowest byte first, so setting byte 0 alone makes y that small
  // number. This point has small order and is accepted: the check asks only whether the point
  // decompresses.
  Ed25519Key identity{};
  identity[0] = 1;  // y = 1, x = 0
  Ed25519Key off_curve{};
  off_curve[0] = 2;  // y = 2 has no x on the curve
  EXPECT_TRUE(is_curve_point(identity));
  EXPECT_FALSE(is_curve_point(off_curve));
  EXPECT_TRUE(is_curve_point(TestKey::make().public_key));
}

TEST(KeySetParse, ReadsEntriesAndNamesTheFirstBadOne) {
  const TestKey first = TestKey::make();
  const TestKey second = TestKey::make();
  const std::string first_key = encode_base64url(first.public_key);
  // This key has the right length and encodes normally, so it gets past the first two checks and
  // only the curve check can refuse it.
  Ed25519Key off_curve{};
  off_curve[0] = 2;
  const std::string off_curve_key = encode_base64url(off_curve);

  struct Row {
    std::string text;
    std::vector<std::string> ids;  // expected ids when the parse succeeds
    std::string error;             // expected message otherwise
  };
  // Blank entries are skipped, repeated ids are kept in order and an empty id is allowed. Accepted
  // ids are trimmed, but messages quote the id with the white space before the equals sign, as in
  // 'k1 '. The first equals sign splits the entry, so one at the end belongs to the key and fails
  // as Base64url.
  const std::vector<Row> rows = {
      {"", {}, ""},
      {" ;\t; \n;", {}, ""},
      {first.entry("alpha"), {"alpha"}, ""},
      {first.entry("alpha") + ";", {"alpha"}, ""},
      {"  alpha \t= " + first_key + "  ", {"alpha"}, ""},
      {first.entry("b") + "; " + second.entry("a") + ";" + second.entry("b"), {"b", "a", "b"}, ""},
      {"=" + first_key, {""}, ""},
      {"  noequals  ", {}, "bad key entry 'noequals'"},
      {first.entry("ok") + "; broken", {}, "bad key entry 'broken'"},
      {"k1 =abc!", {}, "key 'k1 ' is not base64url"},
      {"k1=" + first_key + "=", {}, "key 'k1' is not base64url"},
      {"k1=AAAA", {}, "key 'k1' must be 32 bytes"},
      {"k1=" + encode_base64url(std::vector<std::uint8_t>(33, 1)), {}, "key 'k1' must be 32 bytes"},
      {" k2\t=" + off_curve_key, {}, "key 'k2\t' is not a valid Ed25519 public key"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const auto parsed = KeySet::parse(row.text);
    if (!row.error.empty()) {
      // One bad entry fails the whole list, even after a good one; there is no partial set.
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(parsed.error(), row.error);
      continue;
    }
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    std::vector<std::string> ids;
    for (const KeyEntry& entry : parsed->entries()) {
      ids.push_back(entry.id);
    }
    EXPECT_EQ(ids, row.ids);
  }
}

TEST(KeySetVerify, ChoosesCandidatesByKeyId) {
  const TestKey alpha = TestKey::make();
  const TestKey beta = TestKey::make();
  const TestKey stranger = TestKey::make();
  // Two entries share the id "dup"; the second holds the signing key.
  const auto set = KeySet::parse(alpha.entry("alpha") + ";" + beta.entry("beta") + ";" + stranger.entry("dup") + ";" +
                                 beta.entry("dup"));
  ASSERT_TRUE(set.has_value());
  const auto message = testing::bytes_of("signed bytes");
  const auto by_beta = beta.sign(message);
  // One byte short of an Ed25519 signature's 64, to show that a wrong length is refused and does
  // not count as a match.
  auto short_signature = by_beta;
  short_signature.pop_back();

  struct Row {
    std::optional<std::string_view> kid;
    std::vector<std::uint8_t> signature;
    bool verifies;
  };
  // Without an id the search passes over alpha and succeeds at beta. With "dup" the stranger's
  // entry fails first and the second entry succeeds, so the search must not stop at the first
  // matching id. In the last row the signature comes from a key in the set but covers another
  // message.
  const Row rows[] = {
      {std::nullopt, by_beta, true},            // every key, in order
      {"beta", by_beta, true},
      {"alpha", by_beta, false},                // only the named key is tried
      {"nobody", by_beta, false},
      {"dup", by_beta, true},                   // every entry of that id
      {"BETA", by_beta, false},                 // ids compare byte for byte
      {std::nullopt, short_signature, false},
      {std::nullopt, stranger.sign(testing::bytes_of("other bytes")), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kid.value_or("(none)"));
    EXPECT_EQ(set->verify_any(row.kid, message, row.signature), row.verifies);
  }
  // An empty set accepts nothing, not even a correct signature.
  EXPECT_FALSE(KeySet().verify_any(std::nullopt, message, by_beta));
}

}  // namespace
}  // namespace qd_vanteq_lib::update
