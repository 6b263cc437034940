// batch/decode_scale.cpp: the size rule for scaled JPEG decodes.
#include "batch/decode_scale.hpp"

#include "masks/session.hpp"

namespace vanteq_core::batch {
namespace {

// v pixels at eighths/8 are whole pixels.
bool whole(std::uint32_t v, std::uint8_t eighths) { return std::uint64_t{v} * eighths % 8 == 0; }

}  // namespace

// Picks the scale, in eighths, at which a JPEG can be decoded and still serve the output; 8 means
// full size. The first entry of kScaledEighths that passes wins, so the order of that list
// matters.
std::uint8_t decode_eighths(const ScaleInput& in) {
  if (in.format != ImageFormat::Jpeg || in.full_size_needed) return 8;
  const crop::PixelRect& r = in.rect;
  if (in.out_width == 0 || in.out_height == 0 || r.width == 0 || r.height == 0) return 8;
  if (std::uint64_t{in.out_width} * 2 > r.width || std::uint64_t{in.out_height} * 2 > r.height) return 8;
  for (const std::uint8_t e : kScaledEighths) {
    const double w = r.width * (e / 8.0), h = r.height * (e / 8.0);
    if (w < in.out_width * kMinOversample || h < in.out_height * kMinOversample) continue;
    // Each edge must land on a whole pixel, or the crop would shift: 4001 pixels at 4/8 would be
    // 2000.5, so that scale is passed over.
    if (whole(in.width, e) && whole(in.height, e) && whole(r.x, e) && whole(r.y, e) && whole(r.width, e) &&
        whole(r.height, e)) {
      return e;
    }
  }
  return 8;
}

// The division is exact for a scale chosen by decode_eighths; others round down.
crop::PixelRect scaled_rect(crop::PixelRect rect, std::uint8_t eighths) {
  return {rect.x * eighths / 8, rect.y * eighths / 8, rect.width * eighths / 8, rect.height * eighths / 8};
}

bool saved_mask_may_apply(const FileSystem& fs, std::string_view path, const refine::RefineOptions& refine) {
  if (!refine.enabled) return false;
  // Checks only that the file is there, not whether its content fits the picture.
  const std::string meta = refine::session::meta_path(refine.dir, refine::session::session_key(path));
  return fs.file_len(meta).has_value();
}

}  // namespace vanteq_core::batch
