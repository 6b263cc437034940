// harness.cpp: start-up over temporary folders on the headless host.
#include "support/harness.hpp"

#include <pwd.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "commands/dispatcher.hpp"
#include "registry/registry.hpp"
#include "shell/context.hpp"
#include "startup/setup.hpp"

namespace qd_vanteq_lib::testing {

// Starts the application over a temporary folder tree and lets a test drive it through a headless
// host. The constructor wires context, host, runtime and services in dependency order, then
// installs the command handler and listens for the job events; the destructor takes this down in
// the order that background work requires. Waiting for an event runs the host's loop and scans
// host_->received(), the record that payloads() also reads. The free functions handle files, log
// text, temporary folders and user ids.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool write_file(const std::string& path, std::string_view bytes) {
  std::error_code ec;
  // The error code is not checked because a folder that could not be made shows up as a failed
  // open below, which makes the result false.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::vector<std::string> log_lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // A final newline adds no empty entry, because start then equals the size and the loop ends.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    std::size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    // Only digits followed by a space count as the seconds: "17 INFO  x" gives "INFO  x", while
    // "17" alone gives "?17" and an empty line gives "?".
    if (digits > 0 && digits < line.size() && line[digits] == ' ') {
      out.push_back(line.substr(digits + 1));
    } else {
      out.push_back("?" + line);
    }
    start = end + 1;
  }
  return out;
}

// With rest ": boom", "task 12 panicked: boom" matches. "task  panicked: boom" fails for lack of
// digits, and extra text at the end fails the exact comparison.
bool is_task_text(std::string_view text, std::string_view rest) {
  constexpr std::string_view head = "task ";
  if (!text.starts_with(head)) return false;
  std::size_t i = head.size();
  std::size_t digits = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == digits) return false;
  return text.substr(i) == std::string(" panicked") + std::string(rest);
}

std::string make_temp_dir(std::string_view tag) {
  std::string pattern = (std::filesystem::temp_directory_path() / ("vanteq-" + std::string(tag) + "-XXXXXX")).string();
  // mkdtemp replaces the X characters inside this string, so the same buffer becomes the finished
  // path.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
  return pattern;
}

uid_t unknown_user_id() {
  for (uid_t uid = 2'000'000'000;; ++uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A return of 0 with a null result means no such entry; an error code proves nothing about the
    // id, so the search moves on.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && !found) return uid;
  }
}

Harness::Harness(HarnessOptions options) : root_(make_temp_dir("harness")) {
  folders_ = state::Folders{root_ + "/data", root_ + "/cache", root_ + "/state/logs"};
  if (options.before_setup) options.before_setup(folders_);
  auto ctx = run::generate_context();
  if (!ctx) throw std::runtime_error("generate_context: " + ctx.error());
  context_ = std::make_unique<shell::AppContext>(std::move(*ctx));
  host_ = std::make_unique<shell::HeadlessHost>(*context_);
  // The runtime has to exist before setup, which receives a raw pointer to it.
  runtime_ = std::make_unique<runtime::Runtime>(std::move(options.runtime));
  auto services = startup::setup(folders_, options.facts, runtime_.get());
  if (!services) throw std::runtime_error("setup: " + services.error());
  services_ = std::move(*services);
  shell::Bridge& bridge = host_->bridge();
  // This callback holds a reference to the host's bridge, so it must not run once host_ is gone.
  services_->emit = [&bridge](std::string name, std::string payload_json) {
    bridge.emit_text(std::move(name), std::move(payload_json));
  };
  // An exit request does nothing here, so a command cannot end the test process through it.
  services_->request_exit = [](int) {};
  bridge.set_command_handler(commands::make_command_handler(
      services_, options.commands.empty() ? registry::command_table() : options.commands));
  for (const char* event : {"vanteq-batch", "vanteq-batch-done", "vanteq-ai", "vanteq-ai-done"}) host_->listen(event);
}

Harness::~Harness() {
  // Job threads, tasks and pool bodies end first; they may still post to the host.
  runtime_.reset();
  host_->bridge().set_command_handler({});
  // Services go before the host because their emit callback refers to the host's bridge.
  services_.reset();
  host_.reset();
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

shell::Reply Harness::invoke(std::string command, const nlohmann::json& args, std::chrono::milliseconds timeout) {
  // {} in a test reads as null: send the empty object the page would.
  return host_->invoke(std::move(command), args.is_null() ? nlohmann::json::object() : args, "main", timeout);
}

shell::Reply Harness::invoke_text(std::string command, std::string_view args_json, std::chrono::milliseconds timeout) {
  return host_->invoke_text(std::move(command), args_json, "main", timeout);
}

bool Harness::wait_for_event(std::string_view name, const std::function<bool(const nlohmann::json&)>& match,
                             std::chrono::milliseconds timeout) {
  // The whole record is scanned again on each check, so a second wait for the same name succeeds
  // at once on the old event unless match tells them apart.
  auto seen = [&] {
    for (const auto& event : host_->received()) {
      if (event.name == name && (!match || match(event.payload))) return true;
    }
    return false;
  };
  return host_->pump_until(seen, timeout);
}

void Harness::pump_for(std::chrono::milliseconds duration) {
  (void)host_->pump_until([] { return false; }, duration);
}

std::vector<nlohmann::json> Harness::payloads(std::string_view name) const {
  std::vector<nlohmann::json> out;
  for (const auto& event : host_->received()) {
    if (event.name == name) out.push_back(event.payload);
  }
  return out;
}

std::string Harness::log_text() const { return read_file(folders_.log_dir + "/vanteq.log"); }

}  // namespace qd_vanteq_lib::testing
