// setup.hpp: preparing everything commands need before the page can call the
// first one, in this order: the application state (folders, history repair,
// job counter, budget, cache, default workers), the failure hook, the line
// "QD Vanteq started", the thumbnail cache trimmed to 512 MiB (oldest first),
// then the run-time states of the updater and of background removal. A
// failure of the first step ends start-up before anything is logged.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "commands/services.hpp"
#include "state/app_state.hpp"

namespace qd_vanteq_lib::startup {

inline constexpr std::uint64_t kThumbCacheLimitBytes = 536'870'912;

// Builds the services of a running application over `tasks` (which must
// outlive them). `emit` and `request_exit` are filled in by the caller once
// the window exists.
[[nodiscard]] std::expected<std::shared_ptr<commands::Services>, std::string> setup(
    const state::Folders& folders, const state::SystemFacts& facts, runtime::Runtime* tasks);

}  // namespace qd_vanteq_lib::startup
