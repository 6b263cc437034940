// masks/replies.hpp: the replies of the mask commands and their JSON forms
// (compact, keys in the order written here).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "json/value.hpp"

namespace qd_vanteq_lib::masks {

// What the mask editor starts from ("refine_open").
struct RefineOpenResult {
  std::uint32_t width = 0;          // the decoded picture
  std::uint32_t height = 0;
  std::uint32_t proxy_w = 0;        // the proxy sent to the page
  std::uint32_t proxy_h = 0;
  std::string image;                // data URL of the proxy
  std::optional<std::string> base;  // PNG data URL of the base mask at proxy size
  bool stale = false;               // a session exists but belongs to another version of the picture
  std::optional<json::OrderedJson> ops;  // the saved ops file as JSON, passed on unchanged
};

// A mask after a commit or an import.
struct RefineStats {
  std::uint32_t width = 0;  // the decoded picture
  std::uint32_t height = 0;
  float removed_pct = 0;    // share of samples equal to 0, in percent
  float kept_pct = 0;       // share of samples equal to 255, in percent
};

// One row of "refine_status".
struct MaskStatus {
  std::string path;       // as sent
  bool has_mask = false;  // meta and mask file both exist
};

// The shares of 0 and 255 in `mask`, counted exactly and divided in double
// (a float count would lose whole pixels above 2^24); both 0 for an empty mask.
struct MaskShares {
  float removed_pct = 0;
  float kept_pct = 0;
};
[[nodiscard]] MaskShares mask_shares(std::span<const std::uint8_t> mask);

[[nodiscard]] RefineStats refine_stats(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> mask);

[[nodiscard]] json::OrderedJson to_json(const RefineOpenResult& reply);
[[nodiscard]] json::OrderedJson to_json(const RefineStats& reply);
[[nodiscard]] json::OrderedJson to_json(const MaskStatus& reply);

}  // namespace qd_vanteq_lib::masks
