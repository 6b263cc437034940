// masks/status.cpp: mask_status_row and clear_session.
#include "masks/status.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/platform.hpp"
#include "masks/session.hpp"

namespace qd_vanteq_lib::masks {
namespace {

namespace session = vanteq_core::refine::session;

// Tells whether a picture has a saved mask and deletes its session files. Both public functions
// turn the picture path into a key, then build the file paths from the folder and that key, and
// ask the file system afresh on each call.
bool is_regular_file(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

MaskStatus mask_status_row(std::string_view refine_dir, std::string_view picture_path) {
  const std::string key = session::session_key(picture_path);
  const bool has_mask = is_regular_file(session::meta_path(refine_dir, key)) &&
                        is_regular_file(session::mask_path(refine_dir, key));
  return {std::string(picture_path), has_mask};
}

std::expected<void, std::string> clear_session(std::string_view refine_dir, std::string_view picture_path) {
  const std::string key = session::session_key(picture_path);
  // Meta comes first because mask_status_row needs it: once it is gone the picture counts as
  // having no mask, even if a later deletion fails.
  const std::string files[] = {session::meta_path(refine_dir, key), session::mask_path(refine_dir, key),
                               session::base_path(refine_dir, key), session::ops_path(refine_dir, key)};
  for (const std::string& file : files) {
    if (::unlink(file.c_str()) == 0) continue;
    const int err = errno;
    // Going on after ENOENT lets a repeated clear succeed, and also a session saved without a
    // base.
    if (err == ENOENT) continue;
    return std::unexpected("Cannot remove the saved mask: " + vanteq_core::platform::io_error_from_errno(err).message);
  }
  return {};
}

}  // namespace qd_vanteq_lib::masks
