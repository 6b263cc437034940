// harness.hpp: the application without a window, for tests of commands.
// Builds the real start-up (setup) over fresh folders in a temporary
// directory, installs the real dispatcher on the shell's headless host and
// listens to the four job events. The test thread plays the main loop:
// replies and events arrive while invoke() or wait_for_event() run.
//
//   Harness h;
//   EXPECT_EQ(h.invoke("test_output_dir", {}), shell::Reply("null"));
//   auto id = h.invoke("start_batch", args);
//   ASSERT_TRUE(h.wait_for_event("vanteq-batch-done"));
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command.hpp"
#include "commands/services.hpp"
#include "runtime/runtime.hpp"
#include "shell/headless.hpp"
#include "state/app_state.hpp"

// GoogleTest prints a reply as ok("...") or error("...").
namespace std {
inline void PrintTo(const expected<string, string>& reply, ostream* os) {
  if (reply) {
    *os << "ok(" << *reply << ")";
  } else {
    *os << "error(" << reply.error() << ")";
  }
}
}  // namespace std

namespace qd_vanteq_lib::testing {

struct HarnessOptions {
  state::SystemFacts facts{8ull << 30, 4};  // 8 GiB, 4 processors: a 2 GiB budget, 4 workers
  runtime::RuntimeOptions runtime;          // e.g. a refusing job-thread hook
  // Called with the fresh folders before setup runs, to place files there
  // (a history, cache files). The folders do not exist yet.
  std::function<void(const state::Folders&)> before_setup;
  // The command table (sorted by name); empty means the application's.
  std::span<const commands::Command> commands;
};

class Harness {
 public:
  explicit Harness(HarnessOptions options = {});
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // Calls `command` as the page does and runs the loop until its reply:
  // the compact JSON text, or the error text.
  shell::Reply invoke(std::string command, const nlohmann::json& args,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // The same with the argument object written as text, for numbers that a
  // JSON value cannot hold as written (integers beyond 64 bits).
  shell::Reply invoke_text(std::string command, std::string_view args_json,
                           std::chrono::milliseconds timeout = std::chrono::seconds(20));

  // Runs the loop until an event `name` arrives whose payload satisfies
  // `match` (any payload when empty), counting events already received.
  bool wait_for_event(std::string_view name, const std::function<bool(const nlohmann::json&)>& match = {},
                      std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Runs the loop for `duration`, delivering whatever arrives.
  void pump_for(std::chrono::milliseconds duration);

  // Events received so far, in order, and the payloads of one event.
  [[nodiscard]] const std::vector<shell::ReceivedEvent>& events() const { return host_->received(); }
  [[nodiscard]] std::vector<nlohmann::json> payloads(std::string_view name) const;

  [[nodiscard]] const std::string& root() const { return root_; }
  [[nodiscard]] const state::Folders& folders() const { return folders_; }
  [[nodiscard]] state::AppState& state() const { return *services_->state; }
  [[nodiscard]] commands::Services& services() const { return *services_; }
  [[nodiscard]] runtime::Runtime& tasks() const { return *runtime_; }
  [[nodiscard]] shell::HeadlessHost& host() const { return *host_; }

  // The log file's whole text ("" when there is none).
  [[nodiscard]] std::string log_text() const;

 private:
  std::string root_;
  state::Folders folders_;
  std::unique_ptr<shell::AppContext> context_;
  std::unique_ptr<shell::HeadlessHost> host_;
  std::unique_ptr<runtime::Runtime> runtime_;
  std::shared_ptr<commands::Services> services_;
};

// The lines of a log text without their leading "{secs} ": "INFO  QD Vanteq
// started". A line without the seconds is kept with a "?" in front.
[[nodiscard]] std::vector<std::string> log_lines(const std::string& text);
// True when `text` has the shape "task {n} panicked{rest}".
[[nodiscard]] bool is_task_text(std::string_view text, std::string_view rest);

// Reads a whole file; "" when it cannot be read.
[[nodiscard]] std::string read_file(const std::string& path);
// Writes a whole file, creating its folder; false on failure.
bool write_file(const std::string& path, std::string_view bytes);
// A fresh empty folder under the system's temporary folder.
[[nodiscard]] std::string make_temp_dir(std::string_view tag);
// A user id that has no entry in the password database (a user without a home folder).
[[nodiscard]] uid_t unknown_user_id();

}  // namespace qd_vanteq_lib::testing
