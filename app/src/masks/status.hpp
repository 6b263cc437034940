// masks/status.hpp: which pictures have a saved mask, and removing one.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "masks/replies.hpp"

namespace qd_vanteq_lib::masks {

// hasMask is true when the session's meta file and then its mask file both
// exist as regular files (links followed). Nothing is read or compared; any
// failure counts as absent. The path is echoed unchanged.
[[nodiscard]] MaskStatus mask_status_row(std::string_view refine_dir, std::string_view picture_path);

// Deletes the session's meta, mask, base and ops files, in this order. A
// missing file is passed over; the first other failure stops the deletions
// with "Cannot remove the saved mask: {}" (the system's text).
[[nodiscard]] std::expected<void, std::string> clear_session(std::string_view refine_dir,
                                                             std::string_view picture_path);

}  // namespace qd_vanteq_lib::masks
