// masks/open.hpp: what the mask editor starts from: a proxy of the picture,
// the base mask at the proxy's size and the saved operations.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/memory.hpp"
#include "base/platform.hpp"
#include "masks/replies.hpp"

namespace qd_vanteq_lib::masks {

// The proxy's long side the editor may ask for.
inline constexpr std::uint32_t kMinProxyEdge = 256;
inline constexpr std::uint32_t kMaxProxyEdge = 3000;

// Opens the session with the edge clamped to 256..3000. A stale session is
// reported without its base and operations; saved operations that are not
// valid JSON count as none. Errors are the engine's messages.
[[nodiscard]] std::expected<RefineOpenResult, std::string> open_impl(const vanteq_core::FileSystem& fs,
                                                                     vanteq_core::MemoryBudget& budget,
                                                                     std::string_view refine_dir,
                                                                     std::string_view picture_path,
                                                                     std::uint32_t max_edge);

}  // namespace qd_vanteq_lib::masks
