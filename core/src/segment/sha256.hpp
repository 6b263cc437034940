// segment/sha256.hpp: SHA-256 (FIPS 180-4) and lower-case hexadecimal text
// of bytes. The segmentation engine checks its embedded model with it; the
// updater renders its file digests with to_hex.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vanteq_core::ai_bgremove::sha256 {

// Incremental SHA-256. Feed bytes with update() in as many pieces as wanted,
// then call finalize() once; the digest equals the published algorithm's.
class Sha256 {
 public:
  Sha256();

  // Absorbs `bytes` (any length, empty included).
  void update(std::span<const std::uint8_t> bytes);
  // Applies the compression function to one 64-byte block.
  void compress(std::span<const std::uint8_t, 64> block);
  // Pads the message and returns the 32-byte digest; the hasher is spent afterwards.
  [[nodiscard]] std::array<std::uint8_t, 32> finalize() &&;

 private:
  std::array<std::uint8_t, 64> buffer_{};  // bytes absorbed since the last full block
  std::array<std::uint32_t, 8> state_;     // running hash value
  std::size_t buffered_ = 0;               // valid bytes in buffer_, 0..63 between calls
  std::uint64_t total_ = 0;                // message bytes absorbed so far
};

// One-call digest of `bytes`.
[[nodiscard]] std::array<std::uint8_t, 32> digest(std::span<const std::uint8_t> bytes);

// Each byte as two lower-case hexadecimal digits, in order, no separators;
// an empty input gives an empty text.
[[nodiscard]] std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace vanteq_core::ai_bgremove::sha256
