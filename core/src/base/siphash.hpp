// base/siphash.hpp: the SipHash keyed hash (64-bit output) with a chosen number of
// compression and finalisation rounds. The thumbnail cache names its files
// with SipHash-1-3; 2-4 is the reference variant the tests check against.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vanteq_core::siphash {

// SipHash-c-d of `message` under the 128-bit key (k0, k1).
[[nodiscard]] std::uint64_t hash(int compression_rounds, int final_rounds, std::uint64_t k0,
                                 std::uint64_t k1, std::span<const std::uint8_t> message);

[[nodiscard]] inline std::uint64_t hash13(std::uint64_t k0, std::uint64_t k1,
                                          std::span<const std::uint8_t> message) {
  return hash(1, 3, k0, k1, message);
}

}  // namespace vanteq_core::siphash
