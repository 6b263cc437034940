// shell/headless.cpp: the windowless host's loop.
#include "shell/headless.hpp"

#include <optional>

namespace qd_vanteq_lib::shell {

// Runs the bridge without a window by replacing the main loop with a task queue under a mutex.
// What the bridge posts waits in the queue until pump_until takes it out and runs it on the
// calling thread. The invoke calls hand a command to the bridge and pump until its reply is
// stored, while events and dialog requests are recorded in members for later inspection.
HeadlessHost::HeadlessHost(const AppContext& ctx)
    : queue_(std::make_shared<Queue>()),
      bridge_(ctx, [queue = queue_](std::function<void()> task) {
        {
          // The lambda shares ownership of the queue instead of using `this`, so a late post still
          // finds a live mutex and deque.
          std::lock_guard lock(queue->mutex);
          queue->tasks.push_back(std::move(task));
        }
        queue->ready.notify_one();
      }) {
  bridge_.set_event_sink([this](const std::string& name, const std::string& payload) {
    received_.push_back({name, nlohmann::json::parse(payload), payload});
  });
  // Answers synchronously, with the request stored first so that it is already readable when
  // `done` runs.
  bridge_.set_dialog([this](const DialogRequest& req, std::function<void(nlohmann::json)> done) {
    last_dialog_ = req;
    done(dialog_answer_);
  });
}

HeadlessHost::~HeadlessHost() {
  // Tasks still queued may point at this host; drop them unrun, outside the
  // lock (a dropped task may own a responder that posts once more).
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(queue_->mutex);
    dropped.swap(queue_->tasks);
  }
}

// `done` is tested before each task, so a condition that already holds returns true without
// running anything.
bool HeadlessHost::pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    std::function<void()> task;
    {
      std::unique_lock lock(queue_->mutex);
      // Queued tasks are checked before the clock, so even a zero timeout runs what is already
      // waiting. On a timeout `done` gets one last look.
      if (!queue_->ready.wait_until(lock, deadline, [&] { return !queue_->tasks.empty(); })) return done();
      task = std::move(queue_->tasks.front());
      queue_->tasks.pop_front();
    }
    // Runs unlocked, because a task may post again and the mutex is not recursive.
    task();
  }
  return true;
}

Reply HeadlessHost::invoke(std::string command, const nlohmann::json& args, std::string window,
                           std::chrono::milliseconds timeout) {
  return invoke_text(std::move(command), to_json_text(args), std::move(window), timeout);
}

Reply HeadlessHost::invoke_text(std::string command, std::string_view args_json, std::string window,
                                std::chrono::milliseconds timeout) {
  // Shared with the reply callback, so a reply that comes after the timeout writes to live storage
  // and not to a dead stack frame.
  auto result = std::make_shared<std::optional<Reply>>();
  bridge_.handle(std::move(window), std::move(command), args_json,
                 [result](Reply reply) { *result = std::move(reply); });
  if (!pump_until([&] { return result->has_value(); }, timeout)) {
    return std::unexpected(std::string("no reply within the time limit"));
  }
  return std::move(**result);
}

std::uint64_t HeadlessHost::listen(const std::string& event) {
  auto reply = invoke("shell:event.listen", {{"event", event}});
  // 0 stands for a failed or timed-out subscription.
  return reply ? nlohmann::json::parse(*reply).get<std::uint64_t>() : 0;
}

void HeadlessHost::unlisten(const std::string& event, std::uint64_t id) {
  (void)invoke("shell:event.unlisten", {{"event", event}, {"id", id}});
}

}  // namespace qd_vanteq_lib::shell
