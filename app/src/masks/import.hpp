// masks/import.hpp: a mask file made elsewhere becomes the picture's mask
// (and the base of later brush work).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/memory.hpp"
#include "base/platform.hpp"
#include "masks/replies.hpp"

namespace qd_vanteq_lib::masks {

// Largest mask file read: 256 MiB.
inline constexpr std::uint64_t kMaxMaskFileBytes = 268'435'456;

// The whole mask file, 1..kMaxMaskFileBytes bytes. Errors: "Cannot read the
// mask file: {}" (metadata or content unreadable) and "The mask file is empty
// or too large" (by its metadata, and again by what was actually read, since
// the file may grow in between).
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> read_mask_file(std::string_view mask_path);

// Reads the mask file, turns it into a mask of the picture's probed size
// (refused before decoding when the sizes differ), decodes the picture to
// fingerprint it ("The picture size changed while importing; try again" when
// it no longer has the probed size) and saves the mask as base and mask with
// no operations.
[[nodiscard]] std::expected<RefineStats, std::string> import_impl(const vanteq_core::FileSystem& fs,
                                                                  vanteq_core::MemoryBudget& budget,
                                                                  std::string_view refine_dir,
                                                                  std::string_view picture_path,
                                                                  std::string_view mask_path);

}  // namespace qd_vanteq_lib::masks
