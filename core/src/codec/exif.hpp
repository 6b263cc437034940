// codec/exif.hpp: reads the orientation tag from an EXIF block. The codecs find the
// block (JPEG APP1, PNG eXIf, WebP EXIF); codec/codec.hpp applies the orientation.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace vanteq_core::exif {

// The orientation (1..8) stored in IFD0 of `block`, which is either a bare
// TIFF structure or one preceded by "Exif\0\0" (as in a JPEG APP1 segment).
// Every offset is checked against the block; anything malformed, missing or
// outside 1..8 gives nothing.
[[nodiscard]] std::optional<std::uint16_t> orientation(std::span<const std::uint8_t> block);

}  // namespace vanteq_core::exif
