// net/https_client.hpp: HTTPS requests over libcurl for the updater and the
// bug-report upload: GET with a body limit, GET into a file, POST of JSON.
// Only https is spoken, also across redirects; certificates and host names
// are always checked against the trust store the caller names.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace qd_vanteq_lib::net {

struct ClientSettings {
  std::filesystem::path ca_file;                                // PEM file of the trusted root certificates
  std::string user_agent;                                       // "User-Agent" header; none when empty
  std::chrono::milliseconds total_timeout{std::chrono::seconds(600)};  // whole request, body included
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(15)}; // until the connection stands
  long max_redirects = 10;                                      // redirects followed before giving up
};

enum class ErrorKind {
  NotHttps,  // the address does not begin with "https://"; nothing was sent
  Request,   // no connection, TLS or protocol failure, time limit, too many redirects
  Status,    // download only: the final status was not 200
  TooLarge,  // the body passed the caller's limit
  File,      // download only: the destination file could not be created, or was there already
  Write,     // download only: writing the destination file failed
};

struct Error {
  ErrorKind kind;  // what failed
  long status;     // the final HTTP status when one was received, else 0
};

struct Response {
  long status;       // final HTTP status after redirects
  std::string body;  // the whole body
};

class HttpsClient {
 public:
  explicit HttpsClient(ClientSettings settings);

  // GET; the body may hold at most `max_body_bytes` bytes (TooLarge beyond).
  // Any status is returned for the caller to judge.
  [[nodiscard]] std::expected<Response, Error> get(std::string_view url, std::uint64_t max_body_bytes) const;

  // GET into `destination`: a final status other than 200 fails with Status
  // before the file is touched; otherwise the file is created (mode 0600)
  // and the body written chunk by chunk, stopping with TooLarge before a chunk
  // that would pass `max_body_bytes` (exactly that many are accepted).
  // Returns the number of bytes written. The file is closed on return; a
  // partial file stays for the caller to remove. Anything already at
  // `destination`, a link included, fails with File and is left as it is.
  [[nodiscard]] std::expected<std::uint64_t, Error> download(std::string_view url,
                                                             const std::filesystem::path& destination,
                                                             std::uint64_t max_body_bytes) const;

  // POST of `json_body` with "Content-Type: application/json"; the reply
  // body may hold at most `max_reply_bytes` bytes.
  [[nodiscard]] std::expected<Response, Error> post_json(std::string_view url, std::string_view json_body,
                                                         std::uint64_t max_reply_bytes) const;

 private:
  ClientSettings settings_;  // applied to every request
};

// True for an address that begins with "https://" (letter case counts).
[[nodiscard]] bool is_https_url(std::string_view url);

}  // namespace qd_vanteq_lib::net
