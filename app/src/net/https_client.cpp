// net/https_client.cpp: the libcurl easy interface behind HttpsClient.
#include "net/https_client.hpp"

#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

namespace qd_vanteq_lib::net {
namespace {

// Tells libcurl to abort the transfer from a write callback.
#ifdef CURL_WRITEFUNC_ERROR
constexpr std::size_t kAbortTransfer = CURL_WRITEFUNC_ERROR;
#else
constexpr std::size_t kAbortTransfer = 0;
#endif

constexpr long kReceiveBufferBytes = 65536;

void ensure_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// Where the body goes and what went wrong on the way.
struct Sink {
  CURL* curl = nullptr;                           // the transfer, for its status
  std::uint64_t limit = 0;                        // largest accepted body
  std::uint64_t total = 0;                        // body bytes taken so far
  std::string* memory = nullptr;                  // memory mode: the body
  const std::filesystem::path* file = nullptr;    // file mode: the destination
  int fd = -1;                                    // file mode: open once the status is known
  std::optional<ErrorKind> failure{};             // set when the callback aborted
};

long response_status(CURL* curl) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

// A new file only: never through a link, never over a file put there.
bool open_destination(Sink& sink) {
  sink.fd = ::open(sink.file->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  return sink.fd >= 0;
}

bool write_all(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t put = ::write(fd, data, length);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return false;  // an error, or a write that accepted nothing
    }
    data += put;
    length -= static_cast<std::size_t>(put);
  }
  return true;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& sink = *static_cast<Sink*>(user);
  const std::size_t length = size * count;
  if (sink.file != nullptr && sink.fd < 0) {
    // The first body bytes of the final response: the status is known now.
    if (response_status(sink.curl) != 200) {
      sink.failure = ErrorKind::Status;
      return kAbortTransfer;
    }
    if (!open_destination(sink)) {
      sink.failure = ErrorKind::File;
      return kAbortTransfer;
    }
  }
  if (length > sink.limit - sink.total) {
    sink.failure = ErrorKind::TooLarge;
    return kAbortTransfer;
  }
  if (sink.file != nullptr) {
    if (!write_all(sink.fd, data, length)) {
      sink.failure = ErrorKind::Write;
      return kAbortTransfer;
    }
  } else {
    sink.memory->append(data, length);
  }
  sink.total += length;
  return length;
}

Easy make_request(const ClientSettings& settings, std::string_view url) {
  ensure_curl();
  Easy curl(curl_easy_init());
  if (!curl) {
    return curl;
  }
  CURL* c = curl.get();
  const std::string address(url);
  curl_easy_setopt(c, CURLOPT_URL, address.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, settings.max_redirects);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.total_timeout.count()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Only the caller's roots: no built-in bundle or folder of the system.
  curl_easy_setopt(c, CURLOPT_CAINFO, settings.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  if (!settings.user_agent.empty()) {
    curl_easy_setopt(c, CURLOPT_USERAGENT, settings.user_agent.c_str());
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  return curl;
}

// Runs the transfer; the sink's own failure wins over libcurl's code.
std::expected<long, Error> perform(CURL* curl, Sink& sink) {
  const CURLcode code = curl_easy_perform(curl);
  const long status = response_status(curl);
  if (sink.failure) {
    return std::unexpected(Error{*sink.failure, status});
  }
  if (code != CURLE_OK) {
    return std::unexpected(Error{ErrorKind::Request, status});
  }
  return status;
}

// Runs the transfer with the body kept in memory, up to `limit` bytes.
std::expected<Response, Error> perform_into_memory(CURL* curl, std::uint64_t limit) {
  Response response{0, {}};
  Sink sink{.curl = curl, .limit = limit, .memory = &response.body};
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  const auto status = perform(curl, sink);
  if (!status) {
    return std::unexpected(status.error());
  }
  response.status = *status;
  return response;
}

// The request for an https address; any other address is refused unsent.
std::expected<Easy, Error> open_request(const ClientSettings& settings, std::string_view url) {
  if (!is_https_url(url)) {
    return std::unexpected(Error{ErrorKind::NotHttps, 0});
  }
  Easy curl = make_request(settings, url);
  if (!curl) {
    return std::unexpected(Error{ErrorKind::Request, 0});
  }
  return curl;
}

}  // namespace

bool is_https_url(std::string_view url) { return url.starts_with("https://"); }

HttpsClient::HttpsClient(ClientSettings settings) : settings_(std::move(settings)) {}

std::expected<Response, Error> HttpsClient::get(std::string_view url, std::uint64_t max_body_bytes) const {
  auto curl = open_request(settings_, url);
  if (!curl) {
    return std::unexpected(curl.error());
  }
  return perform_into_memory(curl->get(), max_body_bytes);
}

std::expected<std::uint64_t, Error> HttpsClient::download(std::string_view url,
                                                          const std::filesystem::path& destination,
                                                          std::uint64_t max_body_bytes) const {
  auto curl = open_request(settings_, url);
  if (!curl) {
    return std::unexpected(curl.error());
  }
  Sink sink{.curl = curl->get(), .limit = max_body_bytes, .file = &destination};
  curl_easy_setopt(curl->get(), CURLOPT_WRITEDATA, &sink);
  auto status = perform(curl->get(), sink);
  if (status && *status != 200) {
    status = std::unexpected(Error{ErrorKind::Status, *status});
  }
  if (status && sink.fd < 0 && !open_destination(sink)) {
    status = std::unexpected(Error{ErrorKind::File, *status});  // an empty body still makes a file
  }
  if (sink.fd >= 0 && ::close(sink.fd) != 0 && status) {
    status = std::unexpected(Error{ErrorKind::Write, *status});
  }
  if (!status) {
    return std::unexpected(status.error());
  }
  return sink.total;
}

std::expected<Response, Error> HttpsClient::post_json(std::string_view url, std::string_view json_body,
                                                      std::uint64_t max_reply_bytes) const {
  auto curl = open_request(settings_, url);
  if (!curl) {
    return std::unexpected(curl.error());
  }
  HeaderList headers(curl_slist_append(nullptr, "Content-Type: application/json"));
  // No "Expect: 100-continue" round trip before the body.
  headers.reset(curl_slist_append(headers.release(), "Expect:"));
  curl_easy_setopt(curl->get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl->get(), CURLOPT_POST, 1L);
  curl_easy_setopt(curl->get(), CURLOPT_POSTFIELDS, json_body.data());
  curl_easy_setopt(curl->get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json_body.size()));
  return perform_into_memory(curl->get(), max_reply_bytes);
}

}  // namespace qd_vanteq_lib::net
