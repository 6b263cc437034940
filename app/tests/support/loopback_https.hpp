// support/loopback_https.hpp: an HTTPS server on 127.0.0.1 for the net and
// update tests, with a certificate authority and server certificate made
// when it starts (nothing of the kind is stored in the repository), plus a
// plain TCP listener that only counts connections (for addresses that must
// never be reached). Each connection is served on a thread of its own, so a
// delayed answer does not hold up other requests.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vanteq_test {

// What the server answers on one path.
struct Route {
  int status = 200;                                          // HTTP status
  std::string body;                                          // sent with Content-Length (not for 204/304)
  std::vector<std::pair<std::string, std::string>> headers;  // extra response headers, e.g. Location
  std::chrono::milliseconds delay{0};                        // waited before the answer is sent
};

// One request as the server saw it.
struct SeenRequest {
  std::string method;  // "GET", "POST"
  std::string path;    // request target
  std::string head;    // request line and headers, as received
  std::string body;    // request body (Content-Length bytes)
};

class LoopbackHttps {
 public:
  // Makes the test CA and the server certificate (for IP 127.0.0.1) in
  // `folder` and starts listening on a free port.
  explicit LoopbackHttps(const std::filesystem::path& folder);
  ~LoopbackHttps();
  LoopbackHttps(const LoopbackHttps&) = delete;
  LoopbackHttps& operator=(const LoopbackHttps&) = delete;

  // "https://127.0.0.1:{port}{path}".
  [[nodiscard]] std::string url(const std::string& path) const;
  // The PEM file of the test CA, to trust in a client.
  [[nodiscard]] const std::filesystem::path& ca_file() const { return ca_file_; }

  // Sets what `path` answers; unknown paths answer 404.
  void set_route(const std::string& path, Route route);
  // Answers `path` with a redirect chain: `hops` redirects through
  // "{path}/1".."{path}/{hops}" ending at `final_path`.
  void set_redirects(const std::string& path, int hops, const std::string& final_path);

  // Every request served so far, in order.
  [[nodiscard]] std::vector<SeenRequest> requests() const;
  [[nodiscard]] std::size_t request_count() const;
  [[nodiscard]] std::size_t request_count(const std::string& path) const;

 private:
  void serve();
  void handle(int client_fd);

  std::filesystem::path ca_file_;  // folder/ca.pem
  void* tls_ = nullptr;            // SSL_CTX*
  int listen_fd_ = -1;             // bound to 127.0.0.1
  int wake_pipe_[2] = {-1, -1};    // written to stop the server thread
  std::uint16_t port_ = 0;         // the port chosen by the system
  mutable std::mutex mutex_;       // guards routes_ and seen_
  std::map<std::string, Route> routes_;
  std::vector<SeenRequest> seen_;
  std::vector<std::thread> connections_;  // one per connection, joined at the end
  std::condition_variable stopping_;      // cuts delayed answers short at the end
  bool stopped_ = false;                  // guarded by mutex_
  std::thread thread_;
};

// Accepts and counts TCP connections on 127.0.0.1 and closes them at once.
class CountingListener {
 public:
  CountingListener();
  ~CountingListener();
  CountingListener(const CountingListener&) = delete;
  CountingListener& operator=(const CountingListener&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] std::size_t connections() const { return connections_.load(); }

 private:
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<std::size_t> connections_{0};
  std::thread thread_;
};

}  // namespace vanteq_test
