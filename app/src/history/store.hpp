// store.hpp: the job history file "job-history.json" in the data folder:
// one JSON array of records, newest first, at most 200. There is no copy in
// memory; every call reads the file anew. An append and the start-up repair
// hold the lock file "job-history.json.lock" beside it for their whole read,
// change and replacement (replace_file.hpp), so they run one at a time across
// threads and processes and never lose another's record. A file
// that exists but cannot be read as a history is moved aside (and logged)
// before an append writes a new one, so one damaged record never costs the
// other jobs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "history/job_record.hpp"

namespace qd_vanteq_lib::history {

inline constexpr std::size_t kMaxJobs = 200;

// data_dir joined with "job-history.json".
[[nodiscard]] std::string history_file(const std::string& data_dir);
// The lock file of the history file at `path`: the same name with ".lock" added.
[[nodiscard]] std::string history_lock_file(const std::string& path);

// The records in file order (newest first); an empty list when the file is
// missing, unreadable or not a history. Never fails.
[[nodiscard]] std::vector<JobRecord> load_jobs(const std::string& data_dir);

// Puts `record` first and keeps the first 200. A file that does not decode
// is first renamed to "job-history.json.damaged-{secs}" (a number added
// when that exists) and a WARN line says so; a file that cannot be read for
// another reason is left alone and the record is not stored (WARN). A failed
// write is logged at WARN and leaves the old file.
void append_job(const std::string& data_dir, const JobRecord& record);

// The start-up repair of the file at `path`: when an id occurs twice, copies
// the text to the same name with ".bak" added, gives the records ids 1, 2, …
// by start time (ties: the one further down the list first) keeping their
// order in the list, and rewrites the file. True when it rewrote the file;
// false (and nothing written) for a missing, unreadable or undecodable file
// or one without a repeated id.
bool renumber_chronologically(const std::string& path);

// Where the damaged file at `path` goes: "{path}.damaged-{secs}", or
// "{path}.damaged-{secs}-{n}" for the first n from 2 that is free.
[[nodiscard]] std::string damaged_name(const std::string& path, std::uint64_t unix_secs);

}  // namespace qd_vanteq_lib::history
