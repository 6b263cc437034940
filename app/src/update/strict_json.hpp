// update/strict_json.hpp: the JSON reading rule of every document the updater
// trusts (envelope, manifest, bundle file list, bundle info): one value,
// nothing but white space around it (no byte-order mark before it), valid
// UTF-8, no key twice in an object.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qd_vanteq_lib::update {

// The parsed value, or none when the text breaks the rule above. Never throws.
[[nodiscard]] std::optional<nlohmann::json> parse_strict_json(std::string_view text);

}  // namespace qd_vanteq_lib::update
