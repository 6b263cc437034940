// base/platform.cpp: StdFs on POSIX calls, the ReadSeek helpers, and the three
// system queries answered from sysconf, cgroup v2 and /proc (no tool is run).
#include "base/platform.hpp"

#include <dirent.h>
#include <fmt/format.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "base/text.hpp"

namespace vanteq_core::platform {
namespace {

// Sorts errno into the kinds callers branch on. Codes not listed become Other, and
// io_error_from_errno still keeps the raw number in os_code.
IoKind kind_of_errno(int err) {
  switch (err) {
    case ENOENT: return IoKind::NotFound;
    case EACCES:
    case EPERM: return IoKind::PermissionDenied;
    case EEXIST: return IoKind::AlreadyExists;
    case EINVAL: return IoKind::InvalidInput;
    default: return IoKind::Other;
  }
}

// A C string would silently end at an embedded NUL and name another file, so
// such a path is refused before it reaches the system.
std::optional<IoError> nul_in_path(std::string_view path) {
  if (path.find('\0') == std::string_view::npos) return std::nullopt;
  return io_error(IoKind::InvalidInput, "file name contained an unexpected NUL byte");
}

// Follows symbolic links, so file_len, modified_secs and is_dir describe a link's target, and a
// dangling link fails with NotFound.
IoResult<struct stat> stat_path(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(io_error_from_errno(errno));
  return st;
}

// An open file descriptor as a ReadSeek; closes on destruction.
class FileStream final : public ReadSeek {
 public:
  // Takes ownership of an open descriptor, which the destructor closes.
  explicit FileStream(int fd) : fd_(fd) {}
  // A copy would close the same descriptor twice, perhaps after another thread has been given its
  // number.
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;
  ~FileStream() override { ::close(fd_); }

