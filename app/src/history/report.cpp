// report.cpp: the report's text and its file.
#include "history/report.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "history/replace_file.hpp"
#include "json/edit_json.hpp"
#include "json/error_kind_json.hpp"
#include "json/output.hpp"
#include "json/resize_json.hpp"

namespace qd_vanteq_lib::history {

// Composes a job's plain-text report and stores it under the data folder. write_job_report makes
// the folder, has report_text build the whole text in memory, and hands it to replace_file, so no
// partly written report appears under the final name. A failure on the way only yields no path,
// and the caller carries on without a report.
std::string report_text(std::uint64_t job_id, std::uint64_t started_at, const vanteq_core::batch::BatchOptions& options,
                        const vanteq_core::batch::BatchSummary& summary) {
  std::string text = "QD Vanteq \u2014 export report\n";
  text += fmt::format("Job: {}\n", job_id);
  text += fmt::format("Started (unix): {}\n", started_at);
  text += fmt::format("Output folder: {}\n", json::text_value(options.out_dir).get<std::string>());
  text += fmt::format("Total: {}  Succeeded: {}  Failed: {}  Not processed (cancelled): {}  Cancelled: {}\n",
                      summary.total, summary.succeeded, summary.failed, summary.skipped, summary.cancelled);
  text += fmt::format("Elapsed: {} ms  Output size: {} bytes\n", summary.elapsed_ms, summary.output_bytes);
  text += "\nOptions:\n";
  // The pretty JSON ends without a line break, so one is added here and after the edit options to
  // keep the next heading apart.
  text += json::pretty(json::write(options.resize)) + "\n";
  text += "\nEdit options (rename / compress):\n";
  text += json::pretty(json::write(options.edit)) + "\n";
  text += "\nFailures:\n";
  if (summary.failures.empty()) text += "  (none)\n";
  for (const auto& failure : summary.failures) {
    // The kind is shown as "Some(...)" or "None", and a missing error text leaves the part after
    // the colon empty.
    std::string kind = failure.error_kind
                           ? fmt::format("Some({})", json::error_kind_report_name(*failure.error_kind))
                           : std::string("None");
    text += fmt::format("  [{}] {}\n", failure.index, failure.input);
    text += fmt::format("      {}: {}\n", kind, failure.error.value_or(""));
  }
  return text;
}

std::optional<std::string> write_job_report(const std::string& data_dir, std::uint64_t job_id, std::uint64_t started_at,
                                            const vanteq_core::batch::BatchOptions& options,
                                            const vanteq_core::batch::BatchSummary& summary) {
  const std::string folder = data_dir + "/reports";
  std::error_code ec;
  // A folder that already exists is no error here, so this can run for each job.
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::nullopt;
  // The start time keeps jobs with the same id apart: job 7 started at 1700000000 gets
  // "job-7-1700000000.txt". A second report with the same pair would replace the first.
  std::string path = fmt::format("{}/job-{}-{}.txt", folder, job_id, started_at);
  if (!replace_file(path, report_text(job_id, started_at, options, summary))) return std::nullopt;
  return path;
}

}  // namespace qd_vanteq_lib::history
