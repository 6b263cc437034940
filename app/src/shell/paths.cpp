// shell/paths.cpp: XDG folder resolution.
#include "shell/paths.hpp"

#include <pwd.h>

#include <cstdlib>
#include <vector>

#include <fmt/format.h>

namespace qd_vanteq_lib::shell {

namespace {

// The home folder of `uid`'s password-database entry; empty without one.
std::string passwd_home(uid_t uid) {
  // sysconf gives -1 when the system names no size; 16384 bytes is then the first try.
  long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
  for (;;) {
    passwd entry{};
    passwd* found = nullptr;
    const int rc = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the entry did not fit. From 16384 the buffer doubles six times to 1048576 (1 <<
    // 20); if that is still too small, the lookup gives up and returns empty.
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // A missing user is not an error for getpwuid_r: it returns 0 and leaves `found` null.
    if (rc != 0 || !found || !found->pw_dir) return {};
    // pw_dir points into `buffer`, so it has to be copied into the returned string before the
    // buffer goes.
    return found->pw_dir;
  }
}

std::expected<std::string, std::string> base_dir(const char* xdg_variable, std::string_view fallback_under_home,
                                                 uid_t uid) {
  const char* value = std::getenv(xdg_variable);
  // An empty or relative value counts as unset.
  if (value && value[0] == '/') return value;
  auto home = home_dir(uid);
  if (!home) return home;
  return *home + "/" + std::string(fallback_under_home);
}

std::expected<std::string, std::string> inside(std::expected<std::string, std::string> base,
                                               std::string_view identifier) {
  if (!base) return base;
  return *base + "/" + std::string(identifier);
}

}  // namespace

// `uid` matters only when HOME is unset or not absolute; otherwise HOME wins, whichever user is
// asked about.
std::expected<std::string, std::string> home_dir(uid_t uid) {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  if (std::string from_passwd = passwd_home(uid); from_passwd.starts_with('/')) return from_passwd;
  return std::unexpected(fmt::format(
      "no home folder: HOME is not an absolute path and user {} has no home folder in the password database", uid));
}

// With XDG_DATA_HOME unset, HOME=/home/u and identifier "app", this gives
// /home/u/.local/share/app. Nothing is created on disk.
std::expected<std::string, std::string> data_dir(std::string_view identifier, uid_t uid) {
  return inside(base_dir("XDG_DATA_HOME", ".local/share", uid), identifier);
}

std::expected<std::string, std::string> cache_dir(std::string_view identifier, uid_t uid) {
  return inside(base_dir("XDG_CACHE_HOME", ".cache", uid), identifier);
}

std::expected<std::string, std::string> state_dir(std::string_view identifier, uid_t uid) {
  return inside(base_dir("XDG_STATE_HOME", ".local/state", uid), identifier);
}

}  // namespace qd_vanteq_lib::shell
