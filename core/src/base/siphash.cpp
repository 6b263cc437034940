// base/siphash.cpp: SipHash over a whole message held in memory.
#include "base/siphash.hpp"

#include <bit>

namespace vanteq_core::siphash {
namespace {

// The four words of SipHash state. Additions wrap modulo 2^64, which the algorithm relies on, and
// the order of the steps in round() fixes the output.
struct State {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  // The word enters v3 before the rounds and v0 after them; swapping the two changes every hash.
  void absorb(std::uint64_t word, int rounds) {
    v3 ^= word;
    for (int i = 0; i < rounds; ++i) round();
    v0 ^= word;
  }
};

// Builds the word byte by byte, so the result does not depend on the machine's byte order or
// alignment. Bytes 01 02 give 0x0201; n is at most 8, and 0 gives 0.
std::uint64_t load_le(const std::uint8_t* p, std::size_t n) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < n; ++i) word |= std::uint64_t{p[i]} << (8 * i);
  return word;
}

}  // namespace

std::uint64_t hash(int compression_rounds, int final_rounds, std::uint64_t k0, std::uint64_t k1,
                   std::span<const std::uint8_t> message) {
  State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
          k1 ^ 0x7465646279746573ULL};
  // A 13-byte message has full = 8 and leaves 5 bytes for the last word.
  const std::size_t full = message.size() / 8 * 8;
  for (std::size_t i = 0; i < full; i += 8) s.absorb(load_le(message.data() + i, 8), compression_rounds);
  // The last word carries the leftover bytes and the message length mod 256 in its top byte.
  const std::uint64_t last =
      load_le(message.data() + full, message.size() - full) | (std::uint64_t{message.size() & 0xff} << 56);
  // Absorbed even when no bytes are left over, so an empty message still takes this step.
  s.absorb(last, compression_rounds);
  s.v2 ^= 0xff;
  for (int i = 0; i < final_rounds; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace vanteq_core::siphash
