// setup.cpp: the start-up steps.
#include "startup/setup.hpp"

#include "ai/runtime.hpp"
#include "logging/log.hpp"
#include "startup/failure_hook.hpp"

namespace qd_vanteq_lib::startup {

namespace {

// The run-time states of the other areas. The updater adds
// `services.update = update::UpdateRuntime::init(data_dir)` here; until it
// lands its commands are absent from the table and it stays empty.
void register_runtimes(commands::Services& services) {
  // Background removal starts idle: no job, no model loaded.
  services.ai = std::make_shared<ai::AiRuntime>();
}

}  // namespace

std::expected<std::shared_ptr<commands::Services>, std::string> setup(const state::Folders& folders,
                                                                     const state::SystemFacts& facts,
                                                                     runtime::Runtime* tasks) {
  auto state = state::AppState::init(folders, facts);
  if (!state) return std::unexpected(state.error());
  install_failure_hook((*state)->log_dir());
  logging::log((*state)->log_dir(), logging::Level::Info, "QD Vanteq started");
  (*state)->thumbs().prune(kThumbCacheLimitBytes);

  auto services = std::make_shared<commands::Services>();
  services->state = std::move(*state);
  services->tasks = tasks;
  register_runtimes(*services);
  return services;
}

}  // namespace qd_vanteq_lib::startup
