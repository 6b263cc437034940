// base/platform.hpp: the engine's only way to the disk (FileSystem, StdFs) and its
// three questions to the system (processors, installed memory, resident memory).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace vanteq_core::platform {

// The kinds of I/O failure callers act on; everything else is Other.
enum class IoKind : std::uint8_t {
  NotFound,
  PermissionDenied,
  AlreadyExists,    // create_new_write onto an existing file; naming moves on
  UnexpectedEof,    // a read ended before the bytes it needed
  InvalidInput,     // e.g. a path holding a NUL byte
  Other,
};

struct IoError {
  IoKind kind = IoKind::Other;
  int os_code = 0;      // errno, 0 for custom errors
  std::string message;  // display text shown to users
};

template <class T>
using IoResult = std::expected<T, IoError>;

// An I/O error from errno, with the system's text.
[[nodiscard]] IoError io_error_from_errno(int err);
[[nodiscard]] IoError io_error(IoKind kind, std::string message);

// The engine's view of an I/O failure: the error's text, kind Corrupt when a
// read ended early (a truncated file), Io otherwise.
[[nodiscard]] EngineError to_engine_error(const IoError& err);

enum class SeekFrom : std::uint8_t { Start, End, Current };

// An owned, readable and seekable byte stream; destroying it closes it.
class ReadSeek {
 public:
  virtual ~ReadSeek() = default;
  // Reads up to buf.size() bytes; 0 at end of stream. Retries on EINTR.
  [[nodiscard]] virtual IoResult<std::size_t> read(std::span<std::uint8_t> buf) = 0;
  // Moves the position; returns the new absolute position.
  [[nodiscard]] virtual IoResult<std::uint64_t> seek(SeekFrom from, std::int64_t offset) = 0;

  // Fills buf completely or fails with UnexpectedEof.
  [[nodiscard]] IoResult<void> read_exact(std::span<std::uint8_t> buf);
  // Reads everything from the current position to the end.
  [[nodiscard]] IoResult<std::vector<std::uint8_t>> read_to_end();
  [[nodiscard]] IoResult<std::uint64_t> position() { return seek(SeekFrom::Current, 0); }
  [[nodiscard]] IoResult<void> rewind();
  // Length of the stream; the position is kept.
  [[nodiscard]] IoResult<std::uint64_t> stream_len();
};

// A ReadSeek that reads another through a buffer, so the many small reads of
// a header parser cost one system call per `capacity` bytes.
class BufferedReader final : public ReadSeek {
 public:
  explicit BufferedReader(ReadSeek& inner, std::size_t capacity = 8192) : inner_(inner), buf_(capacity) {}
  IoResult<std::size_t> read(std::span<std::uint8_t> buf) override;
  IoResult<std::uint64_t> seek(SeekFrom from, std::int64_t offset) override;

 private:
  ReadSeek& inner_;
  std::vector<std::uint8_t> buf_;
  std::size_t begin_ = 0;  // unread bytes are buf_[begin_, end_)
  std::size_t end_ = 0;
};

// A ReadSeek over bytes in memory that it does not own.
class SpanReader final : public ReadSeek {
 public:
  explicit SpanReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  IoResult<std::size_t> read(std::span<std::uint8_t> buf) override;
  IoResult<std::uint64_t> seek(SeekFrom from, std::int64_t offset) override;

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint64_t pos_ = 0;
};

// One entry of a folder listing.
struct DirEntryInfo {
  std::string path;  // the folder's path joined with the entry's file name
  bool is_dir = false;  // the entry itself is a folder (links are not followed)
};

// The engine's file access. Paths are native byte strings. Implementations hold
// no state and are safe to call from many threads at once.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  [[nodiscard]] virtual IoResult<std::unique_ptr<ReadSeek>> open_read(std::string_view path) const = 0;
  [[nodiscard]] virtual IoResult<std::uint64_t> file_len(std::string_view path) const = 0;
  // Whole seconds since the epoch; 0 for times before it.
  [[nodiscard]] virtual IoResult<std::uint64_t> modified_secs(std::string_view path) const = 0;
  [[nodiscard]] virtual IoResult<std::vector<DirEntryInfo>> list_dir(std::string_view path) const = 0;
  // A missing path is an error, not false; symbolic links are followed.
  [[nodiscard]] virtual IoResult<bool> is_dir(std::string_view path) const = 0;
  [[nodiscard]] virtual IoResult<void> create_dir_all(std::string_view path) const = 0;
  // Creates `path` holding exactly `bytes`, never replacing a file: an
  // existing name gives AlreadyExists and stays untouched. The name appears
  // only once every byte is written, so a crash mid-write leaves no partial
  // file under it; a failed write leaves nothing behind.
  [[nodiscard]] virtual IoResult<void> create_new_write(std::string_view path,
                                                        std::span<const std::uint8_t> bytes) const = 0;
};

// FileSystem on the local disk.
class StdFs final : public FileSystem {
 public:
  IoResult<std::unique_ptr<ReadSeek>> open_read(std::string_view path) const override;
  IoResult<std::uint64_t> file_len(std::string_view path) const override;
  IoResult<std::uint64_t> modified_secs(std::string_view path) const override;
  IoResult<std::vector<DirEntryInfo>> list_dir(std::string_view path) const override;
  IoResult<bool> is_dir(std::string_view path) const override;
  IoResult<void> create_dir_all(std::string_view path) const override;
  IoResult<void> create_new_write(std::string_view path,
                                  std::span<const std::uint8_t> bytes) const override;
};

// Logical processors online; 2 when unknown.
[[nodiscard]] std::size_t logical_cpus();
// Installed memory (capped by a cgroup limit); 8 GiB when unknown.
[[nodiscard]] std::uint64_t total_memory_bytes();
// Resident memory of this process; nothing when unknown.
[[nodiscard]] std::optional<std::uint64_t> process_rss_bytes();

// The number rule for system figures: valid UTF-8, white space trimmed, then an
// unsigned decimal that fits in 64 bits with at most one leading "+". Anything
// else (empty, a lone sign, "-", other characters, overflow) gives nothing.
[[nodiscard]] std::optional<std::uint64_t> parse_system_number(std::string_view text);

}  // namespace vanteq_core::platform

namespace vanteq_core {
using platform::DirEntryInfo;
using platform::FileSystem;
using platform::ReadSeek;
using platform::StdFs;
}  // namespace vanteq_core
