// masks/session.hpp: the reading side of a picture's mask session: file
// names, the meta file, fingerprints, mask PNGs, the saved state and what the
// mask editor starts from. The application layer writes the files (each
// through a temporary name and a rename, the meta file last). The brush lives
// in masks/brush.hpp, mask application in masks/apply.hpp.
//
// Files of one session, all directly in the refine folder, {key} =
// session_key(picture path):
//   {key}.meta      "VQREFINE1\nw=640\nh=480\nfp=00000000000000ff\n"
//   {key}.mask.png  the current mask, 8-bit grey PNG of the picture's size
//   {key}.base.png  the mask the brush work started from, same form
//   {key}.ops.json  {"ops": [OpDto…], "cursor": n}
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "base/memory.hpp"
#include "base/pixels.hpp"
#include "base/platform.hpp"

namespace vanteq_core::refine::session {

// FNV-1a 64-bit of the path's bytes as lossy UTF-8 text, as 16 lower-case hex
// digits. No normalisation: two spellings of one file are two sessions.
[[nodiscard]] std::string session_key(std::string_view picture_path);

[[nodiscard]] std::string meta_path(std::string_view refine_dir, std::string_view key);
[[nodiscard]] std::string mask_path(std::string_view refine_dir, std::string_view key);
[[nodiscard]] std::string base_path(std::string_view refine_dir, std::string_view key);
[[nodiscard]] std::string ops_path(std::string_view refine_dir, std::string_view key);

struct RefineMeta {
  std::uint32_t width = 0;       // of the decoded picture the session was made for
  std::uint32_t height = 0;
  std::uint64_t fingerprint = 0;
  bool operator==(const RefineMeta&) const = default;
};

// Nothing unless the text is "VQREFINE1" then key=value lines holding valid
// w, h (decimal u32) and fp (hex u64); "\r\n" ends lines too, unknown keys are
// ignored and the last line of a repeated key decides.
[[nodiscard]] std::optional<RefineMeta> parse_meta(std::string_view text);
// The meta file exactly as written: four lines, each ended by "\n".
[[nodiscard]] std::string meta_text(const RefineMeta& meta);

// FNV-1a 64-bit over width and height (4 bytes little-endian each), then every
// sample of the picture in memory order, little-endian per sample: one value
// for one exact decoded picture in its own layout.
[[nodiscard]] std::uint64_t fingerprint(const Picture& picture);

// 8-bit grey PNG of the first width × height bytes of `mask`, fast compression
// with adaptive row filters. A shorter mask gives InvalidOptions
// "mask length does not match size".
[[nodiscard]] Result<std::vector<std::uint8_t>> encode_mask_png(std::span<const std::uint8_t> mask,
                                                               std::uint32_t width, std::uint32_t height);

// A PNG file as an 8-bit grey mask (other layouts converted by luminance).
// Anything that is not a PNG is refused as Corrupt.
[[nodiscard]] Result<Picture> decode_mask_png(std::span<const std::uint8_t> bytes);

struct LoadedMask {
  std::vector<std::uint8_t> mask;  // width × height bytes
  std::uint64_t fingerprint = 0;   // from the meta file
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The picture's current mask, for mask application. Nothing when there is no
// meta or no mask file; Corrupt "refine meta unreadable" or "refine mask size
// differs from its meta" for damaged sessions. Compares nothing with the
// picture: the caller does.
[[nodiscard]] Result<std::optional<LoadedMask>> load(const FileSystem& fs, std::string_view refine_dir,
                                                     std::string_view picture_path);

// No session (no meta file).
struct None {
  bool operator==(const None&) const = default;
};
// A session for another version of the picture, or files that do not fit together.
struct Stale {
  bool operator==(const Stale&) const = default;
};
// A session of this exact picture.
struct Current {
  std::optional<std::vector<std::uint8_t>> base;  // width × height grey bytes; none without a base file
  std::optional<std::string> ops_text;            // none without an ops file or when it is not UTF-8
  bool operator==(const Current&) const = default;
};
using SessionState = std::variant<None, Stale, Current>;

// The saved state checked against a decoded picture of width × height with
// `fp`. Only I/O and PNG decoding failures are errors. The mask file is not read.
[[nodiscard]] Result<SessionState> read_state(const FileSystem& fs, std::string_view refine_dir,
                                              std::string_view picture_path, std::uint32_t width,
                                              std::uint32_t height, std::uint64_t fp);

// What the mask editor starts from.
struct RefineSession {
  std::vector<std::uint8_t> image;                // the proxy encoded for display
  std::string mime;                               // "image/jpeg" or "image/png"
  std::optional<std::vector<std::uint8_t>> base_png;  // base mask at the proxy size, grey PNG
  std::optional<std::string> ops_text;            // saved operations document (current sessions only)
  std::uint32_t width = 0, height = 0;            // decoded picture
  std::uint32_t proxy_width = 0, proxy_height = 0;
  bool stale = false;                             // a session exists but is not this picture's
};

// Probes, reserves memory (waiting, never cancelled), decodes the picture,
// reads its state and scales picture and base mask to fit an edge × edge
// square (Catmull-Rom for the picture, triangle for the mask). The caller
// bounds `edge` (the editor asks for 256..3000).
[[nodiscard]] Result<RefineSession> open(const FileSystem& fs, MemoryBudget& budget,
                                         std::string_view refine_dir, std::string_view picture_path,
                                         std::uint32_t edge);

// Bytes reserved by `open` for a W × H picture and an edge.
[[nodiscard]] std::uint64_t open_reservation_bytes(std::uint32_t width, std::uint32_t height, std::uint32_t edge);

}  // namespace vanteq_core::refine::session
