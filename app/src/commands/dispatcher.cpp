// dispatcher.cpp: routing a call to its row and answering it exactly once.
#include "commands/dispatcher.hpp"

#include <fmt/format.h>

#include "json/parse.hpp"

namespace qd_vanteq_lib::commands {

namespace {

void answer(shell::Responder& reply, Outcome outcome) {
  if (outcome) {
    reply.resolve_text(std::move(*outcome));
  } else {
    reply.reject(std::move(outcome.error()));
  }
}

// Runs `body` under the guard; a body that throws is answered with the run
// time's failed-task text (the PANIC line is already logged).
void run_and_answer(runtime::Runtime& tasks, std::string_view command, shell::Responder& reply,
                    const std::function<Outcome()>& body) {
  std::uint64_t task_id = tasks.next_task_id();
  Outcome outcome = reply_null();
  auto panic = runtime::run_guarded(fmt::format("command {} (task {})", command, task_id),
                                    [&] { outcome = body(); });
  if (panic) {
    reply.reject(runtime::panicked_text(task_id, *panic));
    return;
  }
  answer(reply, std::move(outcome));
}

// The shell's value has turned integers beyond 64 bits into floats; the
// readers need them as written, so the text is read once more.
void reread_arguments(shell::Call& call) {
  if (call.args_text.empty()) return;  // a call built in code
  if (auto exact = json::parse(call.args_text)) call.args = std::move(*exact);
}

}  // namespace

bool dispatch(const std::shared_ptr<const Services>& services, shell::Call& call, std::span<const Command> table) {
  const Command* command = find_command(call.command, table);
  if (!command) return false;
  runtime::Runtime& tasks = *services->tasks;

  if (command->runs == Runs::Main) {
    reread_arguments(call);
    Args args(command->name, call.args);
    run_and_answer(tasks, command->name, call.reply, [&] { return command->run(*services, args); });
    return true;
  }

  // The task owns the call from here; arguments are taken inside it.
  auto owned = std::make_shared<shell::Call>(std::move(call));
  tasks.spawn([services, command, owned] {
    reread_arguments(*owned);
    Args args(command->name, owned->args);
    if (command->runs == Runs::Task) {
      run_and_answer(*services->tasks, command->name, owned->reply, [&] { return command->run(*services, args); });
      return;
    }
    std::expected<BlockingBody, std::string> body;
    std::uint64_t task_id = services->tasks->next_task_id();
    auto panic = runtime::run_guarded(fmt::format("command {} (task {})", command->name, task_id), [&] {
      body = command->prepare(*services, args);
    });
    if (panic) {
      owned->reply.reject(runtime::panicked_text(task_id, *panic));
      return;
    }
    if (!body) {
      owned->reply.reject(std::move(body.error()));
      return;
    }
    services->tasks->spawn_blocking([services, command, owned, work = std::move(*body)] {
      run_and_answer(*services->tasks, command->name, owned->reply, work);
    });
  });
  return true;
}

shell::CommandHandler make_command_handler(std::shared_ptr<const Services> services, std::span<const Command> table) {
  return [services = std::move(services), table](shell::Call& call) { return dispatch(services, call, table); };
}

}  // namespace qd_vanteq_lib::commands
