// shell/headless.hpp: a host with the window's command and event interface but
// no window, for tests of the application layer. The thread that calls
// `invoke` or `pump_until` plays the main loop: replies and events are
// delivered there, exactly as the window delivers them on GTK's main loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "shell/bridge.hpp"

namespace qd_vanteq_lib::shell {

struct ReceivedEvent {
  std::string name;
  nlohmann::json payload;    // parsed (keys sorted)
  std::string payload_text;  // as sent, keys in the sender's order
};

class HeadlessHost {
 public:
  explicit HeadlessHost(const AppContext& ctx);
  ~HeadlessHost();
  HeadlessHost(const HeadlessHost&) = delete;
  HeadlessHost& operator=(const HeadlessHost&) = delete;

  [[nodiscard]] Bridge& bridge() { return bridge_; }

  // Calls `command` as the page of `window` would and runs the loop until the
  // reply arrives. A call with no reply within `timeout` gives the error
  // "no reply within the time limit".
  Reply invoke(std::string command, const nlohmann::json& args, std::string window = "main",
               std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // The same with the argument object as text, sent as it is.
  Reply invoke_text(std::string command, std::string_view args_json, std::string window = "main",
                    std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // Subscribes to `event` through the shell's own command, as the page does.
  std::uint64_t listen(const std::string& event);
  void unlisten(const std::string& event, std::uint64_t id);

  // Runs posted tasks until `done` holds or `timeout` passes; true when it held.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  // Events delivered so far, in order (read on the loop thread).
  [[nodiscard]] const std::vector<ReceivedEvent>& received() const { return received_; }

  // The dialog answers with `answer` (null = cancelled) and remembers the request.
  void set_dialog_answer(nlohmann::json answer) { dialog_answer_ = std::move(answer); }
  [[nodiscard]] const DialogRequest& last_dialog() const { return last_dialog_; }

 private:
  struct Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> tasks;
  };
  std::shared_ptr<Queue> queue_;
  Bridge bridge_;
  std::vector<ReceivedEvent> received_;
  nlohmann::json dialog_answer_;
  DialogRequest last_dialog_;
};

}  // namespace qd_vanteq_lib::shell
