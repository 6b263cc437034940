// store.cpp: reading, appending to and repairing the history file.
#include "history/store.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "base/file_lock.hpp"
#include "history/history_reader.hpp"
#include "history/replace_file.hpp"
#include "logging/log.hpp"

namespace qd_vanteq_lib::history {

namespace {

// Keeps the job history as one file that is read whole, changed in memory and replaced whole.
// append_job and renumber_chronologically take this mutex first and the lock file second, and hold
// both until the replacement is done; without that, two writers could start from the same list and
// one record would be lost. load_jobs takes neither lock, because the rename in replace_file
// leaves it either the old text or the new one.
std::mutex& append_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The history's lock across processes. When it cannot be taken (a WARN line
// says why) the caller goes on under the process lock alone: the record is
// still worth keeping.
std::optional<vanteq_core::platform::FileLock> lock_history(const std::string& path) {
  // The lock sits on a separate file because each write renames a new file over the history, and a
  // lock on the replaced file would no longer guard that path.
  auto lock = vanteq_core::platform::FileLock::acquire(history_lock_file(path));
  // The caller must keep the returned lock in a variable until its write is done.
  if (lock) return std::move(*lock);
  logging::log(logging::Level::Warn,
               fmt::format("job history lock {} cannot be taken: {}", history_lock_file(path), lock.error().message));
  return std::nullopt;
}

// The file's bytes; ENOENT or another errno when it cannot be read.
std::expected<std::string, int> read_text(const std::string& path) {
  // Cleared so that an older error is not taken for this one; if opening fails without setting
  // errno, EIO stands in. append_job relies on ENOENT meaning that there is no history yet.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(errno != 0 ? errno : EIO);
  std::stringstream text;
  // An empty file sets the fail bit on text, not on in, and so comes back as an empty string
  // instead of an error.
  text << in.rdbuf();
  if (in.bad()) return std::unexpected(EIO);
  return text.str();
}

std::uint64_t unix_now() {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

bool exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling symbolic link also counts as a name in use.
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string history_file(const std::string& data_dir) { return data_dir + "/job-history.json"; }

std::string history_lock_file(const std::string& path) { return path + ".lock"; }

std::vector<JobRecord> load_jobs(const std::string& data_dir) {
  auto text = read_text(history_file(data_dir));
  if (!text) return {};
  auto records = decode_history(*text);
  if (!records) return {};
  return std::move(*records);
}

std::string damaged_name(const std::string& path, std::uint64_t unix_secs) {
  // With path "h" and time 1700000000 the names tried are "h.damaged-1700000000", then
  // "h.damaged-1700000000-2", then "-3", so an earlier damaged file is not overwritten.
  std::string name = fmt::format("{}.damaged-{}", path, unix_secs);
  for (int n = 2; exists(name); ++n) name = fmt::format("{}.damaged-{}-{}", path, unix_secs, n);
  return name;
}

void append_job(const std::string& data_dir, const JobRecord& record) {
  const std::string path = history_file(data_dir);
  std::lock_guard lock(append_mutex());
  auto file_lock = lock_history(path);
  std::vector<JobRecord> records;
  auto text = read_text(path);
  // Only a missing file may count as an empty history. After another read error, going on would
  // replace records that may still be intact.
  if (!text && text.error() != ENOENT) {
    logging::log(logging::Level::Warn, fmt::format("job history {} cannot be read ({}); job {} not recorded", path,
                                                   std::strerror(text.error()), record.id));
    return;
  }
  if (text) {
    auto decoded = decode_history(*text);
    if (decoded) {
      records = std::move(*decoded);
    } else {
      std::string aside = damaged_name(path, unix_now());
      // If the move fails, the function must stop here, since the write below would overwrite the
      // damaged text.
      if (std::rename(path.c_str(), aside.c_str()) != 0) {
        logging::log(logging::Level::Warn, fmt::format("job history {} is damaged ({}) and cannot be moved aside: {}; "
                                                       "job {} not recorded",
                                                       path, decoded.error(), std::strerror(errno), record.id));
        return;
      }
      logging::log(logging::Level::Warn,
                   fmt::format("job history {} is damaged ({}); moved aside to {}", path, decoded.error(), aside));
    }
  }
  records.insert(records.begin(), record);
  // The newest record is at the front, so the cut drops the oldest: 200 stored records plus one
  // make 201, and the last one goes.
  if (records.size() > kMaxJobs) records.resize(kMaxJobs);
  if (auto written = replace_file(path, write_jobs_pretty(records)); !written) {
    logging::log(logging::Level::Warn,
                 fmt::format("job history {} cannot be written: {}; job {} not recorded", path, written.error(), record.id));
  }
}

bool renumber_chronologically(const std::string& path) {
  std::lock_guard lock(append_mutex());
  if (!exists(path)) return false;  // no history yet, and no lock file made for nothing
  auto file_lock = lock_history(path);
  auto text = read_text(path);
  if (!text) return false;
  auto decoded = decode_history(*text);
  if (!decoded) return false;
  std::vector<JobRecord>& records = *decoded;
  std::set<std::uint64_t> ids;
  bool repeated = false;
  // insert reports false for an id already in the set, and "|| repeated" keeps that finding: ids
  // 3, 2, 3 set it at the third record.
  for (const JobRecord& r : records) repeated = !ids.insert(r.id).second || repeated;
  if (!repeated) return false;

  (void)replace_file(path + ".bak", *text);  // a failed backup does not stop the repair
  // Positions are sorted instead of records, so the list keeps its order and only the ids change.
  std::vector<std::size_t> order(records.size());
  std::iota(order.begin(), order.end(), 0);
  // Oldest start first; of equal starts the one further down the list (it finished earlier).
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (records[a].started_at != records[b].started_at) return records[a].started_at < records[b].started_at;
    return a > b;
  });
  // For start times 30, 20, 20 in list order, the sorted positions are 2, 1, 0, and the records
  // get the ids 3, 2, 1.
  for (std::size_t rank = 0; rank < order.size(); ++rank) records[order[rank]].id = rank + 1;
  return replace_file(path, write_jobs_pretty(records)).has_value();
}

}  // namespace qd_vanteq_lib::history
