// masks/apply.hpp: applies a picture's saved background mask right after decoding
// (transparent, or flattened onto a colour, optionally cleaning edge colours)
// and turns a mask file made elsewhere into a mask. Session files live in
// masks/session.hpp, the brush in masks/brush.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/pixels.hpp"
#include "base/platform.hpp"

namespace vanteq_core::refine {

struct RefineOptions {
  bool enabled = false;                           // apply the saved mask at all
  bool transparent = true;                        // RGBA result; false flattens onto `bg` (RGB)
  std::array<std::uint8_t, 3> bg{255, 255, 255};  // background colour when not transparent
  bool decontaminate = false;                     // clean the colours of soft edge pixels
  std::string dir;  // folder of the mask sessions; not part of the JSON form, set by the commands
  bool operator==(const RefineOptions&) const = default;
};

// Why the saved mask was not applied.
enum class RefineStatus : std::uint8_t {
  Missing,  // "refine-missing": the picture has no saved mask
  Stale,    // "refine-stale": the mask belongs to another version of the picture
  Invalid,  // "refine-invalid": the session cannot be read
};
[[nodiscard]] std::string_view note_text(RefineStatus status);

struct Refined {
  Picture picture;                    // masked, or unchanged
  std::optional<RefineStatus> status;  // none when applied or when refine is off
};

// Applies the picture's saved mask when `options.enabled`. Never fails: every
// problem leaves the picture as decoded and is reported as a status.
[[nodiscard]] Refined apply_opt(const FileSystem& fs, std::string_view picture_path, Picture picture,
                                const RefineOptions& options);

// Multiplies the picture's alpha by the mask (rounded), then optionally
// decontaminates and flattens. 8-bit RGBA when `transparent`, else 8-bit RGB.
// Pixels beyond the mask's length keep their alpha.
[[nodiscard]] Picture compose(Picture picture, std::span<const std::uint8_t> mask, const RefineOptions& options);

// Moves the colours of partly transparent pixels of `composed` towards their
// fully kept neighbours (7 × 7 window) in place, reading only `original`
// (the same pixels before composing). Both 8-bit RGBA, width × height;
// anything else is left unchanged.
void decontaminate(Picture& composed, const Picture& original, std::uint32_t width, std::uint32_t height);

// A mask file of any supported format as width × height bytes: its alpha
// when some pixel is transparent, otherwise its luminance. The upright size
// is checked from the header before decoding, and again after:
// InvalidOptions "Mask is {}×{} but the image is {}×{}; they must be the same size".
[[nodiscard]] Result<std::vector<std::uint8_t>> import_mask_png(std::span<const std::uint8_t> bytes,
                                                               std::uint32_t width, std::uint32_t height);

// The alpha bytes of an 8-bit RGBA picture, one per pixel.
[[nodiscard]] std::vector<std::uint8_t> alpha_of(const Picture& rgba8);

}  // namespace vanteq_core::refine
