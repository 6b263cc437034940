// shell/paths.hpp: the user's folders for this application, following the XDG
// base directory rules: data under $XDG_DATA_HOME (default ~/.local/share),
// cache under $XDG_CACHE_HOME (default ~/.cache), state (the log) under
// $XDG_STATE_HOME (default ~/.local/state), each in a folder named by the
// application identifier. A relative XDG value is ignored, as the rules say.
#pragma once

#include <string>
#include <string_view>

namespace qd_vanteq_lib::shell {

[[nodiscard]] std::string home_dir();
[[nodiscard]] std::string data_dir(std::string_view identifier);
[[nodiscard]] std::string cache_dir(std::string_view identifier);
[[nodiscard]] std::string state_dir(std::string_view identifier);

}  // namespace qd_vanteq_lib::shell
