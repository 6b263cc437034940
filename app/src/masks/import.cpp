// masks/import.cpp: import_impl and the mask file reader.
#include "masks/import.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "codec/codec.hpp"
#include "codec/decode_cost.hpp"
#include "codec/formats.hpp"
#include "masks/apply.hpp"
#include "masks/commit.hpp"
#include "masks/session.hpp"
#include "masks/session_writer.hpp"

namespace qd_vanteq_lib::masks {
namespace {

using vanteq_core::platform::io_error_from_errno;

// Turns an outside mask file into the saved session of a picture. The mask file is read under a
// size limit, then converted against the probed picture size, and only then is memory reserved and
// the picture decoded for its fingerprint. The cheap checks therefore come first, and a wrong file
// fails before the costly decode. Nothing is saved until all of them have passed.
constexpr std::string_view kEmptyOrTooLarge = "The mask file is empty or too large";

std::string cannot_read(int err) { return "Cannot read the mask file: " + io_error_from_errno(err).message; }

// Closes a descriptor on every path out.
struct Fd {
  int fd;
  ~Fd() {
    // A failed open leaves a negative number here, and there is nothing to close.
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> read_mask_file(std::string_view mask_path) {
  const std::string path(mask_path);
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(cannot_read(errno));
  // The lower bound is tested first, so the cast never sees a negative size.
  if (st.st_size < 1 || static_cast<std::uint64_t>(st.st_size) > kMaxMaskFileBytes) {
    return std::unexpected(std::string(kEmptyOrTooLarge));
  }

  const Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return std::unexpected(cannot_read(errno));
  // One byte more than allowed tells a file that grew past the limit.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t used = 0;
  for (;;) {
    // Reached when the file has grown since stat. A file of 100 bytes gets a buffer of 101; if
    // that fills, it grows to 202, and so on up to one byte over the limit.
    if (used == bytes.size()) {
      // A full buffer of limit + 1 bytes already proves the file too large, so reading stops and
      // the check after the loop refuses it.
      if (bytes.size() > kMaxMaskFileBytes) break;
      bytes.resize(std::min<std::size_t>(bytes.size() * 2, kMaxMaskFileBytes + 1));
    }
    const ssize_t n = ::read(file.fd, bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(cannot_read(errno));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  // Catches what stat could not: a file emptied or grown since then.
  if (used == 0 || used > kMaxMaskFileBytes) return std::unexpected(std::string(kEmptyOrTooLarge));
  // Cuts off the unused tail, at least the spare byte when the size did not change.
  bytes.resize(used);
  return bytes;
}

std::expected<RefineStats, std::string> import_impl(const vanteq_core::FileSystem& fs,
                                                    vanteq_core::MemoryBudget& budget, std::string_view refine_dir,
                                                    std::string_view picture_path, std::string_view mask_path) {
  namespace session = vanteq_core::refine::session;

  auto file = read_mask_file(mask_path);
  if (!file) return std::unexpected(file.error());

  auto info = vanteq_core::formats::probe(fs, picture_path);
  if (!info) return std::unexpected(info.error().message);

  // Uses the probed size, since the picture is not decoded yet.
  auto mask = vanteq_core::refine::import_mask_png(*file, info->width, info->height);
  if (!mask) return std::unexpected(mask.error().message);
  // clear() alone keeps the allocation. The encoded bytes are dropped before the wait for memory,
  // which may be long.
  file->clear();
  file->shrink_to_fit();

  const std::atomic<bool> never_cancelled{false};
  // Plus what the decode itself holds; a file that changed since probing
  // and needs more is refused by the decoder.
  const std::uint64_t decode_bytes = vanteq_core::codec::decode_peak_bytes(*info);
  // Held until the function returns, so the save is covered too.
  const auto permit =
      budget.acquire(edit_reservation_bytes(info->width, info->height) + decode_bytes, never_cancelled);

  std::uint64_t fingerprint = 0;
  {
    auto decoded = vanteq_core::codec::decode(fs, picture_path, nullptr, 8, decode_bytes);
    if (!decoded) return std::unexpected(decoded.error().message);
    // The mask was made for the probed size; saving it with another picture size would pair a mask
    // and a picture that do not match.
    if (decoded->picture.width != info->width || decoded->picture.height != info->height) {
      return std::unexpected(std::string("The picture size changed while importing; try again"));
    }
    fingerprint = session::fingerprint(decoded->picture);
  }

  SessionWrite write;
  write.refine_dir = refine_dir;
  write.picture_path = picture_path;
  write.width = info->width;
  write.height = info->height;
  write.fingerprint = fingerprint;
  // Base and mask view the same buffer: with no operations to replay, the result equals the base.
  // The buffer must outlive save_session.
  write.base = std::span<const std::uint8_t>(*mask);
  write.mask = *mask;
  // The operation list is left unset, so zero is the only cursor that fits. Later commits replay
  // their strokes over this base.
  write.cursor = 0;
  if (auto saved = save_session(write); !saved) return std::unexpected(saved.error());
  return refine_stats(info->width, info->height, *mask);
}

}  // namespace qd_vanteq_lib::masks
