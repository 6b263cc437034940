// shell/bridge.hpp: the command bridge and event emitter, free of any toolkit.
// The page calls a named command with a JSON object and gets exactly one JSON
// reply or one error text; the application emits named events to the page.
// Replies and events may start on any thread and are always delivered on the
// main loop through the host's `post` function. The GTK window
// (shell/window.hpp) and the headless test host (shell/headless.hpp) both
// sit on this class.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "shell/context.hpp"

namespace qd_vanteq_lib::shell {

// Compact JSON text; invalid UTF-8 inside strings becomes U+FFFD instead of throwing.
[[nodiscard]] inline std::string to_json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A reply as it reaches the page: compact JSON text, or the error text.
using Reply = std::expected<std::string, std::string>;

// Runs a task on the main loop soon; never runs it inline and never blocks.
using PostFn = std::function<void(std::function<void()>)>;

// The one answer of one call. Thread-safe: resolve or reject from any thread;
// only the first answer counts. A responder dropped unanswered rejects, so
// the page's promise always settles.
class Responder {
 public:
  Responder() = default;
  Responder(std::string command, PostFn post, std::function<void(Reply)> deliver);
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&&) noexcept = default;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  // Replies with the JSON value (serialised compactly).
  // Text that is not valid UTF-8 is replaced, never thrown.
  void resolve(const nlohmann::json& value) { send(Reply(to_json_text(value))); }
  // Replies with JSON text the caller already serialised.
  void resolve_text(std::string json_text) { send(Reply(std::move(json_text))); }
  void reject(std::string error_text) { send(std::unexpected(std::move(error_text))); }
  [[nodiscard]] bool answered() const { return state_ && state_->answered.load(); }

 private:
  struct State {
    std::string command;
    PostFn post;
    std::function<void(Reply)> deliver;
    std::atomic<bool> answered{false};
  };
  void send(Reply reply);
  std::shared_ptr<State> state_;
};

// One call of a named command, as the application's handler receives it.
struct Call {
  std::string command;
  std::string window;   // label of the calling window ("main")
  nlohmann::json args;  // the argument object
  std::string args_text;  // the same as the page sent it, for readers that need the numbers as written
  Responder reply;
};

// The application's command handler: returns true when it knows the command
// and has taken the call (answered, or moved `reply` somewhere that answers
// later); false leaves the call to the shell, which rejects it as unknown.
using CommandHandler = std::function<bool(Call&)>;

// Asks the user for files or a folder; `done` gets null on cancel, a path, or
// a list of paths. Called on the main loop.
struct DialogRequest {
  bool multiple = false;
  bool directory = false;
  std::string title;
  std::vector<std::pair<std::string, std::vector<std::string>>> filters;  // name, extensions
};
using DialogFn = std::function<void(const DialogRequest&, std::function<void(nlohmann::json)> done)>;

// Hands an event to the page; called on the main loop only.
using EventSink = std::function<void(const std::string& name, const std::string& payload_json)>;

class Bridge {
 public:
  Bridge(const AppContext& ctx, PostFn post);

  void set_command_handler(CommandHandler handler) { handler_ = std::move(handler); }
  void set_dialog(DialogFn dialog) { dialog_ = std::move(dialog); }
  void set_event_sink(EventSink sink) { sink_ = std::move(sink); }

  // A call from the page (main loop). `args_json` must be a JSON object.
  // `deliver` receives the one reply, on the main loop.
  void handle(std::string window, std::string command, std::string_view args_json,
              std::function<void(Reply)> deliver);

  // Sends an event to the page's listeners. Any thread, never blocks on the
  // main loop; an event nobody listens to is dropped here.
  void emit(std::string name, nlohmann::json payload);
  // The same with the payload already written as JSON text (keys in the
  // order the writer chose).
  void emit_text(std::string name, std::string payload_json);

  // Listener bookkeeping of the shell's event commands.
  [[nodiscard]] std::size_t listener_count(std::string_view event) const;
  // Forgets every listener: a newly loaded page has none.
  void clear_listeners();

  // Texts of the shell's own failures.
  static std::string not_found(std::string_view command) { return "Command " + std::string(command) + " not found"; }
  static std::string not_allowed(std::string_view command, std::string_view window) {
    return "shell command " + std::string(command) + " is not allowed for window " + std::string(window);
  }

 private:
  void run_shell_command(Call& call);

  const AppContext& ctx_;
  PostFn post_;
  CommandHandler handler_;
  DialogFn dialog_;
  EventSink sink_;
  mutable std::mutex listeners_mutex_;
  std::map<std::uint64_t, std::string> listeners_;  // listener id -> event name
  std::uint64_t next_listener_ = 1;
};

// Prefix of the shell's own commands ("shell:event.listen").
inline constexpr std::string_view kShellPrefix = "shell:";

}  // namespace qd_vanteq_lib::shell
