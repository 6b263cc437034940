// data_url.hpp: picture bytes as a data URL for the page.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qd_vanteq_lib::commands {

// "data:{mime};base64,{}" with standard Base64 (A-Z a-z 0-9 + /) and "="
// padding to a multiple of four characters.
[[nodiscard]] std::string data_url(std::string_view mime, std::span<const std::uint8_t> bytes);

}  // namespace qd_vanteq_lib::commands
