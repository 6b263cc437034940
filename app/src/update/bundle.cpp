// update/bundle.cpp: finding the running bundle and reading its facts.
#include "update/bundle.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text.hpp"
#include "update/strict_json.hpp"

namespace qd_vanteq_lib::update {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxInfoBytes = 64 * 1024;
constexpr std::size_t kMaxFileListBytes = 16 * 1024 * 1024;

// Every failure, from an unreadable file to a value that is not text, gives the same empty result,
// so callers cannot tell the causes apart.
std::optional<std::string> json_text_value(const fs::path& file, std::size_t max_bytes, std::string_view key) {
  const auto bytes = read_small_regular_file(file, max_bytes);
  if (!bytes) {
    return std::nullopt;
  }
  const auto doc = parse_strict_json(*bytes);
  if (!doc || !doc->is_object()) {
    return std::nullopt;
  }
  const auto found = doc->find(std::string(key));
  if (found == doc->end() || !found->is_string()) {
    return std::nullopt;
  }
  // Returns a string of its own, because `doc` and the text inside it are gone once the function
  // returns.
  return std::string(vanteq_core::text::trim_white_space(found->get_ref<const std::string&>()));
}

}  // namespace

bool has_app_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // "QD-Vanteq.app" passes; ".app" fails because its dot comes first, "a.app.bak" because only the
  // last dot counts, and "a.APP" because case matters.
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "app";
}

std::optional<fs::path> find_running_bundle(const fs::path& executable) {
  // Goes by names alone and does not touch the disk. From
  // /opt/QD-Vanteq.app/Contents/bin/qd-vanteq it climbs past bin and Contents and stops at the
  // bundle.
  for (fs::path current = executable; !current.empty(); current = current.parent_path()) {
    if (has_app_extension(current.filename().native())) {
      return current;
    }
    // The parent of "/" is "/" itself, so without this test the loop would never end; a relative
    // path ends by becoming empty instead.
    if (current == current.parent_path()) {
      break;  // the root
    }
  }
  return std::nullopt;
}

std::optional<std::vector<fs::path>> app_bundles_in(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    return std::nullopt;
  }
  std::vector<fs::path> bundles;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) {
      break;  // an unreadable entry ends the listing; what was read counts
    }
    if (has_app_extension(it->path().filename().native())) {
      bundles.push_back(it->path());
    }
  }
  // Directory listings come in no defined order, so sorting makes the result repeatable.
  std::ranges::sort(bundles);
  return bundles;
}

std::optional<std::string> read_small_regular_file(const fs::path& path, std::size_t max_bytes) {
  // O_NOFOLLOW makes the open fail when the last path component is a link, and O_NONBLOCK keeps a
  // fifo without a writer from blocking it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  struct stat info {};
  // Type and size are asked of the descriptor, not the path, so they describe the very file that
  // is read below.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > max_bytes) {
    ::close(fd);
    return std::nullopt;
  }
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    // A negative `got` is caught first, so the cast never sees one. A file of exactly `max_bytes`
    // is accepted; one byte more is refused.
    if (got < 0 || bytes.size() + static_cast<std::size_t>(got) > max_bytes) {
      ::close(fd);
      return std::nullopt;  // unreadable, or grew past the limit while read
    }
    if (got == 0) {
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

std::optional<std::string> info_value(const fs::path& bundle, std::string_view key) {
  return json_text_value(bundle / kInfoFile, kMaxInfoBytes, key);
}

std::optional<std::string> team_identifier(const fs::path& bundle) {
  auto team = json_text_value(bundle / kFileListFile, kMaxFileListBytes, "team");
  // An absent, empty or "not set" team all become none, so a caller that gets a value has a real
  // name to compare.
  if (!team || team->empty() || *team == "not set") {
    return std::nullopt;
  }
  return team;
}

}  // namespace qd_vanteq_lib::update
