// shell/assets.hpp: the page's files, embedded in the executable at build time
// (app/cmake/embed_page.cmake writes the table from the built page), and the
// rule that maps a request path onto them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qd_vanteq_lib::shell {

struct Asset {
  std::string_view path;  // request path, e.g. "/index.html"
  std::string_view mime;  // Content-Type
  std::span<const std::uint8_t> bytes;
};

// Every embedded file, sorted by path. Generated.
[[nodiscard]] std::span<const Asset> asset_table();

// The file for a request path: query and fragment are ignored, "/" and ""
// mean "/index.html". Nothing outside the table is ever served.
[[nodiscard]] const Asset* find_asset(std::string_view request_path);

// The path part of a URI inside our origin ("vanteq://app/a/b?x" -> "/a/b").
[[nodiscard]] std::string uri_path(std::string_view uri);

}  // namespace qd_vanteq_lib::shell
