// batch/cache.cpp: thumbnail cache files, their keys, trimming and clearing.
#include "batch/cache.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <filesystem>
#include <fmt/format.h>

#include "base/siphash.hpp"
#include "base/text.hpp"

namespace vanteq_core::cache {
namespace {

// Keeps encoded thumbnails as files in one folder, named by a hash of what identifies the picture.
// A caller builds a key, tries lookup, and on a miss hands the new bytes to store, which writes a
// temporary file and renames it into place so that readers see a whole file or none. prune and
// clear both work from list_entries and go by file size and time, not by name. There is no index
// in memory: the folder is the only state, and failures show up merely as missing entries.
void append_le(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  // Lowest byte first, whatever the machine's own byte order: 258 in 4 bytes becomes 2, 1, 0, 0.
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The path as the key hashes it: its pieces between "/" without the
// separators, a "." piece after a separator left out, then a running counter
// over the piece lengths so that "ab/c" and "a/bc" differ.
void append_path(std::vector<std::uint8_t>& out, std::string_view path) {
  std::uint64_t counter = 0;
  auto piece = [&](std::string_view p) {
    out.insert(out.end(), p.begin(), p.end());
    // The rotation makes the order of the lengths count: "ab/c" ends at 0x6000000000000000 and
    // "a/bc" at 0x9000000000000000, although the hashed letters are the same.
    counter = std::rotr(counter + p.size(), 2);
  };
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    if (i > start) piece(path.substr(start, i - start));
    start = i + 1;
    const std::string_view tail = path.substr(start);
    // Skipping the dot leaves start on the next "/" or at the end, so the empty piece there is
    // dropped like that of a double separator. A "." at the very start of the path is kept.
    if (tail == "." || (tail.size() >= 2 && tail[0] == '.' && tail[1] == '/')) start += 1;
  }
  if (start < path.size()) piece(path.substr(start));
  append_le(out, counter, 8);
}

std::optional<std::vector<std::uint8_t>> read_whole(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  std::uint8_t buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal interrupted the call before any data came; nothing is lost by asking again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buf, buf + n);
  }
  ::close(fd);
  return bytes;
}

// write may accept fewer bytes than asked, so the loop goes on from where it stopped. A result of
// 0 counts as failure, since retrying it could loop for ever.
bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Opens a temporary file no other store (of this or another process) uses:
// the name carries the process id and a per-process counter, and the create
// is exclusive, so a stray file of an earlier run only moves us to the next number.
int create_temp(const std::string& dir, std::string_view key, std::string_view ext, std::string& path) {
  static std::atomic<std::uint64_t> counter{0};
  for (int attempt = 0; attempt < 16; ++attempt) {
    path = text::join(dir, fmt::format("{}.{}.{}.{}.tmp", key, ::getpid(),
                                       counter.fetch_add(1, std::memory_order_relaxed), ext));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a name already taken is worth another number. Any other error, such as a missing
    // folder, would come back each time and is returned at once.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

std::vector<CacheEntry> list_entries(std::string_view dir) {
  std::vector<CacheEntry> entries;
  const std::string folder(dir);
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return entries;
  // Belongs to listing and is closed by closedir, so it must not be closed separately.
  const int dir_fd = ::dirfd(listing);
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st{};
    // Does not follow links, so a link is seen as a link and dropped by the next check. A file
    // deleted since it was listed fails here and is skipped.
    if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode)) continue;
    std::int64_t ns = 0;
    // Seconds times a billion can exceed 64 bits for far-off dates; such a file gets time 0
    // instead of a wrapped value.
    if (__builtin_mul_overflow(static_cast<std::int64_t>(st.st_mtim.tv_sec), 1'000'000'000LL, &ns) ||
        __builtin_add_overflow(ns, static_cast<std::int64_t>(st.st_mtim.tv_nsec), &ns)) {
      ns = 0;
    }
    entries.push_back({text::join(folder, name), static_cast<std::uint64_t>(st.st_size), ns});
  }
  ::closedir(listing);
  return entries;
}

ThumbCache::ThumbCache(std::string dir) : dir_(std::move(dir)) {
  std::error_code ignored;
  std::filesystem::create_directories(dir_, ignored);
}

std::string ThumbCache::key(std::string_view path, std::uint64_t size_bytes, std::uint64_t modified_secs,
                            std::uint32_t edge) {
  std::vector<std::uint8_t> message;
  // The 28 bytes are the path counter (8), the size (8), the time (8) and the edge (4). The path
  // part can only shrink, as separators are left out.
  message.reserve(path.size() + 28);
  append_path(message, path);
  append_le(message, size_bytes, 8);
  append_le(message, modified_secs, 8);
  append_le(message, edge, 4);
  // Padded with zeros to 16 digits, so every key has the same length. Changing the order or width
  // of the fields above changes the keys, and existing files would no longer be found.
  return fmt::format("{:016x}", siphash::hash13(0, 0, message));
}

// The JPEG is tried first, so it wins when both files exist for one key.
std::optional<CachedThumb> ThumbCache::lookup(std::string_view key) const {
  for (const auto& [ext, mime] : {std::pair{"jpg", "image/jpeg"}, std::pair{"png", "image/png"}}) {
    auto bytes = read_whole(text::join(dir_, fmt::format("{}.{}", key, ext)));
    if (bytes && !bytes->empty()) return CachedThumb{std::move(*bytes), mime};
  }
  return std::nullopt;
}

void ThumbCache::store(std::string_view key, std::span<const std::uint8_t> bytes,
                       std::string_view mime) const {
  const std::string_view ext = mime == "image/png" ? "png" : "jpg";
  std::string temp;
  const int fd = create_temp(dir_, key, ext, temp);
  if (fd < 0) return;
  const bool written = write_all(fd, bytes);
  // Closed whether or not the write succeeded, and the result counts because some file systems
  // report a write error only here.
  const bool closed = ::close(fd) == 0;
  // A half-written temporary file is of no use to anyone: remove it at once.
  if (!written || !closed ||
      ::rename(temp.c_str(), text::join(dir_, fmt::format("{}.{}", key, ext)).c_str()) != 0) {
    ::unlink(temp.c_str());
  }
}

// Sorts by modification time, oldest first, and stops as soon as the total fits. With files of 40,
// 30 and 50 bytes from old to new and a limit of 100, removing the first leaves 80 and ends the
// loop.
void ThumbCache::prune(std::uint64_t limit_bytes) const {
  std::vector<CacheEntry> entries = list_entries(dir_);
  std::uint64_t total = 0;
  for (const CacheEntry& e : entries) total += e.size_bytes;
  if (total <= limit_bytes) return;
  std::ranges::stable_sort(entries, {}, &CacheEntry::modified_ns);
  for (const CacheEntry& e : entries) {
    if (total <= limit_bytes) break;
    // A file that cannot be deleted stays in the total, so newer ones are removed in its place.
    if (::unlink(e.path.c_str()) == 0) total -= std::min(total, e.size_bytes);
  }
}

// The list is complete before the first deletion, so the folder does not change while it is being
// read.
void ThumbCache::clear() const {
  for (const CacheEntry& e : list_entries(dir_)) ::unlink(e.path.c_str());
}

}  // namespace vanteq_core::cache