  IoResult<std::size_t> read(std::span<std::uint8_t> buf) override {
    while (true) {
      // A read may return fewer bytes than asked before the end of the file; read_exact and
      // read_to_end loop for that reason. Zero is passed on as end of stream.
      const ssize_t n = ::read(fd_, buf.data(), buf.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return std::unexpected(io_error_from_errno(errno));
    }
  }

  IoResult<std::uint64_t> seek(SeekFrom from, std::int64_t offset) override {
    const int whence = from == SeekFrom::Start ? SEEK_SET : from == SeekFrom::End ? SEEK_END : SEEK_CUR;
    const off_t pos = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (pos < 0) return std::unexpected(io_error_from_errno(errno));
    return static_cast<std::uint64_t>(pos);
  }

 private:
  int fd_;
};

// Creates one folder; an existing folder counts as success.
IoResult<void> make_dir(const std::string& path) {
  // The process umask takes its bits out of 0777.
  if (::mkdir(path.c_str(), 0777) == 0) return {};
  // errno is saved because the stat below may overwrite it, and the caller needs the mkdir
  // failure.
  const int err = errno;
  if (err == EEXIST) {
    // EEXIST also comes from a plain file of that name. Only a folder, or a link to one, counts as
    // success; a file is reported as AlreadyExists.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  }
  return std::unexpected(io_error_from_errno(err));
}

// Reads to the end of the stream instead of asking for a length first, since files under /proc
// report a size of 0. An empty file gives an empty string, an unopenable one gives nothing.
std::optional<std::string> read_small_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The tightest cgroup v2 memory.max on the path from this process's cgroup to
// the root; nothing when no level sets a limit.
std::optional<std::uint64_t> cgroup_memory_limit() {
  const auto self = read_small_file("/proc/self/cgroup");
  if (!self) return std::nullopt;
  std::istringstream lines(*self);
  std::string line;
  std::string group;
  while (std::getline(lines, line)) {
    // The v2 entry has the form "0::/path". From "0::/a/b" this keeps "/a/b"; lines of v1
    // hierarchies start with other numbers and are passed over.
    if (line.starts_with("0::")) group = line.substr(3);
  }
  if (group.empty() || group.front() != '/') return std::nullopt;
  std::optional<std::uint64_t> limit;
  while (true) {
    // The root group adds nothing to the path. For "/a/b" the loop reads
    // /sys/fs/cgroup/a/b/memory.max, then a/memory.max, then memory.max at the top. A level
    // without the file is skipped.
    const std::string file = "/sys/fs/cgroup" + (group == "/" ? std::string() : group) + "/memory.max";
    if (const auto text = read_small_file(file.c_str())) {
      // An unlimited level holds the word "max", which parse_system_number refuses, so it never
      // lowers the limit. The same call trims the trailing newline.
      if (const auto v = parse_system_number(*text); v && (!limit || *v < *limit)) limit = v;
    }
    if (group == "/") break;
    const auto slash = group.find_last_of('/');
    // A slash at index 0 means the parent is the root. It is kept as "/" so that the break above
    // ends the walk.
    group = slash == 0 ? "/" : group.substr(0, slash);
  }
  return limit;
}

}  // namespace

IoError io_error_from_errno(int err) {
  char buf[256];
  const char* text = ::strerror_r(err, buf, sizeof buf);  // GNU form: returns the text
  // ENOENT, for example, gives "No such file or directory (os error 2)" with os_code 2.
  return IoError{kind_of_errno(err), err, std::string(text) + " (os error " + std::to_string(err) + ")"};
}

IoError io_error(IoKind kind, std::string message) { return IoError{kind, 0, std::move(message)}; }

EngineError to_engine_error(const IoError& err) {
  return EngineError{err.message, err.kind == IoKind::UnexpectedEof ? ErrorKind::Corrupt : ErrorKind::Io};
}

// ReadSeek helpers ----------------------------------------------------------

IoResult<void> ReadSeek::read_exact(std::span<std::uint8_t> buf) {
  // Counts the bytes filled so far, as one read may deliver only part. An empty buf succeeds
  // without reading.
  std::size_t done = 0;
  while (done < buf.size()) {
    auto n = read(buf.subspan(done));
    if (!n) return std::unexpected(n.error());
    // The stream ended while bytes were still wanted. What was read stays in buf and the position
    // has moved, so a caller that wants to retry must seek back.
    if (*n == 0) return std::unexpected(io_error(IoKind::UnexpectedEof, "failed to fill whole buffer"));
    done += *n;
  }
  return {};
}

IoResult<std::vector<std::uint8_t>> ReadSeek::read_to_end() {
  std::vector<std::uint8_t> out;
  // The chunk doubles from 64 KiB to 8 MiB, so small files stay cheap and large ones need few
  // calls.
  std::size_t chunk = 64 * 1024;
  while (true) {
    const std::size_t old = out.size();
    out.resize(old + chunk);
    auto n = read(std::span(out).subspan(old));
    if (!n) return std::unexpected(n.error());
    // Cuts off the part of the chunk that was not filled, so the next read appends directly after
    // the real data.
    out.resize(old + *n);
    if (*n == 0) return out;
    if (chunk < 8u * 1024 * 1024) chunk *= 2;
  }
}

IoResult<void> ReadSeek::rewind() {
  auto r = seek(SeekFrom::Start, 0);
  if (!r) return std::unexpected(r.error());
  return {};
}

IoResult<std::uint64_t> ReadSeek::stream_len() {
  auto here = position();
  if (!here) return here;
  auto end = seek(SeekFrom::End, 0);
  if (!end) return end;
  // A stream that already stood at its end needs no seek back.
  if (*here != *end) {
    auto back = seek(SeekFrom::Start, static_cast<std::int64_t>(*here));
    if (!back) return back;
  }
  return end;
}

IoResult<std::size_t> BufferedReader::read(std::span<std::uint8_t> buf) {
  if (begin_ == end_) {
    // Large reads bypass the buffer; small ones refill it.
    if (buf.size() >= buf_.size()) return inner_.read(buf);
    // At the end of the inner stream this reads 0 bytes, which leaves the buffer empty and makes
    // the copy below return 0, the end-of-stream answer.
    auto n = inner_.read(buf_);
    if (!n) return n;
    begin_ = 0;
    end_ = *n;
  }
  // Hands out only what is buffered, even if buf has room for more. With 10 bytes left and 16
  // asked for, the caller gets 10 and must read again.
  const std::size_t n = std::min(buf.size(), end_ - begin_);
  std::memcpy(buf.data(), buf_.data() + begin_, n);
  begin_ += n;
  return n;
}

IoResult<std::uint64_t> BufferedReader::seek(SeekFrom from, std::int64_t offset) {
  // Bytes fetched from the inner stream but not yet handed out. With 8192 loaded and 100 consumed
  // this is 8092, while the inner stream stands at 8192.
  const auto buffered = static_cast<std::int64_t>(end_ - begin_);
  if (from == SeekFrom::Current) {
    // Stay inside the buffer when the target is there.
    if (offset >= -static_cast<std::int64_t>(begin_) && offset <= buffered) {
      auto inner_pos = inner_.position();
      if (!inner_pos) return inner_pos;
      begin_ = static_cast<std::size_t>(static_cast<std::int64_t>(begin_) + offset);
      // The logical position is the inner one less the unread bytes. After 100 of 8192 bytes, a
      // seek of +50 sets begin_ to 150 and returns 8192 - 8042 = 150. position() takes this path
      // with offset 0 and so keeps the buffer.
      return *inner_pos - static_cast<std::uint64_t>(end_ - begin_);
    }
    offset -= buffered;  // the inner stream is ahead by the unread bytes
  }
  // The buffered bytes no longer follow the new position, so the next read must refill. From
  // position 100 of 8192 loaded, a seek of +10000 reaches the inner stream as +1908 and lands on
  // 10100.
  begin_ = end_ = 0;
  return inner_.seek(from, offset);
}

IoResult<std::size_t> SpanReader::read(std::span<std::uint8_t> buf) {
  // seek may have put the position past the end, where the subtraction below would wrap around.
  if (pos_ >= bytes_.size()) return std::size_t{0};
  const std::size_t n = std::min<std::size_t>(buf.size(), bytes_.size() - pos_);
  std::memcpy(buf.data(), bytes_.data() + pos_, n);
  pos_ += n;
  return n;
}

IoResult<std::uint64_t> SpanReader::seek(SeekFrom from, std::int64_t offset) {
  const auto size = static_cast<std::int64_t>(bytes_.size());
  const std::int64_t base = from == SeekFrom::Start ? 0 : from == SeekFrom::End ? size : static_cast<std::int64_t>(pos_);
  if (offset < 0 ? base < -offset : base > std::numeric_limits<std::int64_t>::max() - offset) {
    return std::unexpected(io_error(IoKind::InvalidInput, "invalid seek to a negative or overflowing position"));
  }
  // A position beyond the end is accepted, as lseek does for files; reads there return 0.
  pos_ = static_cast<std::uint64_t>(base + offset);
  return pos_;
}

// StdFs ---------------------------------------------------------------------

IoResult<std::unique_ptr<ReadSeek>> StdFs::open_read(std::string_view path) const {
  if (auto bad = nul_in_path(path)) return std::unexpected(*bad);
  // open needs a terminating NUL, which a string_view does not promise.
  const std::string p(path);
  int fd;
  // O_NONBLOCK: a FIFO put in a picture's place must not hang a worker in
  // open(); what was opened is then checked, not the path.
  do fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(io_error_from_errno(errno));
  // The stream owns the descriptor before the checks begin, so each early return below closes it.
  auto stream = std::make_unique<FileStream>(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(io_error_from_errno(errno));
  if (!S_ISREG(st.st_mode)) return std::unexpected(io_error(IoKind::InvalidInput, "Not a regular file"));
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return stream;
}

IoResult<std::uint64_t> StdFs::file_len(std::string_view path) const {
  if (auto bad = nul_in_path(path)) return std::unexpected(*bad);
  auto st = stat_path(std::string(path));
  if (!st) return std::unexpected(st.error());
  return static_cast<std::uint64_t>(st->st_size);
}

IoResult<std::uint64_t> StdFs::modified_secs(std::string_view path) const {
  if (auto bad = nul_in_path(path)) return std::unexpected(*bad);
  auto st = stat_path(std::string(path));
  if (!st) return std::unexpected(st.error());
  // Times before 1970 are negative and would turn into huge unsigned values.
  return st->st_mtim.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(st->st_mtim.tv_sec);
}

IoResult<std::vector<DirEntryInfo>> StdFs::list_dir(std::string_view path) const {
  if (auto bad = nul_in_path(path)) return std::unexpected(*bad);
  const std::string p(path);
  DIR* dir = ::opendir(p.c_str());
  if (dir == nullptr) return std::unexpected(io_error_from_errno(errno));
  std::vector<DirEntryInfo> out;
  while (true) {
    // readdir returns null both at the end and on failure, and leaves errno alone at the end.
    // Clearing it first is what tells the two apart.
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (e == nullptr) {
      // Saved before closedir, which may change errno.
      const int err = errno;
      ::closedir(dir);
      if (err != 0) return std::unexpected(io_error_from_errno(err));
      return out;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    // The type is that of the entry itself, so a link to a folder is not a folder here.
    bool is_dir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      // Some file systems leave the type out; ask without following links.
      struct stat st {};
      // An entry that cannot be queried, for instance because it has just been deleted, is listed
      // as not a folder instead of failing the whole listing.
      is_dir = ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    out.push_back(DirEntryInfo{text::join(path, name), is_dir});
  }
}

IoResult<bool> StdFs::is_dir(std::string_view path) const {
  if (auto bad = nul_in_path(path)) return std::unexpected(*bad);
  auto st = stat_path(std::string(path));
  if (!st) return std::unexpected(st.error());
  return S_ISDIR(st->st_mode);
}

IoResult<void> StdFs::create_dir_all(std::string_view path) const {
  if (auto bad = nul_in_path(path)) return std::unexpected(*bad);
  // The empty path stands for the current folder, as text::parent returns it for a bare name, so
  // there is nothing to create.
  if (path.empty()) return {};
  const std::string p(path);
  // Tries the full path first, so an existing parent costs one call. For "a/b/c" with only "a"
  // present, this fails with NotFound, the recursion makes "a/b", and the last line makes "a/b/c".
  auto made = make_dir(p);
  if (made || made.error().kind != IoKind::NotFound) return made;
  // A parent is missing: create the chain from the top down.
  const std::string up = text::parent(path);
  // Nothing is left above a bare name or the root, so the first error stands and the recursion
  // ends.
  if (up.empty() || up == p) return made;
  if (auto r = create_dir_all(up); !r) return r;
  // make_dir accepts a folder that exists by now, so another thread creating the same chain does
  // no harm.
  return make_dir(p);
}

namespace {

IoResult<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // write may take only part of the data; the loop goes on from the first byte not accepted.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(io_error_from_errno(errno));
    // Without this a write that makes no progress would loop forever.
    if (n == 0) return std::unexpected(io_error(IoKind::Other, "failed to write whole buffer"));
    done += static_cast<std::size_t>(n);
  }
  // The data reaches the disk before the name does, so a power loss cannot
  // leave a finished name over missing bytes.
  if (::fdatasync(fd) != 0 && errno != EINVAL) return std::unexpected(io_error_from_errno(errno));
  return {};
}

IoResult<void> close_checked(int fd) {
  // Linux has released the descriptor even when close reports EINTR. A second close could hit a
  // file another thread has just opened, so EINTR counts as closed.
  if (::close(fd) != 0 && errno != EINTR) return std::unexpected(io_error_from_errno(errno));
  return {};
}

// An unnamed file in `dir` (O_TMPFILE), or -1 with errno when the file system
// has none.
int open_unnamed(const std::string& dir) {
  int fd;
  // O_TMPFILE takes the folder, not a file name. Until it is linked, the file vanishes when its
  // descriptor is closed.
  do fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// A hidden temporary name beside `path`, created exclusively.
int open_named_temp(const std::string& path, std::string& temp) {
  // The process id separates processes and the counter separates threads and calls. Relaxed order
  // is enough because only distinct values matter.
  static std::atomic<std::uint64_t> counter{0};
  const std::string dir = text::parent(path);
  const auto name = text::file_name(path);
  for (int attempt = 0; attempt < 16; ++attempt) {
    temp = text::join(dir.empty() ? "." : dir,
                      fmt::format(".{}.{}.{}.part", name ? *name : std::string_view("out"), ::getpid(),
                                  counter.fetch_add(1, std::memory_order_relaxed)));
    int fd;
    do fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    while (fd < 0 && errno == EINTR);
    // Only a taken name, such as one left by a crashed process, is worth another try with the next
    // counter value. On success `temp` holds the name the caller must unlink.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  // The caller reads errno after -1, so the reason is set explicitly.
  errno = EEXIST;
  return -1;
}

}  // namespace

IoResult<void> StdFs::create_new_write(std::string_view path, std::span<const std::uint8_t> bytes) const {
  if (auto bad = nul_in_path(path)) return std::unexpected(*bad);
  const std::string p(path);
  const std::string dir = text::parent(path);
  // Written unnamed (or under a hidden temporary name) and published with
  // link(), which never replaces an existing file.
  if (const int fd = open_unnamed(dir.empty() ? "." : dir); fd >= 0) {
    auto written = write_all(fd, bytes);
    if (!written) {
      ::close(fd);
      return written;
    }
    // An unnamed file has no path to link from, so its descriptor's entry under /proc is used. The
    // descriptor must stay open until linkat is done, and AT_SYMLINK_FOLLOW makes linkat link the
    // file and not that entry.
    const std::string self = fmt::format("/proc/self/fd/{}", fd);
    const int linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, p.c_str(), AT_SYMLINK_FOLLOW);
    // close_checked may overwrite errno before the link result is examined.
    const int link_errno = errno;
    auto closed = close_checked(fd);
    if (linked == 0) return closed;
    // ENOENT can mean a vanished target folder or an absent /proc. Only the second leads to the
    // fallback; an existing target ends here as AlreadyExists.
    if (link_errno != ENOENT || !std::filesystem::exists("/proc/self/fd")) {
      return std::unexpected(io_error_from_errno(link_errno));
    }
    // No /proc: fall through to a named temporary file.
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    // The three codes excluded above mean that unnamed files are not supported here. Others, such
    // as a missing folder or no permission, would stop a named file too.
    return std::unexpected(io_error_from_errno(errno));
  }
  std::string temp;
  const int fd = open_named_temp(p, temp);
  if (fd < 0) return std::unexpected(io_error_from_errno(errno));
  auto written = write_all(fd, bytes);
  auto closed = close_checked(fd);
  // Publishes only after both the write and the close succeeded. The error is taken from errno
  // before unlink can change it. On success unlink removes just the temporary name, and the data
  // stays under `path`.
  if (written && closed && ::link(temp.c_str(), p.c_str()) != 0) written = std::unexpected(io_error_from_errno(errno));
  ::unlink(temp.c_str());
  if (!written) return written;
  return closed;
}

// System queries ------------------------------------------------------------

std::optional<std::uint64_t> parse_system_number(std::string_view raw) {
  if (!text::is_valid_utf8(raw)) return std::nullopt;
  std::string_view s = text::trim_white_space(raw);
  // Takes off one sign only, so "++5" fails at the digit check and "+" alone is empty.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. With v = 1844674407370955161, a digit 5 gives exactly
    // the 64-bit maximum and passes, while 6 is refused.
    if (v > (max - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::size_t logical_cpus() {
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf returns -1 when the figure is not available.
  return n > 0 ? static_cast<std::size_t>(n) : 2;
}

std::uint64_t total_memory_bytes() {
  constexpr std::uint64_t fallback = 8ull * 1024 * 1024 * 1024;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  // The fallback stays when either query fails or the product would not fit in 64 bits.
  std::uint64_t total = fallback;
  if (pages > 0 && page_size > 0 &&
      static_cast<std::uint64_t>(pages) <= std::numeric_limits<std::uint64_t>::max() / static_cast<std::uint64_t>(page_size)) {
    total = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
  }
  // In a container the machine's memory is not ours to plan with.
  if (const auto limit = cgroup_memory_limit(); limit && *limit > 0 && *limit < total) total = *limit;
  return total;
}

std::optional<std::uint64_t> process_rss_bytes() {
  // statm: "size resident shared ..." in pages.
  if (const auto statm = read_small_file("/proc/self/statm")) {
    std::istringstream fields(*statm);
    std::string size, resident;
    const long page_size = ::sysconf(_SC_PAGESIZE);
    // Only the second field is used; the first is read to get past it. With 4096-byte pages, 2500
    // resident pages give 10240000 bytes. If any step fails, control moves on to the status file.
    if (fields >> size >> resident && page_size > 0) {
      if (const auto pages = parse_system_number(resident)) {
        if (*pages <= std::numeric_limits<std::uint64_t>::max() / static_cast<std::uint64_t>(page_size)) {
          return *pages * static_cast<std::uint64_t>(page_size);
        }
      }
    }
  }
  // status: "VmRSS:	  1234 kB".
  if (const auto status = read_small_file("/proc/self/status")) {
    std::istringstream lines(*status);
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.starts_with("VmRSS:")) continue;
      std::string_view rest = std::string_view(line).substr(6);
      // For the line shown above, 1234 remains once parse_system_number trims the white space, and
      // the result is 1234 * 1024 = 1263616 bytes.
      if (rest.ends_with("kB")) rest.remove_suffix(2);
      const auto kib = parse_system_number(rest);
      if (kib && *kib <= std::numeric_limits<std::uint64_t>::max() / 1024) return *kib * 1024;
      // A VmRSS line that cannot be read ends the search, as no later line would answer the
      // question.
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace vanteq_core::platform
