// shell/paths.cpp: XDG folder resolution.
#include "shell/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace qd_vanteq_lib::shell {

namespace {

std::string base_dir(const char* xdg_variable, std::string_view fallback_under_home) {
  const char* value = std::getenv(xdg_variable);
  if (value && value[0] == '/') return value;
  return home_dir() + "/" + std::string(fallback_under_home);
}

}  // namespace

std::string home_dir() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

std::string data_dir(std::string_view identifier) {
  return base_dir("XDG_DATA_HOME", ".local/share") + "/" + std::string(identifier);
}

std::string cache_dir(std::string_view identifier) {
  return base_dir("XDG_CACHE_HOME", ".cache") + "/" + std::string(identifier);
}

std::string state_dir(std::string_view identifier) {
  return base_dir("XDG_STATE_HOME", ".local/state") + "/" + std::string(identifier);
}

}  // namespace qd_vanteq_lib::shell
