// job_record.hpp: one finished batch job in the job history, its fields, the
// pretty text of the history file and the compact reply of "list_history".
// Reading the file's text is history_reader.hpp's job, the file itself
// store.hpp's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch.hpp"
#include "json/record.hpp"
#include "json/value.hpp"

namespace qd_vanteq_lib::history {

struct JobRecord {
  std::uint64_t id = 0;           // the job id "start_batch" gave (after a repair: its rank by start time)
  std::uint64_t started_at = 0;   // Unix seconds when the batch thread started; 0 before 1970
  std::uint64_t finished_at = 0;  // Unix seconds when the record was built, after the report
  std::uint64_t total = 0;        // pictures in the job
  std::uint64_t succeeded = 0;    // pictures written
  std::uint64_t failed = 0;       // pictures that failed
  std::uint64_t skipped = 0;      // pictures never processed (cancel)
  std::uint64_t aborted = 0;      // pictures a cancel stopped part-way; 0 when the key is missing
  bool cancelled = false;         // the job was cancelled before every picture was processed
  std::uint64_t elapsed_ms = 0;   // the batch engine's duration
  std::uint64_t input_bytes = 0;  // bytes read; 0 when the key is missing
  std::uint64_t output_bytes = 0; // bytes written
  std::string out_dir;            // the output folder given to "start_batch" (lossy UTF-8)
  std::optional<std::string> report_path;  // the job's export report; none when it was not written

  bool operator==(const JobRecord&) const = default;

  // The record of a finished job: finished_at is now (0 before 1970), the
  // counts come from the summary, out_dir from the options (invalid UTF-8
  // becomes U+FFFD). Cannot fail.
  [[nodiscard]] static JobRecord finish(std::uint64_t job_id, std::uint64_t started_at, std::string_view out_dir,
                                        const vanteq_core::batch::BatchSummary& summary,
                                        std::optional<std::string> report_path);
};

// The fourteen fields in declaration order (the key order of both forms),
// each with its reader and writer.
[[nodiscard]] const std::array<json::FieldDesc<JobRecord>, 14>& job_record_fields();

// The record as an object, keys in declaration order, reportPath null when none.
[[nodiscard]] json::OrderedJson job_record_json(const JobRecord& record);

// The file form: "[]" for none; else two blanks of indent per level, ": "
// after each key, no line break after the final "]".
[[nodiscard]] std::string write_jobs_pretty(const std::vector<JobRecord>& records);
// The "list_history" reply: the same in compact form.
[[nodiscard]] std::string write_jobs_compact(const std::vector<JobRecord>& records);

}  // namespace qd_vanteq_lib::history
