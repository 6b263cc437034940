// setup.cpp: the start-up steps.
#include "startup/setup.hpp"

#include "ai/runtime.hpp"
#include "history/store.hpp"
#include "logging/log.hpp"
#include "startup/failure_hook.hpp"
#include "update/runtime.hpp"

namespace qd_vanteq_lib::startup {

namespace {

// The run-time states of the other areas: the updater's and background
// removal's (idle: no job, no model loaded).
void register_runtimes(commands::Services& services) {
  // Reads the data folder through services.state, so setup must have stored the state before it
  // calls this function.
  services.update = std::make_shared<update::UpdateRuntime>(update::UpdateRuntime::init(services.state->data_dir()));
  services.ai = std::make_shared<ai::AiRuntime>();
}

}  // namespace

std::expected<std::shared_ptr<commands::Services>, std::string> setup(const state::Folders& folders,
                                                                     const state::SystemFacts& facts,
                                                                     runtime::Runtime* tasks) {
  // The repair's result is dropped on purpose with the cast to void: a history that cannot be
  // repaired does not stop start-up.
  auto state = state::AppState::init(folders, facts, [](const std::string& history_path) {
    (void)history::renumber_chronologically(history_path);
  });
  if (!state) return std::unexpected(state.error());
  // init has already created the log folder, so from here on both the hook and the first log line
  // can be given its path.
  install_failure_hook((*state)->log_dir());
  logging::log((*state)->log_dir(), logging::Level::Info, "QD Vanteq started");
  (*state)->thumbs().prune(kThumbCacheLimitBytes);

  auto services = std::make_shared<commands::Services>();
  // After this move the local `state` holds an empty pointer, so later steps must go through
  // services->state, as register_runtimes does.
  services->state = std::move(*state);
  services->tasks = tasks;
  register_runtimes(*services);
  return services;
}

}  // namespace qd_vanteq_lib::startup
