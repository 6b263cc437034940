// update/installer.cpp: archive and bundle checks, staging and the swap script.
#include "update/installer.hpp"

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text.hpp"
#include "update/bundle.hpp"
#include "update/private_folder.hpp"
#include "update/process.hpp"
#include "update/signature.hpp"

namespace qd_vanteq_lib::update {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTar = "/usr/bin/tar";
constexpr const char* kGzip = "/usr/bin/gzip";
constexpr const char* kShell = "/bin/sh";
constexpr mode_t kFolderMode = 0755;  // every folder of a new bundle, whatever the archive says

// The script refuses to run unless it lies in ".../updates/stage-{PID}/" and
// its three paths are absolute; it then waits up to 60 s for PID to end,
// refuses an old or new bundle that is a link, keeps the old bundle as
// OLD.update-old until the new one is in place (or puts it back), starts
// OLD's executable and removes its own folder. "mv -T" moves a folder to
// exactly the name given: never into a folder that was made again under the
// old name meanwhile.
constexpr std::string_view kSwapScript =
    "#!/bin/sh\n"
    "PID=\"$1\"; OLD=\"$2\"; NEW=\"$3\"; BAK=\"$OLD.update-old\"\n"
    "case \"$PID\" in ''|*[!0-9]*) exit 1 ;; esac\n"
    "case \"$0\" in /*/updates/stage-\"$PID\"/swap.sh) ;; *) exit 1 ;; esac\n"
    "case \"$OLD\" in /*) ;; *) exit 1 ;; esac\n"
    "case \"$NEW\" in /*) ;; *) exit 1 ;; esac\n"
    "i=0\n"
    "while kill -0 \"$PID\" 2>/dev/null; do i=$((i+1)); [ \"$i\" -gt 120 ] && exit 1; sleep 0.5; done\n"
    "if [ -L \"$OLD\" ] || [ -L \"$NEW\" ]; then exit 1; fi\n"
    "rm -rf \"$BAK\"\n"
    "mv -T \"$OLD\" \"$BAK\" || exit 1\n"
    "if mv -T \"$NEW\" \"$OLD\"; then rm -rf \"$BAK\"; else rm -rf \"$OLD\"; mv -T \"$BAK\" \"$OLD\"; fi\n"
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

// The archive from its first byte, as the standard input of a tool.
bool rewind(const VerifiedArchive& archive) { return ::lseek(archive.fd(), 0, SEEK_SET) == 0; }

// After extraction: the staging folder is still the user's alone (0700),
// every entry in it is the user's (tar takes no owner from the archive, so
// anything else came from elsewhere), every folder gets kFolderMode, and no
// file may be written by group or others. The signed file list covers the rest of the
// file modes.
std::expected<void, UpdateError> settle_stage(const fs::path& stage) {
  const uid_t user = ::geteuid();
  struct stat info {};
  if (::lstat(stage.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != user ||
      (info.st_mode & 07777) != 0700) {
    return std::unexpected(UpdateError::BadManifest);
  }
  std::error_code ec;
  fs::recursive_directory_iterator it(stage, fs::directory_options::none, ec);
  for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    if (::lstat(path.c_str(), &info) != 0) {
      return std::unexpected(UpdateError::IoError);
    }
    if (info.st_uid != user) {
      return std::unexpected(UpdateError::BadManifest);
    }
    if (S_ISDIR(info.st_mode)) {
      // Before the walk enters it, so that a folder archived as 0000 opens.
      if (::chmod(path.c_str(), kFolderMode) != 0) {
        return std::unexpected(UpdateError::IoError);
      }
    } else if (!S_ISLNK(info.st_mode) && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      return std::unexpected(UpdateError::BadManifest);
    }
  }
  if (ec) {
    return std::unexpected(UpdateError::IoError);
  }
  return {};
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

std::expected<void, UpdateError> swap_bundle(const VerifiedArchive& archive, std::string_view expected_version,
                                             const fs::path& updates_dir, const InstallTarget& target,
                                             const KeySet& bundle_keys) {
  const auto running = find_running_bundle(target.executable);
  if (!running || !running->is_absolute() || !updates_dir.is_absolute() || !is_real_folder(*running)) {
    return std::unexpected(UpdateError::IoError);
  }
  const fs::path location = running->parent_path();
  if (location.empty() || !folder_is_writable(location, target.pid)) {
    return std::unexpected(UpdateError::IoError);
  }
  // tar reads the verified descriptor, never the archive's path, and
  // decompresses with a gzip named by its path.
  const std::vector<std::string> input = {"-f", "-", "--use-compress-program", kGzip};
  std::vector<std::string> list_args = {"-t"};
  list_args.insert(list_args.end(), input.begin(), input.end());
  const auto listing = rewind(archive) ? command_stdout(kTar, list_args, archive.fd()) : std::nullopt;
  if (!listing) {
    return std::unexpected(UpdateError::IoError);
  }
  if (!is_safe_listing(*listing)) {
    return std::unexpected(UpdateError::BadManifest);
  }

  // Owner only, the updates folder and the staging folder in it: another
  // account must not reach the code that is about to be run.
  if (!ensure_private_folder(updates_dir)) {
    return std::unexpected(UpdateError::IoError);
  }
  const fs::path stage = updates_dir / fmt::format("stage-{}", target.pid);
  std::error_code ec;
  fs::remove_all(stage, ec);
  if (::mkdir(stage.c_str(), 0700) != 0 || ::chmod(stage.c_str(), 0700) != 0 || !is_utf8(stage)) {
    return std::unexpected(UpdateError::IoError);
  }
  auto fail = [&stage](UpdateError error) -> std::expected<void, UpdateError> {
    std::error_code ignored;
    fs::remove_all(stage, ignored);
    return std::unexpected(error);
  };

  // -p keeps the files' permission bits whatever the umask, so that the
  // modes in the signed file list can be compared; the owner is never taken
  // from the archive, nor the modes of a folder that is there already (the
  // staging folder, which an archive's "./" entry names).
  std::vector<std::string> extract_args = {"-xp"};
  extract_args.insert(extract_args.end(), input.begin(), input.end());
  extract_args.insert(extract_args.end(), {"-C", stage.native(), "--no-same-owner", "--no-overwrite-dir"});
  if (!rewind(archive) || !command_succeeds(kTar, extract_args, archive.fd())) {
    return fail(UpdateError::IoError);
  }
  if (const auto settled = settle_stage(stage); !settled) {
    return fail(settled.error());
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
  // The running bundle's own file list is not proof of anything: whenever
  // this build trusts bundle keys, the new bundle must pass them, judged
  // under the name it will have.
  if (!bundle_keys.empty()) {
    const auto team = team_identifier(*running);
    if (team && team_identifier(fresh) != team) {
      return fail(UpdateError::BadManifest);
    }
    if (!verify_bundle(fresh, bundle_keys, running->filename().native())) {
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
