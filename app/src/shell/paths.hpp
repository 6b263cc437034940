// shell/paths.hpp: the user's folders for this application, following the XDG
// base directory rules: data under $XDG_DATA_HOME (default ~/.local/share),
// cache under $XDG_CACHE_HOME (default ~/.cache), state (the log) under
// $XDG_STATE_HOME (default ~/.local/state), each in a folder named by the
// application identifier. A relative XDG value is ignored, as the rules say.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <expected>
#include <string>
#include <string_view>

namespace qd_vanteq_lib::shell {

// The home folder of user `uid`: $HOME when it is an absolute path, else the
// absolute home folder of the user's entry in the password database. Without
// either the folders cannot be told, and the error says so: no shared folder
// such as /tmp takes its place, since another local account could prepare it.
[[nodiscard]] std::expected<std::string, std::string> home_dir(uid_t uid = ::getuid());
// Each folder, or home_dir's error when it needs the home folder.
[[nodiscard]] std::expected<std::string, std::string> data_dir(std::string_view identifier, uid_t uid = ::getuid());
[[nodiscard]] std::expected<std::string, std::string> cache_dir(std::string_view identifier, uid_t uid = ::getuid());
[[nodiscard]] std::expected<std::string, std::string> state_dir(std::string_view identifier, uid_t uid = ::getuid());

}  // namespace qd_vanteq_lib::shell
