// masks/commit.cpp: commit_impl.
#include "masks/commit.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

#include "codec/codec.hpp"
#include "codec/decode_cost.hpp"
#include "codec/formats.hpp"
#include "masks/session.hpp"
#include "masks/session_writer.hpp"

namespace qd_vanteq_lib::masks {

namespace session = vanteq_core::refine::session;

// Rebuilds a picture's mask from brush operations and saves it as a session. The commit probes the
// picture to size its memory reservation, decodes it to get a fingerprint, and uses that to decide
// whether the saved base still belongs to this picture. The operations are replayed over that base
// or a fresh one, and the result goes to the session writer and into the returned statistics. The
// reservation has to come before the decode.
std::uint64_t edit_reservation_bytes(std::uint32_t width, std::uint32_t height) {
  constexpr std::uint64_t kPerPixel = 20;
  constexpr std::uint64_t kSlack = 4ull << 20;
  const std::uint64_t pixels = std::uint64_t{width} * height;
  // Compared by division, because the product itself could overflow. A 1000 × 1000 picture passes
  // and needs 1,000,000 * 20 + 4,194,304 = 24,194,304 bytes.
  if (pixels > (std::numeric_limits<std::uint64_t>::max() - kSlack) / kPerPixel) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return pixels * kPerPixel + kSlack;
}

std::expected<RefineStats, std::string> commit_impl(const vanteq_core::FileSystem& fs,
                                                    vanteq_core::MemoryBudget& budget, std::string_view refine_dir,
                                                    std::string_view picture_path,
                                                    std::span<const vanteq_core::refine::OpDto> ops,
                                                    std::uint64_t cursor) {
  auto info = vanteq_core::formats::probe(fs, picture_path);
  if (!info) return std::unexpected(info.error().message);

  // Editing waits for memory like a preview: the flag is never set.
  const std::atomic<bool> never_cancelled{false};
  // Plus what the decode itself holds; a file that changed since probing
  // and needs more is refused by the decoder.
  const std::uint64_t decode_bytes = vanteq_core::codec::decode_peak_bytes(*info);
  // The permit must stay a named local: it covers the decode, the replay and the save until the
  // function returns.
  const auto permit =
      budget.acquire(edit_reservation_bytes(info->width, info->height) + decode_bytes, never_cancelled);

  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t fingerprint = 0;
  {
    auto decoded = vanteq_core::codec::decode(fs, picture_path, nullptr, 8, decode_bytes);
    if (!decoded) return std::unexpected(decoded.error().message);
    // From here on the decoded size counts, not the probed one, so the mask fits the pixels that
    // were fingerprinted even if the file changed in between.
    width = decoded->picture.width;
    height = decoded->picture.height;
    fingerprint = session::fingerprint(decoded->picture);
  }  // the pixels are freed here; only the fingerprint was needed

  auto state = session::read_state(fs, refine_dir, picture_path, width, height, fingerprint);
  if (!state) return std::unexpected(state.error().message);

  std::vector<std::uint8_t> base;
  bool new_base = true;
  // get_if gives null when the state is not Current. A current session without a base also takes
  // the else branch.
  if (auto* current = std::get_if<session::Current>(&*state); current != nullptr && current->base) {
    base = std::move(*current->base);
    new_base = false;
  } else {
    // Widened before multiplying, so the product is not computed in 32 bits.
    base.assign(std::size_t{width} * height, 255);
  }

  // With 5 operations, a cursor of 9 becomes 5, and a cursor of 2 replays two. All 5 are saved
  // either way, so the undone ones stay available.
  const std::uint64_t applied = std::min<std::uint64_t>(cursor, ops.size());
  auto mask = vanteq_core::refine::replay_mask(width, height, base, ops, static_cast<std::size_t>(applied));
  if (!mask) return std::unexpected(mask.error().message);

  SessionWrite write;
  write.refine_dir = refine_dir;
  write.picture_path = picture_path;
  write.width = width;
  write.height = height;
  write.fingerprint = fingerprint;
  // Set only for a base made here; one read from the session is already on disk. The write holds
  // views of base, mask and ops, so these must live until save_session returns.
  if (new_base) write.base = std::span<const std::uint8_t>(base);
  write.mask = *mask;
  write.ops = ops;
  write.cursor = applied;
  if (auto saved = save_session(write); !saved) return std::unexpected(saved.error());
  return refine_stats(width, height, *mask);
}

}  // namespace qd_vanteq_lib::masks
