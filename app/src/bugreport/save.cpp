// bugreport/save.cpp: the documents folder and the exclusive save.
#include "bugreport/save.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ranges>

#include <fmt/format.h>

#include "base/text.hpp"
#include "bugreport/validity.hpp"
#include "shell/paths.hpp"

namespace qd_vanteq_lib::bugreport {

namespace {

namespace text = vanteq_core::text;

// Names tried for one second before giving up.
constexpr int kMaxNameAttempts = 1000;

// stat follows symbolic links, so a link to a folder counts as one. Any failure, such as a missing
// path, reads as "not a folder".
bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The value of XDG_DOCUMENTS_DIR in a user-dirs.dirs text, read as the
// xdg-user-dirs tools write it: XDG_DOCUMENTS_DIR="$HOME/..." or an absolute
// path in double quotes, backslash escaping the next character.
std::string documents_entry(std::string_view dirs_text, const std::string& home) {
  std::string found;
  for (const std::string_view raw : std::views::split(dirs_text, '\n') |
                                        std::views::transform([](auto r) { return std::string_view(r); })) {
    std::string_view line = raw;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with("XDG_DOCUMENTS_DIR")) continue;
    // 17 is the length of "XDG_DOCUMENTS_DIR".
    line.remove_prefix(17);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // Also turns away longer names with the same beginning, such as XDG_DOCUMENTS_DIR2, since only
    // blanks may stand before the equals sign.
    if (!line.starts_with('=')) continue;
    line.remove_prefix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.starts_with('"')) continue;
    line.remove_prefix(1);
    std::string value;
    if (line.starts_with("$HOME")) {
      // The home folder takes the place of the five bytes of "$HOME", and the loop below appends
      // the rest: with home /home/u, "$HOME/Docs" gives /home/u/Docs.
      line.remove_prefix(5);
      value = home;
    } else if (!line.starts_with('/')) {
      continue;  // only $HOME-relative and absolute values are valid
    }
    // A value without its closing quote is not taken over, so an earlier valid line stays in
    // force.
    bool closed = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '"') {
        closed = true;
        break;
      }
      // Steps over the backslash and takes the next character as it is, so an escaped quote does
      // not close the value. The bound keeps the index inside the line when the backslash is its
      // last byte.
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      value += line[i];
    }
    if (closed) found = std::move(value);  // the last valid line wins, as a shell would read it
  }
  while (found.size() > 1 && found.ends_with('/')) found.pop_back();
  return found;
}

// A missing file reads as empty text, which holds no entry, so documents_dir goes on to its
// fallbacks.
std::string read_small_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes;
}

// A clock before 1970 gives 0, so a file name never carries a minus sign.
std::uint64_t unix_seconds_now() {
  const auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
}

// write may take fewer bytes than offered, so the loop goes on with the rest: if 4096 of 10,000
// bytes are taken, the next call offers 5904.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    // A signal arrived before any byte was written; the same bytes are offered again.
    if (put < 0 && errno == EINTR) continue;
    // Zero counts as a failure too, since repeating a write that makes no progress could loop
    // forever.
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

}  // namespace

std::string documents_dir(const std::string& home) {
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  // Only an absolute XDG_CONFIG_HOME is used; an unset, empty or relative one falls back to
  // .config in the home folder.
  const std::string config = config_home && config_home[0] == '/' ? config_home : text::join(home, ".config");
  std::string configured = documents_entry(read_small_file(text::join(config, "user-dirs.dirs")), home);
  // Returned without a look at the disk: save_report_file creates the folder if it is not there
  // yet.
  if (!configured.empty()) return configured;
  const std::string documents = text::join(home, "Documents");
  if (is_folder(documents)) return documents;
  return home;
}

std::expected<std::string, std::string> save_report_file(const std::string& folder, std::string_view report,
                                                         std::uint64_t unix_secs) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);  // 0777 before the umask
  if (ec || !is_folder(folder)) return std::unexpected("bug_save_failed");
  for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
    const std::string name = attempt == 1 ? fmt::format("QD-Vanteq-bug-report-{}.json", unix_secs)
                                          : fmt::format("QD-Vanteq-bug-report-{}-{}.json", unix_secs, attempt);
    const std::string path = text::join(folder, name);
    // O_EXCL makes testing for the name and creating the file one step, so two saves at the same
    // moment cannot get the same file, and a symbolic link of that name counts as taken instead of
    // being followed. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      // Only a taken name is worth another try; a missing permission, for instance, would stop the
      // next name as well.
      if (errno == EEXIST) continue;
      return std::unexpected("bug_save_failed");
    }
    const bool written = write_all(fd, report);
    // Closed even after a failed write, so the descriptor is not leaked. The result counts because
    // some file systems report a write error only here.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
      ::unlink(path.c_str());  // our own new file, never someone else's
      return std::unexpected("bug_save_failed");
    }
    return path;
  }
  return std::unexpected("bug_save_failed");
}

std::expected<std::string, std::string> bug_report_save(std::string_view report, uid_t uid) {
  // Checked before any folder is looked up or created, so a refused report leaves nothing on disk.
  if (!is_our_report(report)) return std::unexpected("bug_invalid");
  const auto home = shell::home_dir(uid);
  if (!home) return std::unexpected("bug_save_failed");  // no home folder: no shared folder instead
  const std::string folder = text::join(documents_dir(*home), kReportsFolderName);
  return save_report_file(folder, report, unix_seconds_now());
}

}  // namespace qd_vanteq_lib::bugreport
