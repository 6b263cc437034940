// codec/exif.cpp: a bounds-checked walk over IFD0 of a TIFF structure.
#include "codec/exif.hpp"

#include <cstring>

namespace vanteq_core::exif {
namespace {

// Finds the orientation value in an EXIF block by walking the entries of its first directory.
// orientation() drops the optional prefix, takes the byte order from the first two bytes and reads
// the rest through Reader. Its u16 and u32 check nothing, so an offset taken from the block has to
// pass has() before it is read.
constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kTypeShort = 3;

struct Reader {
  std::span<const std::uint8_t> b;
  bool big_endian;

  // Subtracting from the size, instead of adding at and n, keeps a huge offset from wrapping round
  // and passing.
  [[nodiscard]] bool has(std::size_t at, std::size_t n) const { return at <= b.size() && n <= b.size() - at; }
  [[nodiscard]] std::uint16_t u16(std::size_t at) const {
    return big_endian ? std::uint16_t(b[at] << 8 | b[at + 1]) : std::uint16_t(b[at + 1] << 8 | b[at]);
  }
  [[nodiscard]] std::uint32_t u32(std::size_t at) const {
    return big_endian ? std::uint32_t(u16(at)) << 16 | u16(at + 2) : std::uint32_t(u16(at + 2)) << 16 | u16(at);
  }
};

}  // namespace

std::optional<std::uint16_t> orientation(std::span<const std::uint8_t> block) {
  static constexpr std::uint8_t kExifPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (block.size() >= 6 && std::memcmp(block.data(), kExifPrefix, 6) == 0) block = block.subspan(6);
  if (block.size() < 8) return std::nullopt;
  Reader r{block, false};
  if (block[0] == 'M' && block[1] == 'M') r.big_endian = true;
  else if (!(block[0] == 'I' && block[1] == 'I')) return std::nullopt;
  if (r.u16(2) != 42) return std::nullopt;
  const std::size_t ifd = r.u32(4);
  if (!r.has(ifd, 2)) return std::nullopt;
  const std::size_t count = r.u16(ifd);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = ifd + 2 + i * 12;
    // The count comes from the file, so an inflated one ends here at the first entry that does not
    // fit.
    if (!r.has(entry, 12)) return std::nullopt;
    if (r.u16(entry) != kOrientationTag) continue;
    // A single SHORT sits in the first two bytes of the value field.
    if (r.u16(entry + 2) != kTypeShort || r.u32(entry + 4) < 1) return std::nullopt;
    const std::uint16_t v = r.u16(entry + 8);
    if (v < 1 || v > 8) return std::nullopt;
    return v;
  }
  return std::nullopt;
}

}  // namespace vanteq_core::exif
