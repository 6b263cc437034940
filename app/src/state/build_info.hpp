// build_info.hpp: what this build is, as the system-info reply and the bug
// report state it.
#pragma once

#include <string_view>

namespace qd_vanteq_lib::state {

inline constexpr std::string_view kAppVersion = "0.1.0";
inline constexpr std::string_view kOsName = "linux";

#if defined(__x86_64__)
inline constexpr std::string_view kArchName = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kArchName = "aarch64";
#else
#error "unknown processor family: add its name here"
#endif

}  // namespace qd_vanteq_lib::state
