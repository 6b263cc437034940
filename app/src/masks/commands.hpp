// masks/commands.hpp: the mask editor's five commands as the dispatcher
// runs them: "refine_open", "refine_commit" and "refine_import_mask" take
// their arguments and hand a blocking body to the pool; "refine_status" and
// "refine_clear" do their few file calls in their task.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/args.hpp"
#include "commands/command.hpp"
#include "commands/outcome.hpp"
#include "commands/services.hpp"
#include "masks/brush.hpp"
#include "state/app_state.hpp"

namespace qd_vanteq_lib::masks {

// The blocking bodies over the application's file system, budget and refine
// folder; each gives the reply as compact JSON or the error text.
[[nodiscard]] commands::Outcome refine_open_blocking(const state::AppState& state, const std::string& path,
                                                     std::uint32_t max_edge);
[[nodiscard]] commands::Outcome refine_commit_blocking(const state::AppState& state, const std::string& path,
                                                       const std::vector<vanteq_core::refine::OpDto>& ops,
                                                       std::uint64_t cursor);
[[nodiscard]] commands::Outcome refine_import_mask_blocking(const state::AppState& state, const std::string& path,
                                                            const std::string& mask_path);

// Dispatcher rows: path, maxEdge / path, ops, cursor / path, maskPath.
[[nodiscard]] std::expected<commands::BlockingBody, std::string> refine_open_command(
    const commands::Services& services, const commands::Args& args);
[[nodiscard]] std::expected<commands::BlockingBody, std::string> refine_commit_command(
    const commands::Services& services, const commands::Args& args);
[[nodiscard]] std::expected<commands::BlockingBody, std::string> refine_import_mask_command(
    const commands::Services& services, const commands::Args& args);
// paths -> [MaskStatus, …]; never fails past its argument.
[[nodiscard]] commands::Outcome refine_status_command(const commands::Services& services, const commands::Args& args);
// path -> null, or "Cannot remove the saved mask: {}".
[[nodiscard]] commands::Outcome refine_clear_command(const commands::Services& services, const commands::Args& args);

}  // namespace qd_vanteq_lib::masks
