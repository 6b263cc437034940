// main.cpp: process entry. Builds the application context on a thread with a
// large stack, then runs the window on the main thread.
//   --automation     accept a WebDriver session (WebKitWebDriver passes it)
//   --test-commands  answer the shell's test commands (smoke test)
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "shell/automation.hpp"
#include "shell/context.hpp"
#include "shell/window.hpp"

namespace {

using qd_vanteq_lib::shell::AppContext;

constexpr std::size_t kContextStackBytes = 8u << 20;

// Runs generate_context on its own thread with an 8 MiB stack and waits.
std::expected<AppContext, std::string> build_context() {
  struct Job {
    std::optional<std::expected<AppContext, std::string>> result;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackBytes);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        static_cast<Job*>(p)->result = qd_vanteq_lib::run::generate_context();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::unexpected(std::string("cannot start the context thread: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  return std::move(*job.result);
}

bool has_flag(int argc, char** argv, const char* flag) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], flag) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  auto ctx = build_context();
  if (!ctx) {
    std::fprintf(stderr, "qd-vanteq: the application context could not be built: %s\n", ctx.error().c_str());
    return 101;
  }
  qd_vanteq_lib::shell::ShellOptions opts;
  opts.automation = has_flag(argc, argv, "--automation");
  bool test_commands = has_flag(argc, argv, "--test-commands");
  opts.console_to_stdout = test_commands;
#ifndef NDEBUG
  opts.developer_tools = true;
#endif
  auto shell = qd_vanteq_lib::shell::Shell::create(*ctx, opts);
  if (!shell) {
    std::fprintf(stderr, "qd-vanteq: %s\n", shell.error().c_str());
    return 1;
  }
  auto& bridge = (*shell)->bridge();
  if (test_commands) bridge.set_command_handler(qd_vanteq_lib::shell::with_test_commands(bridge, {}));
  return (*shell)->run();
}
