// bugreport/settings.hpp: where bug reports go, as this build was configured
// (CMake cache variables VANTEQ_BUG_REPORT_SERVER, VANTEQ_SUPPORT_EMAIL and
// VANTEQ_BUG_REPORT_CA_FILE, compiled in by app/cmake/bugreport.cmake). An
// empty server means reports cannot be uploaded; an empty support address
// leaves the mail's recipient for the user to fill in.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace qd_vanteq_lib::bugreport {

struct ReportSettings {
  std::string server;         // https base address of the report server ("/report" is appended); may be empty
  std::string support_email;  // recipient of the mail link and "supportEmail" of the config reply
  std::string ca_file;        // PEM file of the roots trusted for the report server
  std::chrono::milliseconds upload_timeout{std::chrono::seconds(20)};  // the whole upload, reply included
  std::string mail_program = "xdg-open";  // started with the mailto: link as its one argument
};

// The settings compiled into this program.
[[nodiscard]] ReportSettings built_in_settings();

// The settings in force: the built-in ones unless a test replaced them.
[[nodiscard]] ReportSettings current_settings();
// For tests only: replaces the settings in force; nothing restores the
// built-in ones.
void replace_settings_for_tests(std::optional<ReportSettings> settings);

// True when `server` is an https address, the only kind reports go to.
[[nodiscard]] bool upload_configured(std::string_view server);
// "{server}/report", one trailing "/" of the server dropped.
[[nodiscard]] std::string upload_url(std::string_view server);

}  // namespace qd_vanteq_lib::bugreport
