// encode.hpp: the final encoding of a finished picture in its output format,
// with the JPEG quality search for a file-size target. The job's edit options
// gather in batch/edit_options.hpp, size planning in geometry/resize.hpp, file names in
// geometry/naming.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "codec/codec.hpp"
#include "base/error.hpp"
#include "codec/formats.hpp"
#include "base/pixels.hpp"
#include "geometry/resize.hpp"

namespace vanteq_core::edit {

// The byte target of the final encoding.
struct CompressOptions {
  std::optional<std::uint64_t> target_bytes;  // largest acceptable JPEG size; none or 0 = no target
  bool operator==(const CompressOptions&) const = default;
};

// The encoders the final encoding calls; tests put in their own to steer the
// quality search. Defaults: the codec module's.
struct Encoders {
  std::function<Result<std::vector<std::uint8_t>>(const Picture&, std::uint8_t quality,
                                                  std::array<std::uint8_t, 3> background)>
      jpeg;
  std::function<Result<std::vector<std::uint8_t>>(const Picture&, codec::PngLevel)> png;
  std::function<Result<std::vector<std::uint8_t>>(const Picture&)> webp;
};

[[nodiscard]] const Encoders& codec_encoders();

struct FinalEncoding {
  std::vector<std::uint8_t> bytes;
  std::optional<std::uint8_t> quality_used;  // JPEG only: the quality actually encoded (1..100)
  bool target_missed = false;  // even the lowest quality tried is larger than the target
};

// Lowest quality the byte-target search goes down to.
inline constexpr std::uint8_t kMinSearchQuality = 20;

// Encodes `picture` as `output`. JPEG flattens transparency onto pad_color in
// pad mode, else onto white. With a JPEG byte target, the highest quality
// between min(q, 20) and q (q = quality clamped to 1..100) whose file fits is
// used; when none fits, the quality-20 file is returned with target_missed.
// PNG uses png_level, WebP is lossless; both ignore a byte target. Encoder
// errors are returned as they are.
[[nodiscard]] Result<FinalEncoding> encode_final(const Picture& picture, ImageFormat output,
                                                 const resize::ResizeOptions& options,
                                                 const CompressOptions& compress,
                                                 const Encoders& encoders = codec_encoders());

}  // namespace vanteq_core::edit

namespace vanteq_core {
using edit::CompressOptions;
}  // namespace vanteq_core
