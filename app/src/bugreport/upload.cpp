// bugreport/upload.cpp: the POST through net::HttpsClient and the reply test.
#include "bugreport/upload.hpp"

#include "bugreport/chars.hpp"
#include "json/parse.hpp"
#include "net/https_client.hpp"

namespace qd_vanteq_lib::bugreport {

std::expected<std::string, std::string> bug_report_submit_blocking(std::string_view url, std::string_view report,
                                                                   const UploadOptions& options) {
  const std::unexpected<std::string> failed("bug_send_failed");
  net::ClientSettings settings;
  settings.ca_file = options.ca_file;
  settings.total_timeout = options.timeout;
  settings.max_redirects = 0;  // a report goes to the configured server or nowhere
  const net::HttpsClient client(settings);
  const auto response = client.post_json(url, report, kMaxReplyBytes);
  if (!response || response->status < 200 || response->status > 299) return failed;
  const auto reply = json::parse(response->body);  // refuses text that is not UTF-8
  if (!reply || !reply->is_object()) return failed;
  const auto received = reply->find("received");
  if (received == reply->end() || !received->is_boolean() || !received->get<bool>()) return failed;
  const auto id = reply->find("id");
  if (id == reply->end() || !id->is_string()) return std::string();
  return std::string(first_chars(id->get_ref<const std::string&>(), kMaxIdChars));
}

}  // namespace qd_vanteq_lib::bugreport
