// run.cpp: context thread, setup, window and main loop.
#include "startup/run.hpp"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>

#include "base/allocator.hpp"
#include "commands/dispatcher.hpp"
#include "registry/registry.hpp"
#include "shell/automation.hpp"
#include "shell/context.hpp"
#include "shell/instance.hpp"
#include "shell/window.hpp"
#include "startup/setup.hpp"

namespace qd_vanteq_lib::startup {

namespace {

using shell::AppContext;

constexpr std::size_t kContextStackBytes = 8u << 20;
// How long a start waits for a running instance that is still starting or
// already ending before it gives up.
constexpr std::chrono::seconds kInstancePatience{30};

bool has_flag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], flag) == 0) return true;
  }
  return false;
}

}  // namespace

std::expected<AppContext, std::string> build_context(const std::function<ContextResult()>& make) {
  struct Job {
    const std::function<ContextResult()>* make = nullptr;
    std::optional<ContextResult> result;
  } job{&make, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackBytes);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto& job = *static_cast<Job*>(p);
        // Nothing may escape a thread's root: the failure hook is not installed yet.
        try {
          job.result = (*job.make)();
        } catch (const std::exception& e) {
          job.result = std::unexpected(std::string("the generated context panicked during creation: ") + e.what());
        } catch (...) {
          job.result = std::unexpected(std::string("the generated context panicked during creation"));
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::unexpected(std::string("unable to create thread with 8MiB stack"));
  pthread_join(thread, nullptr);
  return std::move(*job.result);
}

int run(int argc, char** argv) { return run(argc, argv, state::query_system_facts()); }

int run(int argc, char** argv, const state::SystemFacts& facts) {
  // A closed pipe (a finished child, a dropped download) is an error return, not an end.
  ::signal(SIGPIPE, SIG_IGN);
  vanteq_core::allocator::keep_picture_blocks_in_pools();
  auto ctx = build_context(run::generate_context);
  if (!ctx) {
    std::fprintf(stderr, "qd-vanteq: the application context could not be built: %s\n", ctx.error().c_str());
    return 101;
  }

  // No folders without a home folder: start-up ends with the resolver's text.
  auto folders = state::user_folders(ctx->identifier, facts.user_id);
  if (!folders) {
    std::fprintf(stderr, "qd-vanteq: start-up failed: %s\n", folders.error().c_str());
    return 1;
  }

  // One instance per user: a later start has the first present its window
  // and ends here, before any stored file is opened. The first keeps the
  // lock until the process ends.
  auto paths = shell::instance_paths(ctx->identifier);
  if (!paths) {
    std::fprintf(stderr, "qd-vanteq: start-up failed: %s\n", paths.error().c_str());
    return 1;
  }
  auto instance = shell::claim_instance(*paths, kInstancePatience);
  if (!instance) {
    std::fprintf(stderr, "qd-vanteq: %s\n", instance.error().c_str());
    return 1;
  }
  if (!*instance) return 0;

  // The run time lives until the process ends: running jobs are neither
  // waited for nor cancelled at exit.
  auto* tasks = new runtime::Runtime();
  auto services = setup(*folders, facts, tasks);
  if (!services) {
    std::fprintf(stderr, "qd-vanteq: start-up failed: %s\n", services.error().c_str());
    return 1;
  }

  shell::ShellOptions opts;
  opts.automation = has_flag(argc, argv, "--automation");
  bool test_commands = has_flag(argc, argv, "--test-commands");
  opts.console_to_stdout = test_commands;
#ifndef NDEBUG
  opts.developer_tools = true;
#endif
  auto shell = shell::Shell::create(*ctx, opts);
  if (!shell) {
    std::fprintf(stderr, "error while running QD Vanteq: %s\n", shell.error().c_str());
    return 1;
  }
  auto& bridge = (*shell)->bridge();
  // Job threads outlive the window at exit; the gate stops their events and
  // exit requests from reaching a window that is gone.
  struct Gate {
    std::mutex mutex;
    shell::Shell* window = nullptr;
  };
  auto gate = std::make_shared<Gate>();
  gate->window = shell->get();
  (*services)->emit = [gate](std::string name, std::string payload_json) {
    std::lock_guard lock(gate->mutex);
    if (gate->window) gate->window->bridge().emit_text(std::move(name), std::move(payload_json));
  };
  (*services)->request_exit = [gate](int code) {
    std::lock_guard lock(gate->mutex);
    if (gate->window) gate->window->request_exit(code);
  };

  shell::CommandHandler handler = commands::make_command_handler(*services, registry::command_table());
  if (test_commands) handler = shell::with_test_commands(bridge, std::move(handler));
  bridge.set_command_handler(std::move(handler));
  (*instance)->serve([window = shell->get()] { return window->present(); });
  int code = (*shell)->run();
  (*instance)->stop_serving();  // closing: a later start waits for this process to end
  {
    std::lock_guard lock(gate->mutex);
    gate->window = nullptr;
  }
  shell->reset();  // the window and web view close normally (the page's storage is saved)
  // Job threads may still be running and are not waited for: end here rather
  // than run static destructors under them.
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace qd_vanteq_lib::startup
