// update/installer.cpp: archive and bundle checks, staging and the swap script.
#include "update/installer.hpp"

#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text.hpp"
#include "update/bundle.hpp"
#include "update/process.hpp"
#include "update/signature.hpp"

namespace qd_vanteq_lib::update {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTar = "/usr/bin/tar";
constexpr const char* kShell = "/bin/sh";

// The script refuses to run unless it lies in ".../updates/stage-{PID}/" and
// its three paths are absolute; it then waits up to 60 s for PID to end,
// keeps the old bundle as OLD.update-old until the new one is in place (or
// puts it back), starts OLD's executable and removes its own folder.
constexpr std::string_view kSwapScript =
    "#!/bin/sh\n"
    "PID=\"$1\"; OLD=\"$2\"; NEW=\"$3\"; BAK=\"$OLD.update-old\"\n"
    "case \"$PID\" in ''|*[!0-9]*) exit 1 ;; esac\n"
    "case \"$0\" in /*/updates/stage-\"$PID\"/swap.sh) ;; *) exit 1 ;; esac\n"
    "case \"$OLD\" in /*) ;; *) exit 1 ;; esac\n"
    "case \"$NEW\" in /*) ;; *) exit 1 ;; esac\n"
    "i=0\n"
    "while kill -0 \"$PID\" 2>/dev/null; do i=$((i+1)); [ \"$i\" -gt 120 ] && exit 1; sleep 0.5; done\n"
    "rm -rf \"$BAK\"\n"
    "mv \"$OLD\" \"$BAK\" || exit 1\n"
    "if mv \"$NEW\" \"$OLD\"; then rm -rf \"$BAK\"; else rm -rf \"$OLD\"; mv \"$BAK\" \"$OLD\"; fi\n"
    "\"$OLD/Contents/bin/qd-vanteq\" </dev/null >/dev/null 2>&1 &\n"
    "rm -rf \"$(dirname \"$0\")\"\n";

bool is_utf8(const fs::path& path) { return vanteq_core::text::is_valid_utf8(path.native()); }

// Creates and removes a probe file in `folder`. O_EXCL with O_NOFOLLOW: a
// link planted under the probe's name is never followed (and so never
// truncates what it points to).
bool folder_is_writable(const fs::path& folder, int pid) {
  const fs::path probe = folder / fmt::format(".qdvq-write-probe-{}", pid);
  ::unlink(probe.c_str());  // a probe left by an earlier process with this id
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    return false;
  }
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

bool write_new_file(const fs::path& path, std::string_view bytes, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return ::close(fd) == 0;
}

bool is_real_folder(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::optional<InstallTarget> current_process() {
  std::error_code ec;
  fs::path executable = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !executable.is_absolute()) {
    return std::nullopt;
  }
  return InstallTarget{std::move(executable), static_cast<int>(::getpid())};
}

std::string_view swap_script() { return kSwapScript; }

bool is_safe_listing(std::string_view listing) {
  std::size_t start = 0;
  while (start <= listing.size()) {
    const std::size_t end = std::min(listing.find('\n', start), listing.size());
    std::string_view line = listing.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    if (line.starts_with('/')) {
      return false;
    }
    std::size_t part_start = 0;
    while (part_start <= line.size()) {
      const std::size_t part_end = std::min(line.find('/', part_start), line.size());
      if (line.substr(part_start, part_end - part_start) == "..") {
        return false;
      }
      part_start = part_end + 1;
    }
  }
  return true;
}

std::expected<void, UpdateError> swap_bundle(const fs::path& archive, std::string_view expected_version,
                                             const fs::path& updates_dir, const InstallTarget& target,
                                             const KeySet& bundle_keys) {
  const auto running = find_running_bundle(target.executable);
  if (!running || !running->is_absolute() || !updates_dir.is_absolute()) {
    return std::unexpected(UpdateError::IoError);
  }
  const fs::path location = running->parent_path();
  if (location.empty() || !folder_is_writable(location, target.pid)) {
    return std::unexpected(UpdateError::IoError);
  }
  if (!is_utf8(archive)) {
    return std::unexpected(UpdateError::IoError);
  }
  const auto listing = command_stdout(kTar, {"-tzf", archive.native()});
  if (!listing) {
    return std::unexpected(UpdateError::IoError);
  }
  if (!is_safe_listing(*listing)) {
    return std::unexpected(UpdateError::BadManifest);
  }

  const fs::path stage = updates_dir / fmt::format("stage-{}", target.pid);
  std::error_code ec;
  fs::remove_all(stage, ec);
  fs::create_directories(updates_dir, ec);
  // Owner only: the staging folder holds code that is about to be run.
  if (::mkdir(stage.c_str(), 0700) != 0 || !is_utf8(stage)) {
    return std::unexpected(UpdateError::IoError);
  }
  auto fail = [&stage](UpdateError error) -> std::expected<void, UpdateError> {
    std::error_code ignored;
    fs::remove_all(stage, ignored);
    return std::unexpected(error);
  };

  // -p keeps the archive's permission bits whatever the umask, so that the
  // modes in the signed file list can be compared.
  if (!command_succeeds(kTar, {"-xzpf", archive.native(), "-C", stage.native()})) {
    return fail(UpdateError::IoError);
  }
  const auto bundles = app_bundles_in(stage);
  if (!bundles) {
    return fail(UpdateError::IoError);
  }
  if (bundles->size() != 1 || !is_real_folder(bundles->front())) {
    return fail(UpdateError::BadManifest);
  }
  const fs::path& fresh = bundles->front();

  const auto fresh_id = info_value(fresh, "identifier");
  const auto running_id = info_value(*running, "identifier");
  if (!fresh_id || !running_id || *fresh_id != *running_id) {
    return fail(UpdateError::BadManifest);
  }
  const auto fresh_version = info_value(fresh, "version");
  if (!fresh_version || *fresh_version != expected_version) {
    return fail(UpdateError::BadManifest);
  }
  if (const auto team = team_identifier(*running)) {
    const auto fresh_team = team_identifier(fresh);
    if (!fresh_team || *fresh_team != *team || !verify_bundle(fresh, bundle_keys)) {
      return fail(UpdateError::BadManifest);
    }
  }

  const fs::path script = stage / "swap.sh";
  if (!write_new_file(script, kSwapScript, 0700)) {
    return fail(UpdateError::IoError);
  }
  const auto started =
      spawn_detached(kShell, {script.native(), std::to_string(target.pid), running->native(), fresh.native()});
  if (!started) {
    return fail(UpdateError::IoError);
  }
  return {};
}

}  // namespace qd_vanteq_lib::update
