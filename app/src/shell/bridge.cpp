// shell/bridge.cpp: call routing, the shell's own commands, event fan-out.
#include "shell/bridge.hpp"

#include <fmt/format.h>

namespace qd_vanteq_lib::shell {

// The state sits behind a shared pointer because a posted delivery needs it after the responder
// has been moved or destroyed.
Responder::Responder(std::string command, PostFn post, std::function<void(Reply)> deliver)
    : state_(std::make_shared<State>()) {
  state_->command = std::move(command);
  state_->post = std::move(post);
  state_->deliver = std::move(deliver);
}

Responder::~Responder() {
  // A default-constructed or moved-from responder has no state and stays silent, so moving a
  // responder hands over the duty to answer without setting off this rejection.
  if (state_ && !state_->answered.load()) {
    send(std::unexpected(fmt::format("command {} ended without a reply", state_->command)));
  }
}

void Responder::send(Reply reply) {
  // The atomic exchange picks one winner when threads race: the first caller sees false and posts,
  // later ones see true and return, their reply dropped.
  if (!state_ || state_->answered.exchange(true)) return;
  // The state is captured by value: the responder may be gone by the time the
  // main loop runs the delivery.
  state_->post([state = state_, reply = std::move(reply)]() mutable { state->deliver(std::move(reply)); });
}

Bridge::Bridge(const AppContext& ctx, PostFn post) : ctx_(ctx), post_(std::move(post)) {}

void Bridge::handle(std::string window, std::string command, std::string_view args_json,
                    std::function<void(Reply)> deliver) {
  Call call{std::move(command), std::move(window), {}, std::string(args_json), {}};
  // Built before the arguments are parsed, so that even a parse failure has a responder to reject
  // through. From here every early return is answered, at the latest by the destructor.
  call.reply = Responder(call.command, post_, std::move(deliver));
  auto parsed = nlohmann::json::parse(args_json, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, malformed text yields a discarded value. Valid JSON of another kind, such
  // as [] or null, is refused too, so later code can look up keys without checking the type.
  if (parsed.is_discarded() || !parsed.is_object()) {
    call.reply.reject(fmt::format("invalid args for command `{}`: the arguments must be a JSON object", call.command));
    return;
  }
  call.args = std::move(parsed);

  // Names with the shell prefix never reach the application's handler, and permission is checked
  // before any argument is read.
  if (call.command.starts_with(kShellPrefix)) {
    if (!shell_command_allowed(ctx_, call.window, call.command)) {
      call.reply.reject(not_allowed(call.command, call.window));
      return;
    }
    run_shell_command(call);
    return;
  }
  // If the handler returns true but neither answers nor moves the reply, the call's destruction at
  // the end of this function rejects it.
  if (handler_ && handler_(call)) return;  // taken: answered now or later
  call.reply.reject(not_found(call.command));
}

namespace {

// The shell's own argument texts, in the same frame as the application's.
std::string bad_arg(std::string_view command, std::string_view key, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// Reads the optional dialog settings, where a missing key and null both keep the default.
// {"multiple": true, "title": null} gives multiple = true and an empty title. The first wrong type
// ends the reading with an error, so no dialog opens on half-read settings.
std::expected<DialogRequest, std::string> read_dialog_request(const Call& call) {
  DialogRequest req;
  const auto& a = call.args;
  auto flag = [&](const char* key, bool& out) -> std::expected<void, std::string> {
    if (!a.contains(key) || a[key].is_null()) return {};
    if (!a[key].is_boolean()) return std::unexpected(bad_arg(call.command, key, "expected a boolean"));
    out = a[key].get<bool>();
    return {};
  };
  if (auto r = flag("multiple", req.multiple); !r) return std::unexpected(r.error());
  if (auto r = flag("directory", req.directory); !r) return std::unexpected(r.error());
  if (a.contains("title") && !a["title"].is_null()) {
    if (!a["title"].is_string()) return std::unexpected(bad_arg(call.command, "title", "expected a string"));
    req.title = a["title"].get<std::string>();
  }
  if (a.contains("filters") && !a["filters"].is_null()) {
    const auto& filters = a["filters"];
    if (!filters.is_array()) return std::unexpected(bad_arg(call.command, "filters", "expected a list"));
    for (const auto& f : filters) {
      // The order of the tests matters: the object check and each contains() come before the
      // lookup, because indexing a const JSON object with a missing key is undefined.
      if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") ||
          !f["extensions"].is_array()) {
        return std::unexpected(bad_arg(call.command, "filters", "each filter needs a name and a list of extensions"));
      }
      std::vector<std::string> exts;
      for (const auto& e : f["extensions"]) {
        if (!e.is_string()) return std::unexpected(bad_arg(call.command, "filters", "extensions must be strings"));
        exts.push_back(e.get<std::string>());
      }
      req.filters.emplace_back(f["name"].get<std::string>(), std::move(exts));
    }
  }
  return req;
}

}  // namespace

// Each branch checks its arguments, does its work and returns with the call answered or its
// responder handed on.
void Bridge::run_shell_command(Call& call) {
  const auto& a = call.args;
  if (call.command == "shell:event.listen") {
    if (!a.contains("event") || !a["event"].is_string() || a["event"].get<std::string>().empty()) {
      call.reply.reject(bad_arg(call.command, "event", "expected an event name"));
      return;
    }
    std::uint64_t id = 0;
    {
      std::lock_guard lock(listeners_mutex_);
      // Ids count up from 1 and clear_listeners does not reset them, so a late unlisten from an
      // earlier page cannot hit a newer listener.
      id = next_listener_++;
      listeners_.emplace(id, a["event"].get<std::string>());
    }
    // Sent after the lock is released, so the host's post function never runs with the listener
    // mutex held.
    call.reply.resolve(id);
    return;
  }
  if (call.command == "shell:event.unlisten") {
    if (!a.contains("event") || !a["event"].is_string()) {
      call.reply.reject(bad_arg(call.command, "event", "expected an event name"));
      return;
    }
    if (!a.contains("id") || !a["id"].is_number_unsigned()) {
      call.reply.reject(bad_arg(call.command, "id", "expected a listener id"));
      return;
    }
    {
      std::lock_guard lock(listeners_mutex_);
      auto it = listeners_.find(a["id"].get<std::uint64_t>());
      // Id and event name must both match. Otherwise nothing is removed and the reply is still
      // null, so unlistening twice is no error.
      if (it != listeners_.end() && it->second == a["event"].get<std::string>()) listeners_.erase(it);
    }
    call.reply.resolve(nullptr);
    return;
  }
  if (call.command == "shell:dialog.open") {
    auto req = read_dialog_request(call);
    if (!req) {
      call.reply.reject(req.error());
      return;
    }
    if (!dialog_) {
      call.reply.reject("no file dialog is available");
      return;
    }
    // std::function needs a copyable callable and a responder can only be moved, hence the shared
    // pointer. If the dialog drops `done` uncalled, the last copy destroys the responder, which
    // rejects the call.
    auto reply = std::make_shared<Responder>(std::move(call.reply));
    dialog_(*req, [reply](nlohmann::json chosen) { reply->resolve(chosen); });
    return;
  }
  // Granted by the permission table but not provided by this shell.
  call.reply.reject(not_found(call.command));
}

void Bridge::emit(std::string name, nlohmann::json payload) {
  // Skips the serialising when nobody listens; emit_text repeats the test for callers that come to
  // it directly.
  if (listener_count(name) == 0) return;
  // Serialise here, off the main loop; the main loop only hands the text on.
  emit_text(std::move(name), to_json_text(payload));
}

void Bridge::emit_text(std::string name, std::string payload_json) {
  if (listener_count(name) == 0) return;
  // One post per event, however many listeners it has. The listener test was made at the time of
  // emitting, so an unlisten before the task runs does not stop the delivery.
  post_([this, name = std::move(name), text = std::move(payload_json)] {
    if (sink_) sink_(name, text);
  });
}

// Walks all entries because the map is keyed by id; a page that listens twice to one event counts
// as 2.
std::size_t Bridge::listener_count(std::string_view event) const {
  std::lock_guard lock(listeners_mutex_);
  std::size_t n = 0;
  for (const auto& [id, name] : listeners_) n += name == event ? 1 : 0;
  return n;
}

void Bridge::clear_listeners() {
  std::lock_guard lock(listeners_mutex_);
  listeners_.clear();
}

}  // namespace qd_vanteq_lib::shell
