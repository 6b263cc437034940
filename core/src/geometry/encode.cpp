// geometry/encode.cpp: final encoding and the JPEG byte-target search.
#include "geometry/encode.hpp"

#include <algorithm>

namespace vanteq_core::edit {

// Turns a finished picture into file bytes through a replaceable set of encoder functions,
// searching for a JPEG quality when there is a byte target. PNG and WebP are encoded once. JPEG
// tries the requested quality, then the floor, and halves the range between them only when the
// floor fits and the request does not. Throughout the search, best holds the file encoded at
// quality low, so the two must change together.
const Encoders& codec_encoders() {
  static const Encoders encoders{
      [](const Picture& p, std::uint8_t q, std::array<std::uint8_t, 3> bg) { return codec::encode_jpeg(p, q, bg); },
      [](const Picture& p, codec::PngLevel level) { return codec::encode_png(p, level); },
      [](const Picture& p) { return codec::encode_webp(p); },
  };
  return encoders;
}

Result<FinalEncoding> encode_final(const Picture& picture, ImageFormat output, const resize::ResizeOptions& options,
                                   const CompressOptions& compress, const Encoders& encoders) {
  if (output == ImageFormat::Png) {
    auto bytes = encoders.png(picture, options.png_level);
    if (!bytes) return std::unexpected(bytes.error());
    return FinalEncoding{std::move(*bytes), std::nullopt, false};
  }
  if (output == ImageFormat::Webp) {
    auto bytes = encoders.webp(picture);
    if (!bytes) return std::unexpected(bytes.error());
    return FinalEncoding{std::move(*bytes), std::nullopt, false};
  }

  const std::array<std::uint8_t, 3> background =
      options.mode == resize::FitMode::Pad ? options.pad_color : std::array<std::uint8_t, 3>{255, 255, 255};
  // The quality reported is the one encoded: the encoder turns 0 into 1.
  const auto q = static_cast<std::uint8_t>(std::clamp<unsigned>(options.quality, 1, 100));
  auto first = encoders.jpeg(picture, q, background);
  if (!first) return std::unexpected(first.error());
  const std::uint64_t target = compress.target_bytes.value_or(0);
  if (target == 0 || first->size() <= target) return FinalEncoding{std::move(*first), q, false};

  std::uint8_t low = std::min(q, kMinSearchQuality);
  std::vector<std::uint8_t> best;
  // A request of 20 or less has nothing lower to try: for 15, low is 15 and the first file is
  // returned as a miss.
  if (low == q) {
    best = std::move(*first);  // already encoded at the floor, and it is too big
  } else {
    auto floor = encoders.jpeg(picture, low, background);
    if (!floor) return std::unexpected(floor.error());
    best = std::move(*floor);
  }
  if (best.size() > target) return FinalEncoding{std::move(best), low, true};

  // low fits, high does not: halve the gap until they meet.
  std::uint8_t high = q;
  // From 20 and 90 the first trial is 55, then 72 if it fits or 37 if not; the widest range, 20 to
  // 100, takes at most seven trials. Halving relies on files growing with quality.
  while (high > low + 1) {
    const auto mid = static_cast<std::uint8_t>(low + (high - low) / 2);
    auto attempt = encoders.jpeg(picture, mid, background);
    if (!attempt) return std::unexpected(attempt.error());
    if (attempt->size() <= target) {
      low = mid;
      best = std::move(*attempt);
    } else {
      high = mid;
    }
  }
  return FinalEncoding{std::move(best), low, false};
}

}  // namespace vanteq_core::edit
