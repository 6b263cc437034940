// replace_file.hpp: replacing a stored file whole. The bytes go to a
// temporary file beside the target that no other writer can share (its name
// holds the process id and a counter, and it is created exclusively), are
// flushed to the disk, and the temporary file is renamed over the target, so
// a reader sees the old file or the new one and never a part.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qd_vanteq_lib::history {

// The system's text on failure; the target is then unchanged and the
// temporary file removed.
[[nodiscard]] std::expected<void, std::string> replace_file(const std::string& target, std::string_view bytes);

}  // namespace qd_vanteq_lib::history
