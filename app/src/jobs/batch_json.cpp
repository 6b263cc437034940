// batch_json.cpp: the writers of batch_json.hpp.
#include "jobs/batch_json.hpp"

#include <type_traits>
#include <variant>

#include "json/error_kind_json.hpp"
#include "json/output.hpp"

namespace qd_vanteq_lib::jobs {

// Turns the batch engine's events and final summary into the JSON that the page receives. The two
// payload functions put the job id beside the content and return compact text, while the other
// functions build the nested objects. This one describes a single picture and serves both the
// itemFinished event and the summary's failure list, so a key changed here changes both messages.
// Keys come out in the order of the assignments, and optional values without content stay in the
// object as null.
json::OrderedJson item_outcome_json(const vanteq_core::batch::ItemOutcome& o) {
  json::OrderedJson j = json::OrderedJson::object();
  j["index"] = static_cast<std::uint64_t>(o.index);
  j["input"] = json::text_value(o.input);
  j["ok"] = o.ok;
  j["output"] = json::optional_text_value(o.output);
  j["error"] = json::optional_text_value(o.error);
  j["errorKind"] = json::error_kind_value(o.error_kind);
  j["inWidth"] = o.in_width;
  j["inHeight"] = o.in_height;
  j["inBytes"] = o.in_bytes;
  j["outWidth"] = o.out_width;
  j["outHeight"] = o.out_height;
  j["outBytes"] = o.out_bytes;
  j["renamed"] = o.renamed;
  j["qualityUsed"] = o.quality_used ? json::OrderedJson(*o.quality_used) : json::OrderedJson(nullptr);
  j["targetMissed"] = o.target_missed;
  j["refineNote"] = json::optional_text_value(o.refine_note);
  j["autocenterNote"] = json::optional_text_value(o.autocenter_note);
  j["elapsedMs"] = o.elapsed_ms;
  return j;
}

json::OrderedJson batch_summary_json(const vanteq_core::batch::BatchSummary& s) {
  json::OrderedJson j = json::OrderedJson::object();
  // The casts give the counts the same unsigned 64-bit type whatever the width of the engine's own
  // type.
  j["total"] = static_cast<std::uint64_t>(s.total);
  j["succeeded"] = static_cast<std::uint64_t>(s.succeeded);
  j["failed"] = static_cast<std::uint64_t>(s.failed);
  j["skipped"] = static_cast<std::uint64_t>(s.skipped);
  j["aborted"] = static_cast<std::uint64_t>(s.aborted);
  j["cancelled"] = s.cancelled;
  j["elapsedMs"] = s.elapsed_ms;
  j["inputBytes"] = s.input_bytes;
  j["outputBytes"] = s.output_bytes;
  j["refineMissing"] = s.refine_missing;
  j["autocenterWhole"] = s.autocenter_whole;
  // An explicit array lets a job without failures send "[]" instead of null, so the page can go
  // through the list without a check.
  json::OrderedJson failures = json::OrderedJson::array();
  for (const auto& f : s.failures) failures.push_back(item_outcome_json(f));
  j["failures"] = std::move(failures);
  return j;
}

// std::visit compiles the lambda once for each event type, and "if constexpr" keeps only the
// branch that fits, so each branch may use members that the other types lack. All branches fill
// the same json object, whose "type" key tells the page which other keys to expect.
json::OrderedJson progress_event_json(const vanteq_core::batch::BatchProgressEvent& event) {
  return std::visit(
      [](const auto& e) -> json::OrderedJson {
        using E = std::decay_t<decltype(e)>;
        json::OrderedJson j = json::OrderedJson::object();
        if constexpr (std::is_same_v<E, vanteq_core::batch::Started>) {
          j["type"] = "started";
          j["total"] = static_cast<std::uint64_t>(e.total);
        } else if constexpr (std::is_same_v<E, vanteq_core::batch::ItemStarted>) {
          j["type"] = "itemStarted";
          j["index"] = static_cast<std::uint64_t>(e.index);
          j["input"] = json::text_value(e.input);
        } else {
          // This branch takes every type not named above. A new event type needs its own branch:
          // without an outcome member it would not compile here, and with one it would be sent as
          // "itemFinished".
          j["type"] = "itemFinished";
          j["outcome"] = item_outcome_json(e.outcome);
        }
        return j;
      },
      event);
}

// The start of a batch of 12 pictures in job 7 gives
// {"jobId":7,"event":{"type":"started","total":12}}. The id lets the page tell apart the events of
// jobs that run at the same time.
std::string batch_event_payload(std::uint64_t job_id, const vanteq_core::batch::BatchProgressEvent& event) {
  json::OrderedJson j = json::OrderedJson::object();
  j["jobId"] = job_id;
  j["event"] = progress_event_json(event);
  return json::compact(j);
}

std::string batch_done_payload(std::uint64_t job_id, const vanteq_core::batch::BatchSummary& summary,
                               const std::optional<std::string>& report_path) {
  json::OrderedJson j = json::OrderedJson::object();
  j["jobId"] = job_id;
  j["summary"] = batch_summary_json(summary);
  // Null tells the page that no report was written; the key itself is present either way.
  j["reportPath"] = json::optional_text_value(report_path);
  return json::compact(j);
}

}  // namespace qd_vanteq_lib::jobs
