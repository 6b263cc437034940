// bugreport/settings.cpp: the settings in force and the upload address. The
// compiled-in values are in the generated build_settings.cpp (template
// build_settings.cpp.in).
#include "bugreport/settings.hpp"

#include <mutex>

#include "net/https_client.hpp"

namespace qd_vanteq_lib::bugreport {

namespace {

std::mutex& settings_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<ReportSettings>& test_settings() {
  static std::optional<ReportSettings> settings;
  return settings;
}

}  // namespace

ReportSettings current_settings() {
  std::lock_guard lock(settings_mutex());
  if (test_settings()) return *test_settings();
  return built_in_settings();
}

void replace_settings_for_tests(std::optional<ReportSettings> settings) {
  std::lock_guard lock(settings_mutex());
  test_settings() = std::move(settings);
}

bool upload_configured(std::string_view server) {
  return net::is_https_url(server) && server.size() > std::string_view("https://").size();
}

std::string upload_url(std::string_view server) {
  if (server.ends_with('/')) server.remove_suffix(1);
  return std::string(server) + "/report";
}

}  // namespace qd_vanteq_lib::bugreport
