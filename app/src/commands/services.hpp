// services.hpp: what a command can reach besides its page arguments: the
// shared AppState, the run-time states of the updater and of background
// removal, the task run time, the event emitter and the application's exit.
// Start-up fills one Services and hands it to the dispatcher; the harness of
// the tests builds its own.
#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "runtime/runtime.hpp"
#include "state/app_state.hpp"

namespace qd_vanteq_lib::update {
class UpdateRuntime;  // the updater's shared state (app/src/update/)
}
namespace qd_vanteq_lib::ai {
class AiRuntime;  // background removal's shared state (app/src/ai/)
}

namespace qd_vanteq_lib::commands {

// Sends a named event to the page with its payload as JSON text (keys in the
// writer's order); callable from any thread, never blocks.
using EmitFn = std::function<void(std::string name, std::string payload_json)>;

struct Services {
  state::SharedState state;                        // "st": folders, budget, jobs
  std::shared_ptr<update::UpdateRuntime> update;   // "rt" of the update commands; set by start-up
  std::shared_ptr<ai::AiRuntime> ai;               // "rt" of the AI commands; set by start-up
  runtime::Runtime* tasks = nullptr;               // task threads, blocking pool, job threads; outlives every call
  EmitFn emit;                                     // events to the page
  std::function<void(int exit_code)> request_exit;  // closes the application
};

}  // namespace qd_vanteq_lib::commands
