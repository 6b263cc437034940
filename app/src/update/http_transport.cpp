// update/http_transport.cpp: the updater's HTTPS transport.
#include "update/http_transport.hpp"

#include "update/settings.hpp"

namespace qd_vanteq_lib::update {
namespace {

// Runs the updater's two kinds of request, a body kept in memory and a file written to disk, on
// one HTTPS client configured at construction. Both calls refuse a non-https address before the
// client is used, then reduce its failures to UpdateError values. The same cause maps differently:
// get reports a bad address as NotConfigured, download as BadManifest.
net::ClientSettings updater_settings(const std::filesystem::path& ca_file) {
  net::ClientSettings settings;
  settings.ca_file = ca_file;
  settings.user_agent = std::string(kUserAgent);
  settings.total_timeout = std::chrono::seconds(600);
  settings.connect_timeout = std::chrono::seconds(15);
  settings.max_redirects = 10;
  return settings;
}

}  // namespace

HttpTransport::HttpTransport(const std::filesystem::path& ca_file) : client_(updater_settings(ca_file)) {}

std::expected<std::vector<std::uint8_t>, UpdateError> HttpTransport::get(std::string_view url,
                                                                         std::uint64_t limit) {
  if (!net::is_https_url(url)) {
    return std::unexpected(UpdateError::NotConfigured);
  }
  // Must precede the subtraction below: limit is unsigned, so 0 - 1 would wrap to the largest
  // 64-bit value and lift the cap.
  if (limit == 0) {
    return std::unexpected(UpdateError::Unavailable);  // no body can be below the limit
  }
  // A body that reaches the limit is refused: at most limit - 1 bytes come back.
  const auto response = client_.get(url, limit - 1);
  if (!response || response->status != 200) {
    return std::unexpected(UpdateError::Unavailable);
  }
  return std::vector<std::uint8_t>(response->body.begin(), response->body.end());
}

std::expected<std::uint64_t, UpdateError> HttpTransport::download(std::string_view url,
                                                                  const std::filesystem::path& destination,
                                                                  std::uint64_t limit) {
  if (!net::is_https_url(url)) {
    return std::unexpected(UpdateError::BadManifest);
  }
  // Unlike in get, the limit is passed whole, so a body of exactly limit bytes is accepted.
  const auto written = client_.download(url, destination, limit);
  if (written) {
    return *written;
  }
  // Local file trouble is kept apart from network trouble; the last three kinds leave the switch
  // for the shared DownloadFailed.
  switch (written.error().kind) {
    case net::ErrorKind::File:
    case net::ErrorKind::Write:
      return std::unexpected(UpdateError::IoError);
    case net::ErrorKind::NotHttps:
      return std::unexpected(UpdateError::BadManifest);
    case net::ErrorKind::Request:
    case net::ErrorKind::Status:
    case net::ErrorKind::TooLarge:
      break;
  }
  return std::unexpected(UpdateError::DownloadFailed);
}

}  // namespace qd_vanteq_lib::update
