// masks/commit.hpp: the mask editor's commit: the page's operation list
// replayed over the session's base mask at full size and saved.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "base/memory.hpp"
#include "base/platform.hpp"
#include "masks/brush.hpp"
#include "masks/replies.hpp"

namespace qd_vanteq_lib::masks {

// Memory held while a W × H picture is fingerprinted and its mask replayed:
// W·H·20 + 4 MiB, saturating.
[[nodiscard]] std::uint64_t edit_reservation_bytes(std::uint32_t width, std::uint32_t height);

// Probes and decodes the picture (waiting for memory, never cancelled) only
// to fingerprint it, then replays the first min(cursor, ops) operations over
// the session's base: the saved one when the session is current and has one,
// else a new all-255 base that is saved too. Every operation is saved with
// the clamped cursor. Errors are the engine's messages ("unknown brush mode",
// "invalid stroke: …", probe and decode texts) or the session writer's.
[[nodiscard]] std::expected<RefineStats, std::string> commit_impl(
    const vanteq_core::FileSystem& fs, vanteq_core::MemoryBudget& budget, std::string_view refine_dir,
    std::string_view picture_path, std::span<const vanteq_core::refine::OpDto> ops, std::uint64_t cursor);

}  // namespace qd_vanteq_lib::masks
