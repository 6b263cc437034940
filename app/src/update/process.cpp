// update/process.cpp: posix_spawn with pipes, /dev/null and a clean start.
#include "update/process.hpp"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/text.hpp"

// Starts other programs with posix_spawn, giving each child its own standard streams and closing
// every descriptor above 2. Each public function builds one SpawnSetup, adds its stream actions,
// sets the signal state and then spawns. Two of them run a tool with the fixed environment and
// turn its exit status into the result; the third passes `environ` on and returns the process id
// at once.
extern char** environ;

namespace qd_vanteq_lib::update {
namespace {

// Pairs the init and destroy calls of the two posix_spawn objects, so early returns release them
// too. Copying is deleted because two copies would destroy the same objects twice. The child runs
// the file actions in the order they were added.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The child starts with no blocked signal and every handler at its default:
// the application may ignore SIGPIPE or block signals in its threads.
void reset_signals(SpawnSetup& setup, short extra_flags) {
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &all);
  // One call sets the whole flag word, so the extra flags must be joined here. Without the two
  // signal flags the mask and the default set above would be ignored.
  posix_spawnattr_setflags(&setup.attributes,
                           static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extra_flags));
}

// A duplicated descriptor shares its file offset with the original, so what the child reads also
// moves the caller's position. A negative `input_fd` gives the child an immediate end of file
// instead of this process's own input.
void set_input(SpawnSetup& setup, int input_fd) {
  if (input_fd >= 0) {
    posix_spawn_file_actions_adddup2(&setup.actions, input_fd, 0);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  }
}

// `argv` only borrows the text of `program` and `args`, which outlive the call. `program` is also
// argv[0], and it is used as a path, with no search through PATH.
std::optional<pid_t> spawn(const std::string& program, const std::vector<std::string>& args, SpawnSetup& setup,
                           char* const* environment) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environment) != 0) {
    return std::nullopt;
  }
  return pid;
}

std::optional<pid_t> spawn_tool(const std::string& program, const std::vector<std::string>& args,
                                SpawnSetup& setup) {
  std::vector<char*> environment;
  for (const char* entry : kToolEnvironment) {
    environment.push_back(const_cast<char*>(entry));
  }
  environment.push_back(nullptr);
  return spawn(program, args, setup, environment.data());
}

// Collects the child, retrying when a signal interrupts the wait. A child killed by a signal has
// no exit status and gives none, which the callers' comparison with 0 treats as failure.
std::optional<int> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return std::nullopt;
    }
  }
  return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
}

}  // namespace

std::optional<std::string> command_stdout(const std::string& program, const std::vector<std::string>& args,
                                          int input_fd) {
  int pipe_ends[2];
  // Close-on-exec keeps both ends out of children that other threads start meanwhile. The copy
  // made on descriptor 1 does not inherit the flag.
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
    return std::nullopt;
  }
  SpawnSetup setup;
  set_input(setup, input_fd);
  posix_spawn_file_actions_adddup2(&setup.actions, pipe_ends[1], 1);
  posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  // Must follow the duplications: `input_fd` and the pipe may themselves be above 2.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  reset_signals(setup, 0);
  // The parent's write end is closed right after the spawn, since the read loop would otherwise
  // never see end of file.
  const auto pid = spawn_tool(program, args, setup);
  ::close(pipe_ends[1]);
  if (!pid) {
    ::close(pipe_ends[0]);
    return std::nullopt;
  }
  std::string output;
  char buffer[65536];
  // The pipe is drained before waiting: a child that writes more than the pipe holds would block
  // and never exit.
  for (;;) {
    const ssize_t got = ::read(pipe_ends[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_ends[0]);
  if (wait_for(*pid) != 0) {
    return std::nullopt;
  }
  return std::string(vanteq_core::text::trim_white_space(vanteq_core::text::lossy_utf8(output)));
}

bool command_succeeds(const std::string& program, const std::vector<std::string>& args, int input_fd) {
  SpawnSetup setup;
  set_input(setup, input_fd);
  posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  reset_signals(setup, 0);
  const auto pid = spawn_tool(program, args, setup);
  return pid && wait_for(*pid) == 0;
}

std::optional<int> spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  // The new session detaches the child from this process's terminal.
  reset_signals(setup, POSIX_SPAWN_SETSID);
  return spawn(program, args, setup, environ);
}

}  // namespace qd_vanteq_lib::update
