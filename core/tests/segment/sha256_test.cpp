/*
 * Checks the SHA-256 code against known digests, then checks that feeding a message in pieces
 * agrees with hashing it at once, and finally the hex text form. The one-shot tests go through
 * hex_digest, which chains digest and to_hex, so a fault in either shows there.
 */
#include "segment/sha256.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sha = vanteq_core::ai_bgremove::sha256;

namespace {

// A view that owns nothing: the string must outlive its use.
std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string hex_digest(const std::string& s) { return sha::to_hex(sha::digest(as_bytes(s))); }

}  // namespace

TEST(Sha256, PublishedVectorsAcrossPaddingBoundaries) {
  // Digests from FIPS 180-4 examples and sha256sum over runs of 'a'.
  struct Row {
    std::string message;
    const char* digest;
  };
  // Padding adds one byte and an 8-byte length, so 55 bytes just fill a 64-byte block (55 + 1 +
  // 8), while 56 need a second one.
  const Row rows[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.message.size());
    EXPECT_EQ(hex_digest(r.message), r.digest);
  }
}

TEST(Sha256, SplitUpdatesGiveTheSameDigest) {
  std::string message;
  for (int i = 0; i < 1000; ++i) message.push_back(static_cast<char>(i * 7 + 3));
  const auto whole = sha::digest(as_bytes(message));
  // Sizes around the block length leave partial blocks at varying offsets; 129 spans two whole
  // blocks and a byte.
  for (std::size_t piece : {1u, 3u, 55u, 63u, 64u, 65u, 129u}) {
    SCOPED_TRACE(piece);
    sha::Sha256 h;
    for (std::size_t at = 0; at < message.size(); at += piece) {
      h.update(as_bytes(message.substr(at, piece)));
      h.update({});  // empty pieces change nothing
    }
    // finalize is called on an rvalue, so each piece size starts with a new hasher.
    EXPECT_EQ(std::move(h).finalize(), whole);
  }
}

TEST(Sha256, ToHexIsLowerCaseTwoDigitsPerByte) {
  // 0x00 and 0x0f would lose digits without zero padding.
  const std::vector<std::uint8_t> bytes = {0x00, 0x0f, 0xab};
  EXPECT_EQ(sha::to_hex(bytes), "000fab");
  EXPECT_EQ(sha::to_hex({}), "");
  EXPECT_EQ(hex_digest("").size(), 64u);
}
