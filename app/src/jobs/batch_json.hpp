// batch_json.hpp: the JSON forms of the batch engine's records as the page
// receives them: ItemOutcome (19 keys), BatchSummary (12 keys), the progress
// event tagged by "type", and the payloads of "vanteq-batch" and
// "vanteq-batch-done". Every key is always written, absent values as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "batch/batch.hpp"
#include "json/value.hpp"

namespace qd_vanteq_lib::jobs {

[[nodiscard]] json::OrderedJson item_outcome_json(const vanteq_core::batch::ItemOutcome& outcome);
[[nodiscard]] json::OrderedJson batch_summary_json(const vanteq_core::batch::BatchSummary& summary);
// {"type":"started","total"}, {"type":"itemStarted","index","input"},
// {"type":"itemFinished","outcome"}.
[[nodiscard]] json::OrderedJson progress_event_json(const vanteq_core::batch::BatchProgressEvent& event);

// {"jobId","event"} as compact text.
[[nodiscard]] std::string batch_event_payload(std::uint64_t job_id, const vanteq_core::batch::BatchProgressEvent& event);
// {"jobId","summary","reportPath"} as compact text.
[[nodiscard]] std::string batch_done_payload(std::uint64_t job_id, const vanteq_core::batch::BatchSummary& summary,
                                             const std::optional<std::string>& report_path);

}  // namespace qd_vanteq_lib::jobs
