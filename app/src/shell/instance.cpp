// shell/instance.cpp: the instance lock (flock), the handover socket and its
// GLib source.
#include "shell/instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "shell/paths.hpp"

namespace qd_vanteq_lib::shell {

namespace {

using Clock = std::chrono::steady_clock;

// What the first instance answers once its window is presented.
constexpr std::string_view kPresented = "presented\n";
constexpr auto kRetry = std::chrono::milliseconds(50);

std::string errno_text() { return std::strerror(errno); }

// A unix socket address. A path longer than sun_path holds is reached through
// an open descriptor of its folder ("/proc/self/fd/N/name").
class SocketAddress {
 public:
  explicit SocketAddress(const std::string& path) {
    std::string name = path;
    if (name.size() >= sizeof(addr_.sun_path)) {
      std::filesystem::path p(path);
      folder_fd_ = ::open(p.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (folder_fd_ < 0) return;
      name = fmt::format("/proc/self/fd/{}/{}", folder_fd_, p.filename().string());
      if (name.size() >= sizeof(addr_.sun_path)) return;
    }
    addr_.sun_family = AF_UNIX;
    std::memcpy(addr_.sun_path, name.c_str(), name.size() + 1);
    ok_ = true;
  }
  ~SocketAddress() {
    if (folder_fd_ >= 0) ::close(folder_fd_);
  }
  SocketAddress(const SocketAddress&) = delete;
  SocketAddress& operator=(const SocketAddress&) = delete;

  [[nodiscard]] bool ok() const { return ok_; }
  [[nodiscard]] const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&addr_); }
  [[nodiscard]] socklen_t size() const { return sizeof(addr_); }

 private:
  sockaddr_un addr_{};
  int folder_fd_ = -1;
  bool ok_ = false;
};

// Asks the lock's holder to present its window; true once it says it did.
// False when nobody listens (the holder is ending, or just started and has
// not bound the socket yet), when the queue is full, or when it closes the
// connection or stays silent until `until`.
bool ask_to_present(const std::string& socket_path, Clock::time_point until) {
  SocketAddress address(socket_path);
  if (!address.ok()) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool presented = false;
  if (::connect(fd, address.get(), address.size()) == 0) {
    std::string reply;
    char buf[32];
    for (;;) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd, POLLIN, 0};
      int ready = ::poll(&p, 1, static_cast<int>(left));
      if (ready < 0 && errno != EINTR) break;
      if (ready <= 0) continue;
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;  // closed without an answer: it is going away
      reply.append(buf, static_cast<std::size_t>(n));
      if (reply.size() >= kPresented.size()) break;
    }
    presented = reply == kPresented;
  }
  ::close(fd);
  return presented;
}

// This process holds the lock: the socket of a crashed holder is replaced.
std::expected<std::unique_ptr<Instance>, std::string> become_first(int lock_fd, const std::string& socket_path) {
  auto fail = [&](std::string what) -> std::expected<std::unique_ptr<Instance>, std::string> {
    ::close(lock_fd);
    return std::unexpected(fmt::format("cannot answer on {}: {}", socket_path, what));
  };
  SocketAddress address(socket_path);
  if (!address.ok()) return fail("the path is too long");
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(errno_text());
  ::unlink(socket_path.c_str());
  if (::bind(fd, address.get(), address.size()) != 0 || ::listen(fd, 16) != 0) {
    std::string err = errno_text();
    ::close(fd);
    return fail(err);
  }
  return std::make_unique<Instance>(lock_fd, fd, socket_path);
}

}  // namespace

std::expected<InstancePaths, std::string> instance_paths(std::string_view identifier) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  if (runtime && runtime[0] == '/' && std::filesystem::is_directory(runtime, ec) && ::access(runtime, W_OK) == 0) {
    std::string base = fmt::format("{}/{}", runtime, identifier);
    return InstancePaths{base + ".lock", base + ".socket"};
  }
  auto dir = state_dir(identifier);
  if (!dir) return std::unexpected(dir.error());
  std::filesystem::create_directories(*dir, ec);  // a failure shows when the lock is opened
  return InstancePaths{*dir + "/instance.lock", *dir + "/instance.socket"};
}

Instance::Instance(int lock_fd, int listen_fd, std::string socket_path)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {}

Instance::~Instance() {
  stop_serving();
  ::close(lock_fd_);
}

void Instance::serve(std::function<bool()> present) {
  present_ = std::move(present);
  if (listen_fd_ < 0 || source_ != 0) return;
  source_ = g_unix_fd_add(
      listen_fd_, G_IO_IN,
      [](gint fd, GIOCondition, gpointer p) -> gboolean {
        auto& self = *static_cast<Instance*>(p);
        for (;;) {
          int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
          if (client < 0) break;  // EAGAIN: none left
          if (self.present_ && self.present_()) {
            (void)::send(client, kPresented.data(), kPresented.size(), MSG_NOSIGNAL);
          }
          ::close(client);
        }
        return G_SOURCE_CONTINUE;
      },
      this);
}

void Instance::stop_serving() {
  if (source_ != 0) g_source_remove(source_);
  source_ = 0;
  if (listen_fd_ < 0) return;
  ::close(listen_fd_);  // starts still queued see the connection closed and ask again
  listen_fd_ = -1;
  ::unlink(socket_path_.c_str());
}

std::expected<std::unique_ptr<Instance>, std::string> claim_instance(const InstancePaths& paths,
                                                                      std::chrono::milliseconds patience) {
  // Read-only is enough to lock; the descriptor is not inherited by the
  // web view's processes or any other program we start, so the lock ends
  // with this process.
  int lock_fd = ::open(paths.lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) return std::unexpected(fmt::format("cannot open {}: {}", paths.lock, errno_text()));
  const auto until = Clock::now() + patience;
  for (;;) {
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) return become_first(lock_fd, paths.socket);
    if (errno != EWOULDBLOCK && errno != EINTR) {
      std::string err = fmt::format("cannot lock {}: {}", paths.lock, errno_text());
      ::close(lock_fd);
      return std::unexpected(err);
    }
    if (ask_to_present(paths.socket, until)) {
      ::close(lock_fd);
      return nullptr;
    }
    if (Clock::now() >= until) {
      ::close(lock_fd);
      return std::unexpected(std::string("another instance is running but does not answer"));
    }
    std::this_thread::sleep_for(kRetry);
  }
}

}  // namespace qd_vanteq_lib::shell
