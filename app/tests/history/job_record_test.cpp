// JobRecord: the strict reader, the pretty file text, the compact reply.
#include "history/history_reader.hpp"
#include "history/job_record.hpp"

#include <gtest/gtest.h>

namespace qd_vanteq_lib::history {
namespace {

// Checks the job history's JSON in both directions: decode_history turns a text into records or a
// single error, and the two writers turn records back into text. This text and full_record() are
// the same record in two forms, so a new key or a changed value has to go into both. Single
// records are read through read_text, which wraps them in a list and so uses the same reader as a
// whole file. JobRecord::finish is tested apart from the text, from a batch summary.
constexpr const char* kFull =
    R"({"id":7,"startedAt":100,"finishedAt":160,"total":3,"succeeded":2,"failed":1,"skipped":0,"aborted":0,)"
    R"("cancelled":false,"elapsedMs":5000,"inputBytes":900,"outputBytes":400,"outDir":"/out","reportPath":"/r.txt"})";

// The values stand in key order, from id to reportPath. Neighbours often share a type, so two
// swapped numbers would compile and show up only in the comparisons.
JobRecord full_record() {
  return JobRecord{7, 100, 160, 3, 2, 1, 0, 0, false, 5000, 900, 400, "/out", "/r.txt"};
}

// Pass the text of exactly one record. With two, only the first would be returned, though a fault
// in the second would still fail the read.
json::Read<JobRecord> read_text(std::string_view text) {
  auto list = decode_history(std::string("[") + std::string(text) + "]");
  if (!list) return std::unexpected(list.error());
  return list->at(0);
}

TEST(JobRecordReader, ReadsObjectsWithDefaultsAndSkipsUnknownKeys) {
  EXPECT_EQ(read_text(kFull), full_record());
  JobRecord defaults = full_record();
  // Already 0 in the full record, so this line only states the default. The input size is
  // different: it goes from 900 to 0 when its key is absent.
  defaults.aborted = 0;
  defaults.input_bytes = 0;
  defaults.report_path.reset();
  EXPECT_EQ(read_text(R"({"id":7,"startedAt":100,"finishedAt":160,"total":3,"succeeded":2,"failed":1,"skipped":0,)"
                      R"("cancelled":false,"elapsedMs":5000,"outputBytes":400,"outDir":"/out"})"),
            defaults);
  // An explicit null for reportPath reads the same as leaving the key out.
  EXPECT_EQ(read_text(R"({"id":7,"startedAt":100,"finishedAt":160,"total":3,"succeeded":2,"failed":1,"skipped":0,)"
                      R"("cancelled":false,"elapsedMs":5000,"outputBytes":400,"outDir":"/out","reportPath":null,)"
                      R"("extra":{"deep":[1,{"x":null}]}})"),
            defaults);
  // Only the record's own keys count as repeats; any other key is skipped with its value, repeats and all.
  EXPECT_EQ(read_text(R"({"x":1,"id":7,"x":{"id":1,"id":[2,{"a":1,"a":2}]},"startedAt":100,"finishedAt":160,)"
                      R"("total":3,"succeeded":2,"failed":1,"skipped":0,"cancelled":false,"elapsedMs":5000,)"
                      R"("outputBytes":400,"outDir":"/out","x":-1.5e300})"),
            defaults);
}

// A value of the wrong kind is an "invalid type", while an integer outside the range is an
// "invalid value". Missing fields are reported only when no key that was read had a fault: the
// record with id 1 and startedAt -1 lacks most keys, yet the negative number is what is named.
TEST(JobRecordReader, RefusesWhatTheFileMustNotHold) {
  struct Row {
    const char* text;
    const char* error;
  };
  // The largest u64 is 18446744073709551615, so the long number below is one too many. In the
  // array form a bad element is reported before a wrong length, as [7,-100] shows. An array that
  // is too long gives its full count: 14 expected elements, then a nested list and an empty
  // object, make 16, because a nested value counts once whatever it holds.
  const Row rows[] = {
      {R"({"id":1,"id":2})", "duplicate field `id`"},
      {R"({"id":1,"outDir":"/a","x":0,"outDir":"/b"})", "duplicate field `outDir`"},
      // Keys are taken in the order of the text: the first fault there is the one reported.
      {R"({"startedAt":-1,"id":"x"})", "invalid value: integer `-1`, expected u64"},
      {R"({"outDir":5,"id":-1})", "invalid type: integer `5`, expected a string"},
      {R"({"id":-1,"id":2})", "invalid value: integer `-1`, expected u64"},
      {R"({"id":1,"startedAt":18446744073709551616})", "invalid value: integer `18446744073709551616`, expected u64"},
      {R"({"id":1,"startedAt":[1]})", "invalid type: sequence, expected u64"},
      {R"({"id":1,"outDir":{"a":1}})", "invalid type: map, expected a string"},
      {R"({"id":1,"reportPath":7})", "invalid type: integer `7`, expected a string"},
      {R"({"id":7,"startedAt":100,"finishedAt":160,"total":3,"succeeded":2,"failed":1,"skipped":0,)"
       R"("cancelled":false,"elapsedMs":5000,"outputBytes":400})",
       "missing field `outDir`"},
      {R"({"startedAt":100})", "missing field `id`"},
      {R"({"id":1,"startedAt":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"id":1,"startedAt":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"id":1,"cancelled":"no"})", "invalid type: string \"no\", expected a boolean"},
      {R"([7,100,160])", "invalid length 3, expected struct JobRecord with 14 elements"},
      {R"([7,100,160,3,2,1,0,0,false,5000,900,400,"/out"])",
       "invalid length 13, expected struct JobRecord with 14 elements"},
      {R"([7,100,160,3,2,1,0,0,false,5000,900,400,"/out",null,1])", "invalid length 15, expected fewer elements in array"},
      {R"([7,100,160,3,2,1,0,0,false,5000,900,400,"/out",null,[1,{"a":[]}],{}])",
       "invalid length 16, expected fewer elements in array"},
      {R"([7,-100])", "invalid value: integer `-100`, expected u64"},
      {R"([7,100,160,3,2,1,0,0,{}])", "invalid type: map, expected a boolean"},
      {R"("job")", "invalid type: string \"job\", expected struct JobRecord"},
  };
  // The expected error is wrapped in the reader's result type, so a row that reads successfully
  // fails the comparison too. The row's text is printed to tell the rows apart.
  for (const Row& row : rows) EXPECT_EQ(read_text(row.text), json::Read<JobRecord>(std::unexpected(row.error))) << row.text;
}

// The last element may be null but may not be left out: the table above refuses the same array
// with 13 elements.
TEST(JobRecordReader, ReadsTheArrayFormInKeyOrder) {
  EXPECT_EQ(read_text(R"([7,100,160,3,2,1,0,0,false,5000,900,400,"/out","/r.txt"])"), full_record());
  JobRecord no_report = full_record();
  no_report.report_path.reset();
  EXPECT_EQ(read_text(R"([7,100,160,3,2,1,0,0,false,5000,900,400,"/out",null])"), no_report);
}

TEST(HistoryText, OneBadRecordFailsTheWholeFile) {
  EXPECT_EQ(decode_history("[]").value(), std::vector<JobRecord>{});
  // The first record is complete, but it is not rescued: the second lacks required keys and the
  // caller gets no list at all.
  EXPECT_FALSE(decode_history(std::string("[") + kFull + R"(,{"id":1}])"));
  EXPECT_FALSE(decode_history(std::string("[") + kFull + "] trailing"));
  EXPECT_EQ(decode_history("{}").error(), "invalid type: map, expected a sequence");
  EXPECT_EQ(decode_history("5").error(), "invalid type: integer `5`, expected a sequence");
  EXPECT_EQ(decode_history("[5]").error(), "invalid type: integer `5`, expected struct JobRecord");
  // A bad record is reported before a fault further on in the text.
  EXPECT_EQ(decode_history(R"([{"id":-1},{"id":)").error(), "invalid value: integer `-1`, expected u64");
  // The second record also lacks most of its keys, but the repeat is met first, while the object
  // is still being read.
  EXPECT_EQ(decode_history(std::string("[") + kFull + R"(,{"id":1,"id":1}])").error(), "duplicate field `id`");
}

TEST(HistoryText, PrettyAndCompactForms) {
  EXPECT_EQ(write_jobs_pretty({}), "[]");
  EXPECT_EQ(write_jobs_compact({}), "[]");
  JobRecord r = full_record();
  r.report_path.reset();
  // A quote and a control character, the two kinds of character that JSON strings must escape.
  r.out_dir = "/a \"q\"\x01";
  // Two spaces per level, no line break at the end, and an absent report path written as null
  // instead of being dropped.
  EXPECT_EQ(write_jobs_pretty({r}),
            "[\n  {\n    \"id\": 7,\n    \"startedAt\": 100,\n    \"finishedAt\": 160,\n    \"total\": 3,\n"
            "    \"succeeded\": 2,\n    \"failed\": 1,\n    \"skipped\": 0,\n    \"aborted\": 0,\n"
            "    \"cancelled\": false,\n    \"elapsedMs\": 5000,\n    \"inputBytes\": 900,\n    \"outputBytes\": 400,\n"
            "    \"outDir\": \"/a \\\"q\\\"\\u0001\",\n    \"reportPath\": null\n  }\n]");
  // The first record must come out exactly as kFull, which fixes both the key order and the
  // absence of spaces.
  EXPECT_EQ(write_jobs_compact({full_record(), r}),
            std::string("[") + kFull +
                R"(,{"id":7,"startedAt":100,"finishedAt":160,"total":3,"succeeded":2,"failed":1,"skipped":0,"aborted":0,)"
                R"("cancelled":false,"elapsedMs":5000,"inputBytes":900,"outputBytes":400,"outDir":"/a \"q\"\u0001",)"
                R"("reportPath":null}])");
  EXPECT_EQ(decode_history(write_jobs_pretty({full_record(), r})).value(), (std::vector<JobRecord>{full_record(), r}));
}

// The failed count is never set here, so the 0 expected for it is the summary's own default.
TEST(JobRecordFinish, CopiesTheSummaryAndStampsTheEnd) {
  vanteq_core::batch::BatchSummary summary;
  summary.total = 10;
  summary.succeeded = 3;
  summary.skipped = 7;
  summary.aborted = 1;
  summary.cancelled = true;
  summary.elapsed_ms = 77;
  summary.input_bytes = 5;
  summary.output_bytes = 6;
  // The byte FF cannot occur in UTF-8. It is replaced by U+FFFD, the bytes EF BF BD, so that the
  // folder name can be written as JSON.
  JobRecord r = JobRecord::finish(4, 1000, "/out/\xff", summary, std::nullopt);
  EXPECT_EQ(r.id, 4u);
  EXPECT_EQ(r.started_at, 1000u);
  // No end time is passed in; finish takes it itself, so the test can only set a lower bound, in
  // Unix seconds.
  EXPECT_GE(r.finished_at, 1'700'000'000u);
  EXPECT_EQ(r.out_dir, "/out/\xEF\xBF\xBD");
  // The numbers all differ, so two fields copied the wrong way round would be noticed.
  EXPECT_EQ((std::tuple{r.total, r.succeeded, r.failed, r.skipped, r.aborted, r.cancelled, r.elapsed_ms, r.input_bytes,
                        r.output_bytes}),
            (std::tuple{10u, 3u, 0u, 7u, 1u, true, 77u, 5u, 6u}));
  EXPECT_FALSE(r.report_path);
}

}  // namespace
}  // namespace qd_vanteq_lib::history
