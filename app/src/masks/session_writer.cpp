// masks/session_writer.cpp: encoding the session files, then writing them
// under the refine folder's lock file.
#include "masks/session_writer.hpp"

#include <vector>

#include "base/file_lock.hpp"
#include "base/platform.hpp"
#include "json/op_json.hpp"
#include "json/output.hpp"
#include "masks/atomic_write.hpp"
#include "masks/session.hpp"

namespace qd_vanteq_lib::masks {
namespace {

namespace session = vanteq_core::refine::session;
using vanteq_core::Result;

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::expected<void, std::string> write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  auto written = write_atomic(path, bytes);
  if (!written) return std::unexpected("Cannot save the mask: " + written.error().message);
  return {};
}

}  // namespace

std::string refine_dir_of(std::string_view data_dir) {
  std::string dir(data_dir);
  dir += "/refine";
  return dir;
}

std::string session_lock_file(std::string_view refine_dir) {
  std::string path(refine_dir);
  path += "/sessions.lock";
  return path;
}

std::expected<void, std::string> save_session(const SessionWrite& write) {
  const vanteq_core::StdFs fs;
  if (auto made = fs.create_dir_all(write.refine_dir); !made) {
    return std::unexpected("Cannot create the mask folder: " + made.error().message);
  }
  const std::string key = session::session_key(write.picture_path);

  // Everything is encoded before the first file is touched.
  std::optional<std::vector<std::uint8_t>> base_png;
  if (write.base) {
    auto png = session::encode_mask_png(*write.base, write.width, write.height);
    if (!png) return std::unexpected(png.error().message);
    base_png = std::move(*png);
  }
  const std::string ops_text = json::compact(json::ops_document(write.ops, write.cursor));
  // The AI job and an import save one mask as both base and mask: encode it once.
  const bool mask_is_base = write.base && write.base->data() == write.mask.data() &&
                            write.base->size() == write.mask.size();
  auto mask_png = mask_is_base ? Result<std::vector<std::uint8_t>>(*base_png)
                               : session::encode_mask_png(write.mask, write.width, write.height);
  if (!mask_png) return std::unexpected(mask_png.error().message);
  const std::string meta = session::meta_text({write.width, write.height, write.fingerprint});

  // One lock file for the folder, so saves run one at a time across threads
  // and processes (a lock file per picture would outlive its session). A save
  // takes no other lock.
  auto lock = vanteq_core::platform::FileLock::acquire(session_lock_file(write.refine_dir));
  if (!lock) return std::unexpected("Cannot save the mask: " + lock.error().message);
  if (base_png) {
    if (auto ok = write_file(session::base_path(write.refine_dir, key), *base_png); !ok) return ok;
  }
  if (auto ok = write_file(session::ops_path(write.refine_dir, key), as_bytes(ops_text)); !ok) return ok;
  if (auto ok = write_file(session::mask_path(write.refine_dir, key), *mask_png); !ok) return ok;
  // The meta file last: it is what ties the other files to the picture.
  return write_file(session::meta_path(write.refine_dir, key), as_bytes(meta));
}

}  // namespace qd_vanteq_lib::masks
