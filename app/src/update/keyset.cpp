// update/keyset.cpp: key-set parsing and verification against any key.
#include "update/keyset.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.hpp"

namespace qd_vanteq_lib::update {

using vanteq_core::text::trim_white_space;

// Reads a text of id=key entries into an ordered list and checks signatures against it. An entry
// is stored only after its key has passed the decoding, length and curve checks, so verify_any
// uses stored keys without testing them again.
std::expected<KeySet, std::string> KeySet::parse(std::string_view text) {
  KeySet set;
  std::size_t start = 0;
  // The bound is inclusive because the last entry, which has no separator after it, moves start to
  // size + 1 and so ends the loop. "a=K;" gives a second, empty entry at start 4, which is
  // skipped.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(';', start), text.size());
    const std::string_view entry = trim_white_space(text.substr(start, end - start));
    start = end + 1;
    if (entry.empty()) {
      continue;
    }
    // Splits at the first "=", so any later one stays in the key text.
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      return std::unexpected(fmt::format("bad key entry '{}'", entry));
    }
    const std::string_view raw_id = entry.substr(0, equals);
    const std::string_view key_text = trim_white_space(entry.substr(equals + 1));
    const auto key_bytes = decode_base64url(key_text);
    if (!key_bytes) {
      return std::unexpected(fmt::format("key '{}' is not base64url", raw_id));
    }
    if (key_bytes->size() != 32) {
      return std::unexpected(fmt::format("key '{}' must be 32 bytes", raw_id));
    }
    KeyEntry parsed{std::string(trim_white_space(raw_id)), {}};
    std::copy(key_bytes->begin(), key_bytes->end(), parsed.key.begin());
    if (!is_curve_point(parsed.key)) {
      return std::unexpected(fmt::format("key '{}' is not a valid Ed25519 public key", raw_id));
    }
    set.entries_.push_back(std::move(parsed));
  }
  return set;
}

bool KeySet::verify_any(std::optional<std::string_view> key_id, std::span<const std::uint8_t> message,
                        std::span<const std::uint8_t> signature) const {
  if (signature.size() != 64 || entries_.empty()) {
    return false;
  }
  // Ids may repeat, so a failed check moves on to the next candidate instead of ending the search.
  for (const KeyEntry& entry : entries_) {
    if (key_id && entry.id != *key_id) {
      continue;
    }
    if (verify_ed25519(entry.key, message, signature)) {
      return true;
    }
  }
  return false;
}

}  // namespace qd_vanteq_lib::update
