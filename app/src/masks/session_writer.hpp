// masks/session_writer.hpp: the one writer of a picture's mask session (the
// four files named in masks/session.hpp of the engine). Used by the mask
// commands and by the background-removal job.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "masks/brush.hpp"

namespace qd_vanteq_lib::masks {

// The data folder's "refine" folder, where the sessions live.
[[nodiscard]] std::string refine_dir_of(std::string_view data_dir);

// The lock file that every process's saves into `refine_dir` hold.
[[nodiscard]] std::string session_lock_file(std::string_view refine_dir);

// Everything one save writes; the views must outlive the call.
struct SessionWrite {
  std::string_view refine_dir;    // created with missing parents when absent
  std::string_view picture_path;  // names the session (session_key)
  std::uint32_t width = 0;        // of the decoded picture
  std::uint32_t height = 0;
  std::uint64_t fingerprint = 0;  // of the decoded picture
  std::optional<std::span<const std::uint8_t>> base;  // written only when given (width × height bytes)
  std::span<const std::uint8_t> mask;                 // the current mask, width × height bytes
  std::span<const vanteq_core::refine::OpDto> ops;    // every operation, undone ones included
  std::uint64_t cursor = 0;                           // how many of `ops` are in effect
};

// Writes the base (when given), the ops file, the mask and the meta file last,
// each replaced whole. Errors: "Cannot create the mask folder: {}",
// "Cannot save the mask: {}" (with the system's text) or an encoder's
// message; files written before a failed step keep their new form. Saves
// into one refine folder run one at a time, also across processes (they hold
// its lock file "sessions.lock"), so two writers of a picture never leave a
// mix of their files (a mask of one with the base of the other).
[[nodiscard]] std::expected<void, std::string> save_session(const SessionWrite& write);

}  // namespace qd_vanteq_lib::masks
