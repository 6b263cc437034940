// app_state.cpp: AppState::init and its small rules.
#include "state/app_state.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "shell/paths.hpp"

namespace qd_vanteq_lib::state {

std::expected<Folders, std::string> user_folders(std::string_view identifier, uid_t uid) {
  auto data = shell::data_dir(identifier, uid);
  if (!data) return std::unexpected(data.error());
  auto cache = shell::cache_dir(identifier, uid);
  if (!cache) return std::unexpected(cache.error());
  auto state = shell::state_dir(identifier, uid);
  if (!state) return std::unexpected(state.error());
  // Only the state folder gets a suffix; data and cache are used as resolved. Nothing is created
  // here: AppState::init does that for data and logs.
  return Folders{*data, *cache, *state + "/logs"};
}

SystemFacts query_system_facts() {
  return SystemFacts{vanteq_core::platform::total_memory_bytes(), vanteq_core::platform::logical_cpus(), ::getuid()};
}

std::uint64_t budget_capacity_for(std::uint64_t installed_memory_bytes) {
  // With 16 GiB installed the budget is 4 GiB; 2 GiB would give 512 MiB and is raised to 1 GiB,
  // and 32 GiB would give 8 GiB and is cut to 6 GiB.
  return std::clamp<std::uint64_t>(installed_memory_bytes / 4, 1 * kGiB, 6 * kGiB);
}

// A count of 0 still gives one worker, and 16 processors give four.
std::size_t default_workers_for(std::size_t logical_cpus) { return std::clamp<std::size_t>(logical_cpus, 1, 4); }

std::optional<std::uint64_t> highest_job_id(const nlohmann::json& history) {
  if (!history.is_array()) return std::nullopt;
  std::optional<std::uint64_t> best;
  for (const auto& element : history) {
    if (!element.is_object()) continue;
    auto it = element.find("id");
    // The JSON parser stores non-negative whole numbers as unsigned, so ids such as -3, 2.5 or "7"
    // are skipped rather than converted.
    if (it == element.end() || !it->is_number_unsigned()) continue;
    std::uint64_t id = it->get<std::uint64_t>();
    // An empty `best` is tested apart from its value, so an id of 0 counts as found and the next
    // id becomes 1.
    if (!best || id > *best) best = id;
  }
  return best;
}

std::uint64_t next_job_id_from(const std::string& history_path) {
  std::ifstream in(history_path, std::ios::binary);
  if (!in) return 1;
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return 1;
  // With exceptions off, malformed text comes back as a discarded value, which the next line turns
  // into a fresh start at 1.
  auto parsed = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return 1;
  auto highest = highest_job_id(parsed);
  // An id at the very top of the range cannot be followed; start over at 1.
  if (!highest || *highest == UINT64_MAX) return 1;
  // Elements with the ids 3, 9 and 4 give 10; their order in the file does not matter.
  return *highest + 1;
}

namespace {

std::expected<void, std::string> create_folder(const std::string& dir) {
  std::error_code ec;
  // The return value is false for a folder that already exists, so only `ec` tells a real failure
  // from nothing to do.
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(fmt::format("Cannot create folder {}: {}", dir, ec.message()));
  return {};
}

}  // namespace

AppState::AppState(const Folders& folders, const SystemFacts& facts, std::uint64_t next_job_id)
    : data_dir_(folders.data_dir),
      log_dir_(folders.log_dir),
      thumbs_(folders.cache_dir + "/thumbs"),
      budget_(budget_capacity_for(facts.installed_memory_bytes)),
      installed_memory_bytes_(facts.installed_memory_bytes),
      default_workers_(default_workers_for(facts.logical_cpus)),
      user_id_(facts.user_id),
      next_job_id_(next_job_id) {}

std::expected<std::shared_ptr<AppState>, std::string> AppState::init(const Folders& folders,
                                                                     const SystemFacts& facts,
                                                                     const RepairHistory& repair_history) {
  if (auto made = create_folder(folders.data_dir); !made) return std::unexpected(made.error());
  if (auto made = create_folder(folders.log_dir); !made) return std::unexpected(made.error());
  // No AppState exists yet, so the path is built by hand; it must stay equal to what
  // history_path() returns later.
  const std::string history = folders.data_dir + "/job-history.json";
  repair_history(history);  // repeated ids would make the counter reuse one
  // Must follow the repair, because the counter is derived from the file as the repair left it.
  std::uint64_t next_id = next_job_id_from(history);
  return std::make_shared<AppState>(folders, facts, next_id);
}

CancelFlag AppState::register_job(std::uint64_t job_id) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(jobs_mutex_);
  // The map and the caller share one flag. Registering an id again replaces the map's flag, after
  // which cancel_job reaches only the newer one, so ids must be distinct while jobs run.
  jobs_[job_id] = flag;
  return flag;
}

void AppState::unregister_job(std::uint64_t job_id) {
  std::lock_guard lock(jobs_mutex_);
  // Erasing an unknown id does nothing, and a job that still holds its flag can go on reading it
  // after removal.
  jobs_.erase(job_id);
}

bool AppState::cancel_job(std::uint64_t job_id) {
  std::lock_guard lock(jobs_mutex_);
  auto it = jobs_.find(job_id);
  if (it == jobs_.end()) return false;
  // This only raises the request. The job stays in the map and counts in running_jobs until
  // unregister_job is called.
  it->second->store(true);
  return true;
}

std::size_t AppState::running_jobs() const {
  std::lock_guard lock(jobs_mutex_);
  // The count is a snapshot: a job may start or end as soon as the lock is released.
  return jobs_.size();
}

}  // namespace qd_vanteq_lib::state
