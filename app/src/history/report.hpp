// report.hpp: the plain-text export report every batch job leaves in the
// data folder's "reports" folder as "job-{id}-{startedAt}.txt": the job, its
// counts and timing, the complete options as pretty JSON and every failed
// picture. Written once through replace_file and never read back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "batch/batch.hpp"
#include "batch/pipeline.hpp"

namespace qd_vanteq_lib::history {

// The report's whole text (UTF-8, every line ended by a line feed).
[[nodiscard]] std::string report_text(std::uint64_t job_id, std::uint64_t started_at,
                                      const vanteq_core::batch::BatchOptions& options,
                                      const vanteq_core::batch::BatchSummary& summary);

// Creates "reports" in `data_dir` and writes the report; its path, or none
// when the folder or the file cannot be written (nothing is logged).
[[nodiscard]] std::optional<std::string> write_job_report(const std::string& data_dir, std::uint64_t job_id,
                                                          std::uint64_t started_at,
                                                          const vanteq_core::batch::BatchOptions& options,
                                                          const vanteq_core::batch::BatchSummary& summary);

}  // namespace qd_vanteq_lib::history
