// masks/atomic_write.hpp: replaces one whole file through a temporary file and
// a rename, so readers see either the old file or the new one, never a part.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "base/platform.hpp"

namespace qd_vanteq_lib::masks {

// The temporary name for `target`: its last extension replaced by "tmp", the
// process id and a per-process counter ("k.mask.png" -> "k.mask.tmp4711-3",
// "k.meta" -> "k.tmp4711-4"). Every call gives a new name, so two writers of
// one target never share a temporary file.
[[nodiscard]] std::string temporary_name_for(std::string_view target);

// Writes `bytes` to a new temporary file (created exclusively) beside
// `target` and renames it over `target`. On any failure the temporary file is
// removed and `target` is left as it was.
[[nodiscard]] std::expected<void, vanteq_core::platform::IoError> write_atomic(std::string_view target,
                                                                               std::span<const std::uint8_t> bytes);

}  // namespace qd_vanteq_lib::masks
