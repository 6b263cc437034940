// outcome.hpp: what a command body gives back: the reply as compact JSON
// text, or the error text the page receives (a sentence or a code).
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>

namespace qd_vanteq_lib::commands {

using Outcome = std::expected<std::string, std::string>;

// Compact JSON text, keys in the order the value holds them; invalid UTF-8 in
// texts becomes U+FFFD instead of throwing.
template <class Json>
[[nodiscard]] std::string compact_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

template <class Json>
[[nodiscard]] Outcome reply_json(const Json& value) {
  return compact_text(value);
}

[[nodiscard]] inline Outcome reply_null() { return std::string("null"); }

[[nodiscard]] inline std::unexpected<std::string> reply_error(std::string text) {
  return std::unexpected(std::move(text));
}

}  // namespace qd_vanteq_lib::commands
