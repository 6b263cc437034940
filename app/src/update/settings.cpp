// update/settings.cpp: the manifest address. The compiled-in values are in
// the generated build_settings.cpp (template build_settings.cpp.in).
#include "update/settings.hpp"

#include <fmt/format.h>

namespace qd_vanteq_lib::update {

std::string manifest_url(std::string_view server, std::string_view platform) {
  if (server.ends_with('/')) {
    server.remove_suffix(1);
  }
  return fmt::format("{}/production/{}.json", server, platform);
}

}  // namespace qd_vanteq_lib::update
