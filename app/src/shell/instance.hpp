// shell/instance.hpp: one running instance per user. The first start holds
// an exclusive flock on a lock file for the whole life of its process and
// answers on a unix socket beside it; a later start asks it, through that
// socket, to present its window and ends without touching anything else.
// The lock belongs to the process, so one that crashed never blocks a start;
// the socket is only ever bound by the lock's holder.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qd_vanteq_lib::shell {

struct InstancePaths {
  std::string lock;
  std::string socket;
};

// "{id}.lock" and "{id}.socket" in $XDG_RUNTIME_DIR; without a usable runtime
// folder (unset, relative, missing or not writable), "instance.lock" and
// "instance.socket" in the state folder (shell/paths.hpp), which is then
// created; the state folder's error when there is none (no home folder).
[[nodiscard]] std::expected<InstancePaths, std::string> instance_paths(std::string_view identifier);

// The first instance: holds the lock until the process ends.
class Instance {
 public:
  Instance(int lock_fd, int listen_fd, std::string socket_path);
  ~Instance();  // stops answering and gives the lock up
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // Answers later starts from GLib's default main context: each one is
  // answered once `present` has run there and returned true; when it
  // returns false (the window is closing) the start is left unanswered and
  // asks again. Until the main loop runs they wait in the socket's queue.
  void serve(std::function<bool()> present);

  // Stops answering and removes the socket; the lock is kept. Called when the
  // main loop has ended, so a start from then on waits for this process to
  // end instead of handing over to a window that is closing.
  void stop_serving();

 private:
  int lock_fd_;
  int listen_fd_;
  std::string socket_path_;
  unsigned source_ = 0;
  std::function<bool()> present_;
};

// Makes this process the first instance, or hands the start over. Returns
// the Instance when no other process holds the lock, and nullptr once the
// running instance has presented its window (this process then ends with 0).
// An instance that holds the lock but does not answer is starting (its main
// loop is not running yet) or ending (it stopped answering): it is waited
// for, asking again every 50 ms, for up to `patience`; after that the error
// is "another instance is running but does not answer". Other errors name
// the file and the system's text.
[[nodiscard]] std::expected<std::unique_ptr<Instance>, std::string> claim_instance(
    const InstancePaths& paths, std::chrono::milliseconds patience);

}  // namespace qd_vanteq_lib::shell
