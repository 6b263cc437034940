// update/private_folder.hpp: the updates folder, which holds archives and
// code about to be run, belongs to the user alone.
#pragma once

#include <filesystem>

namespace qd_vanteq_lib::update {

// Makes `folder` (missing parents with the usual modes) with mode 0700, or
// takes the one there when it is a real folder, not a link, owned by this
// process's user, and sets its mode to 0700. False for anything else (a
// file, a link, another account's folder) or when it cannot be made.
[[nodiscard]] bool ensure_private_folder(const std::filesystem::path& folder);

}  // namespace qd_vanteq_lib::update
