// ai/events.cpp: event payloads.
#include "ai/events.hpp"

#include "json/output.hpp"

namespace qd_vanteq_lib::ai {

// Turns the progress and done records of a job into compact JSON text for the page. Both overloads
// fill an ordered object, so the order of the assignments is the order of the keys in the payload.
std::string to_json_text(const AiProgressEvent& event) {
  json::OrderedJson out = json::OrderedJson::object();
  out["jobId"] = event.job_id;
  out["phase"] = event.phase;
  out["index"] = event.index;
  out["total"] = event.total;
  out["path"] = json::text_value(event.path);
  out["status"] = json::optional_text_value(event.status);
  out["message"] = json::optional_text_value(event.message);
  out["removedPct"] = json::f32_value(event.removed_pct);
  out["keptPct"] = json::f32_value(event.kept_pct);
  out["seconds"] = json::f64_value(event.seconds);
  return json::compact(out);
}

// The four counters can add up to less than `total`: cancelling the third of five pictures after
// two successes gives total 5, done 2.
std::string to_json_text(const AiDoneEvent& event) {
  json::OrderedJson out = json::OrderedJson::object();
  out["jobId"] = event.job_id;
  out["total"] = event.total;
  out["done"] = event.done;
  out["skippedAlpha"] = event.skipped_alpha;
  out["hasMask"] = event.has_mask;
  out["failed"] = event.failed;
  out["cancelled"] = event.cancelled;
  out["error"] = json::optional_text_value(event.error);
  out["seconds"] = json::f64_value(event.seconds);
  return json::compact(out);
}

}  // namespace qd_vanteq_lib::ai
