// history_reader.hpp: the text of "job-history.json" read as records. The
// text is read in one pass in its own order, so the first fault in the file
// is the one reported. The record and its writers live in job_record.hpp.
#pragma once

#include <string_view>
#include <vector>

#include "history/job_record.hpp"
#include "json/value.hpp"

namespace qd_vanteq_lib::history {

// One JSON array of records; one bad record fails the whole text. A record
// is an object (its fourteen keys exact, each at most once; any other key is
// skipped with its value, whatever that holds) or an array of exactly the
// fourteen values in key order. Texts: "duplicate field `id`", "missing field
// `outDir`", "invalid length 13, expected struct JobRecord with 14 elements",
// "invalid length 15, expected fewer elements in array", "invalid type:
// string \"x\", expected struct JobRecord", the value readers' texts
// ("invalid value: integer `-1`, expected u64") and the parser's message.
[[nodiscard]] json::Read<std::vector<JobRecord>> decode_history(std::string_view text);

}  // namespace qd_vanteq_lib::history
