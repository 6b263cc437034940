// app_state.hpp: the one shared state of the application layer: where the
// program keeps its files, the thumbnail cache, the process-wide memory
// budget, the running batch jobs and the machine figures commands report.
// Built once at start-up (init), shared by every command and job thread
// through a shared_ptr, never replaced. Only the job map, the job counter and
// the budget change after init, each behind its own synchronisation.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/memory.hpp"
#include "base/platform.hpp"
#include "batch/cache.hpp"

namespace qd_vanteq_lib::state {

// The application identifier; it names the folders.
inline constexpr std::string_view kIdentifier = "com.qdtoolhaus.vanteq";

struct Folders {
  std::string data_dir;   // job history, reports, masks, updates
  std::string cache_dir;  // holds the thumbnail cache's "thumbs" folder
  std::string log_dir;    // vanteq.log
};

// The folders of user `uid` for `identifier` by the XDG rules: data in
// $XDG_DATA_HOME/<id>, cache in $XDG_CACHE_HOME/<id>, log in
// $XDG_STATE_HOME/<id>/logs (defaults ~/.local/share, ~/.cache,
// ~/.local/state; a relative value is ignored). Fails with the resolver's
// text when a folder needs the home folder and the user has none.
[[nodiscard]] std::expected<Folders, std::string> user_folders(std::string_view identifier = kIdentifier,
                                                               uid_t uid = ::getuid());

// What start-up asks the system; tests pass their own.
struct SystemFacts {
  std::uint64_t installed_memory_bytes = 0;  // 8 GiB when the system cannot tell
  std::size_t logical_cpus = 0;              // processors online; 2 when unknown
  uid_t user_id = ::getuid();                // whose home folder holds the folders and saved bug reports
};
[[nodiscard]] SystemFacts query_system_facts();

inline constexpr std::uint64_t kGiB = 1ull << 30;
// A quarter of the installed memory, clamped to 1..6 GiB.
[[nodiscard]] std::uint64_t budget_capacity_for(std::uint64_t installed_memory_bytes);
// Processors clamped to 1..4.
[[nodiscard]] std::size_t default_workers_for(std::size_t logical_cpus);

// The largest "id" that is a non-negative integer among the elements of
// `history` that are objects; nothing for a non-array, an empty list or one
// without such an id.
[[nodiscard]] std::optional<std::uint64_t> highest_job_id(const nlohmann::json& history);

// The next job id for the history file at `path`: highest_job_id + 1, or 1 when
// the file is missing, unreadable, not one JSON array, or holds no usable id.
[[nodiscard]] std::uint64_t next_job_id_from(const std::string& history_path);

// The job history's repair of repeated ids at start-up (the history lives
// above this folder), given the history file's path.
using RepairHistory = std::function<void(const std::string& history_path)>;

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

class AppState {
 public:
  // The nine start-up steps: folders (data and log created with parents; a
  // failure is the error "Cannot create folder {}: {}"), installed memory,
  // history repair (`repair_history`), next job id, budget, thumbnail cache,
  // empty job map, default workers.
  [[nodiscard]] static std::expected<std::shared_ptr<AppState>, std::string> init(
      const Folders& folders, const SystemFacts& facts, const RepairHistory& repair_history);

  AppState(const Folders& folders, const SystemFacts& facts, std::uint64_t next_job_id);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  [[nodiscard]] const std::string& data_dir() const { return data_dir_; }
  [[nodiscard]] const std::string& log_dir() const { return log_dir_; }
  [[nodiscard]] const vanteq_core::ThumbCache& thumbs() const { return thumbs_; }
  [[nodiscard]] vanteq_core::MemoryBudget& budget() const { return budget_; }
  [[nodiscard]] const vanteq_core::StdFs& fs() const { return fs_; }
  [[nodiscard]] std::uint64_t installed_memory_bytes() const { return installed_memory_bytes_; }
  [[nodiscard]] std::size_t default_workers() const { return default_workers_; }
  // The user whose home folder holds the folders (and saved bug reports).
  [[nodiscard]] uid_t user_id() const { return user_id_; }
  // data_dir joined with "job-history.json".
  [[nodiscard]] std::string history_path() const { return data_dir_ + "/job-history.json"; }

  // Running batch jobs. The id is taken with a fetch-and-add (the value
  // before the increment); the map is locked only for one insert, lookup or
  // removal.
  [[nodiscard]] std::uint64_t take_job_id() { return next_job_id_.fetch_add(1); }
  [[nodiscard]] std::uint64_t peek_next_job_id() const { return next_job_id_.load(); }
  [[nodiscard]] CancelFlag register_job(std::uint64_t job_id);
  void unregister_job(std::uint64_t job_id);
  // Sets the job's cancel flag; false when no running job has that id.
  [[nodiscard]] bool cancel_job(std::uint64_t job_id);
  [[nodiscard]] std::size_t running_jobs() const;

 private:
  std::string data_dir_;
  std::string log_dir_;
  vanteq_core::ThumbCache thumbs_;
  mutable vanteq_core::MemoryBudget budget_;
  vanteq_core::StdFs fs_;
  std::uint64_t installed_memory_bytes_;
  std::size_t default_workers_;
  uid_t user_id_;
  std::atomic<std::uint64_t> next_job_id_;
  mutable std::mutex jobs_mutex_;
  std::unordered_map<std::uint64_t, CancelFlag> jobs_;
};

using SharedState = std::shared_ptr<AppState>;

}  // namespace qd_vanteq_lib::state
