// update/http_transport.hpp: UpdateTransport over the HTTPS client, with the
// updater's timeouts, user agent and error values.
#pragma once

#include <filesystem>

#include "net/https_client.hpp"
#include "update/transport.hpp"

namespace qd_vanteq_lib::update {

class HttpTransport final : public UpdateTransport {
 public:
  // `ca_file`: the PEM roots trusted for the update server.
  explicit HttpTransport(const std::filesystem::path& ca_file);

  // A non-https address gives NotConfigured before any network use; a failed
  // request, a status other than 200, or a body of `limit` bytes or more
  // gives Unavailable.
  [[nodiscard]] std::expected<std::vector<std::uint8_t>, UpdateError> get(std::string_view url,
                                                                          std::uint64_t limit) override;

  // A non-https address gives BadManifest; a failed request, a status other
  // than 200 or a body longer than `limit` gives DownloadFailed; a file that
  // cannot be created or written gives IoError.
  [[nodiscard]] std::expected<std::uint64_t, UpdateError> download(std::string_view url,
                                                                   const std::filesystem::path& destination,
                                                                   std::uint64_t limit) override;

 private:
  net::HttpsClient client_;  // one client per transport, nothing shared between transports
};

}  // namespace qd_vanteq_lib::update
