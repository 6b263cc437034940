// bugreport/save.hpp: saving a report as a file in the user's documents:
// "QD Vanteq Bug Reports/QD-Vanteq-bug-report-{unix seconds}.json". A save
// never replaces a file: a name already taken (a second save in the same
// second) gets "-2", "-3", ... before ".json".
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace qd_vanteq_lib::bugreport {

inline constexpr std::string_view kReportsFolderName = "QD Vanteq Bug Reports";

// The user's documents folder: XDG_DOCUMENTS_DIR of
// $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config) when it is set there,
// else ~/Documents when that is a folder, else the home folder itself.
[[nodiscard]] std::string documents_dir(const std::string& home);

// Creates `folder` (with parents) and writes `report` byte for byte to a new
// file named for `unix_secs` in it, never replacing one. The file's path, or
// "bug_save_failed"; a file that could not be written whole is removed.
[[nodiscard]] std::expected<std::string, std::string> save_report_file(const std::string& folder,
                                                                       std::string_view report,
                                                                       std::uint64_t unix_secs);

// The command's body: "bug_invalid" unless `report` is one of our reports,
// "bug_save_failed" when user `uid` has no home folder (shell::home_dir),
// else save_report_file in the reports folder of the documents folder of
// that home folder, at the current time.
[[nodiscard]] std::expected<std::string, std::string> bug_report_save(std::string_view report, uid_t uid);

}  // namespace qd_vanteq_lib::bugreport
