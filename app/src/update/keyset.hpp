// update/keyset.hpp: the ordered set of trusted Ed25519 public keys, parsed
// from a built-in text "id=base64urlkey; id2=...". The update runtime keeps
// one for manifests and one for bundle signatures.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "update/crypto.hpp"

namespace qd_vanteq_lib::update {

struct KeyEntry {
  std::string id;  // key id; need not be unique
  Ed25519Key key;  // the 32 key bytes as parsed
};

class KeySet {
 public:
  KeySet() = default;

  // Parses entries separated by ";", each "id=key" with white space trimmed
  // around the entry, the id and the key. Empty entries are skipped; a text
  // with none gives an empty set. The first bad entry fails the whole parse
  // with one of: "bad key entry '{entry}'", "key '{id}' is not base64url",
  // "key '{id}' must be 32 bytes", "key '{id}' is not a valid Ed25519 public
  // key" (id = the entry's text before its first "=", untrimmed at its end).
  [[nodiscard]] static std::expected<KeySet, std::string> parse(std::string_view text);

  // True when one candidate key verifies `signature` over `message`. With a
  // key id the candidates are the entries of that id (none: false), else all
  // entries, in set order. False for an empty set or a signature that is not
  // 64 bytes.
  [[nodiscard]] bool verify_any(std::optional<std::string_view> key_id, std::span<const std::uint8_t> message,
                                std::span<const std::uint8_t> signature) const;

  [[nodiscard]] bool empty() const { return entries_.empty(); }
  [[nodiscard]] const std::vector<KeyEntry>& entries() const { return entries_; }

 private:
  std::vector<KeyEntry> entries_;  // in the order of the parsed text
};

}  // namespace qd_vanteq_lib::update
