// shell/assets.cpp: lookups in the embedded page table.
#include "shell/assets.hpp"

#include <algorithm>

namespace qd_vanteq_lib::shell {

const Asset* find_asset(std::string_view request_path) {
  // The first of either mark ends the path: "/app.js?v=2#top" becomes "/app.js", and "?x" becomes
  // empty, which the next test turns into the index page.
  auto cut = request_path.find_first_of("?#");
  if (cut != std::string_view::npos) request_path = request_path.substr(0, cut);
  if (request_path.empty() || request_path == "/") request_path = "/index.html";
  auto table = asset_table();
  // The binary search gives the first entry not below the path, which may be a neighbour or the
  // end, hence the equality test before returning a pointer into the table.
  auto it = std::lower_bound(table.begin(), table.end(), request_path,
                             [](const Asset& a, std::string_view p) { return a.path < p; });
  return it != table.end() && it->path == request_path ? &*it : nullptr;
}

// Text without "://" comes back unchanged. A query or fragment stays in the result; find_asset
// cuts it.
std::string uri_path(std::string_view uri) {
  auto scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return std::string(uri);
  auto rest = uri.substr(scheme_end + 3);
  auto slash = rest.find_first_of("/?#");
  if (slash == std::string_view::npos) return "/";
  auto path = rest.substr(slash);
  std::string out;
  if (path.front() != '/') out.push_back('/');  // "vanteq://app?x" -> "/?x"
  out.append(path);
  return out;
}

}  // namespace qd_vanteq_lib::shell
