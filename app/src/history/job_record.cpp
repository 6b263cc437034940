// job_record.cpp: the field table of JobRecord and the history's two texts.
#include "history/job_record.hpp"

#include <array>
#include <chrono>

#include "json/output.hpp"
#include "json/record.hpp"

namespace qd_vanteq_lib::history {

namespace {

using json::field;
using json::kRequired;
using json::Optional;
using json::Text;
using json::U64;

// Builds the record of a finished job and turns records into JSON text, driven by one table that
// ties each key to a JobRecord member. job_record_json applies the table to one record, list_json
// gathers the objects in the vector's order, and the two write functions differ only in layout. A
// row added or moved here changes both text forms. A key whose row lacks kRequired may be missing
// from a text, and its member then keeps its default.
const std::array<json::FieldDesc<JobRecord>, 14> kFields{
    field<U64, &JobRecord::id>("id", kRequired),
    field<U64, &JobRecord::started_at>("startedAt", kRequired),
    field<U64, &JobRecord::finished_at>("finishedAt", kRequired),
    field<U64, &JobRecord::total>("total", kRequired),
    field<U64, &JobRecord::succeeded>("succeeded", kRequired),
    field<U64, &JobRecord::failed>("failed", kRequired),
    field<U64, &JobRecord::skipped>("skipped", kRequired),
    field<U64, &JobRecord::aborted>("aborted"),
    field<json::Bool, &JobRecord::cancelled>("cancelled", kRequired),
    field<U64, &JobRecord::elapsed_ms>("elapsedMs", kRequired),
    field<U64, &JobRecord::input_bytes>("inputBytes"),
    field<U64, &JobRecord::output_bytes>("outputBytes", kRequired),
    field<Text, &JobRecord::out_dir>("outDir", kRequired),
    field<Optional<Text, std::string>, &JobRecord::report_path>("reportPath"),
};

// A clock set before 1970 gives a negative count, which the cast alone would wrap (-1 becomes
// 18446744073709551615), so it is cut to 0.
std::uint64_t unix_now() {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

json::OrderedJson list_json(const std::vector<JobRecord>& records) {
  // Starting from an explicit array makes an empty history come out as "[]" rather than null.
  json::OrderedJson list = json::OrderedJson::array();
  for (const JobRecord& record : records) list.push_back(job_record_json(record));
  return list;
}

}  // namespace

JobRecord JobRecord::finish(std::uint64_t job_id, std::uint64_t started_at, std::string_view out_dir,
                            const vanteq_core::batch::BatchSummary& summary, std::optional<std::string> report_path) {
  JobRecord record;
  record.id = job_id;
  record.started_at = started_at;
  // Read at the moment of the call, so the caller must write the report first if its time is to be
  // covered.
  record.finished_at = unix_now();
  record.total = summary.total;
  record.succeeded = summary.succeeded;
  record.failed = summary.failed;
  record.skipped = summary.skipped;
  record.aborted = summary.aborted;
  record.cancelled = summary.cancelled;
  record.elapsed_ms = summary.elapsed_ms;
  record.input_bytes = summary.input_bytes;
  record.output_bytes = summary.output_bytes;
  record.out_dir = json::text_value(out_dir).get<std::string>();
  // Stored as given, unlike out_dir; run_job has already passed the path through text_value.
  record.report_path = std::move(report_path);
  return record;
}

const std::array<json::FieldDesc<JobRecord>, 14>& job_record_fields() { return kFields; }

json::OrderedJson job_record_json(const JobRecord& record) { return json::write_record(record, kFields); }

std::string write_jobs_pretty(const std::vector<JobRecord>& records) { return json::pretty(list_json(records)); }

std::string write_jobs_compact(const std::vector<JobRecord>& records) { return json::compact(list_json(records)); }

}  // namespace qd_vanteq_lib::history
