// batch/cache.hpp: the on-disk thumbnail cache, one folder of finished thumbnails
// named by a hash of the picture's path, size, time and edge. The thumbnails
// themselves are made by geometry/display.hpp; this module only finds, stores and trims.
// Unlike the rest of the engine it works on the local disk directly.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vanteq_core::cache {

// An encoded thumbnail and its media type ("image/jpeg" or "image/png").
struct CachedThumb {
  std::vector<std::uint8_t> bytes;
  std::string mime;
};

// One regular file directly inside a folder.
struct CacheEntry {
  std::string path;              // folder joined with the file's name
  std::uint64_t size_bytes = 0;  // file size
  std::int64_t modified_ns = 0;  // modification time, ns since 1970; 0 when not representable
};

// The regular files directly in `dir` (links, folders and unreadable entries
// are left out); an unreadable folder gives an empty list.
[[nodiscard]] std::vector<CacheEntry> list_entries(std::string_view dir);

// The cache over one folder. It never reports failures: an unreadable folder
// behaves as empty, an unwritable one as absent. Safe to share between threads
// without a lock: every store writes its own temporary file and renames it.
class ThumbCache {
 public:
  // Creates `dir` and its missing parents; a failure is ignored.
  explicit ThumbCache(std::string dir);

  [[nodiscard]] const std::string& dir() const { return dir_; }

  // 16 lower-case hex digits of SipHash-1-3 (zero keys) over the path (hashed
  // by its components, so "a//b" and "a/./b" equal "a/b"), the size, the time
  // in seconds (0 when unknown) and the edge.
  [[nodiscard]] static std::string key(std::string_view path, std::uint64_t size_bytes,
                                       std::uint64_t modified_secs, std::uint32_t edge);

  // The key's JPEG, else its PNG; an empty or unreadable file counts as missing.
  [[nodiscard]] std::optional<CachedThumb> lookup(std::string_view key) const;
  // Writes "{key}.png" when `mime` is exactly "image/png", else "{key}.jpg",
  // through a temporary file of its own that is renamed over the old file.
  void store(std::string_view key, std::span<const std::uint8_t> bytes, std::string_view mime) const;
  // Deletes the oldest files until the folder's files total at most `limit_bytes`.
  void prune(std::uint64_t limit_bytes) const;
  // Deletes every regular file in the folder; subfolders and links stay.
  void clear() const;

 private:
  std::string dir_;
};

}  // namespace vanteq_core::cache

namespace vanteq_core {
using cache::ThumbCache;
}  // namespace vanteq_core
