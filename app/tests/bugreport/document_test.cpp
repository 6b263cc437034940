// The report input, the validity test and the document's text form.
#include "bugreport/document.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "bugreport/report_input.hpp"
#include "bugreport/validity.hpp"
#include "scoped_env.hpp"
#include "state/build_info.hpp"

namespace qd_vanteq_lib::bugreport {
namespace {

using json::Json;
using Built = std::expected<std::string, std::string>;

// The reader takes two shapes: an object read by member name, in any order, and an array read by
// position as description, steps, includeDiagnostics, lang. Only the description is required.
// Absent members become "" or false, and an unknown one such as "other" is ignored.
TEST(ReadReportInput, ObjectsAndArraysWithDefaults) {
  auto only_description = read_report_input(Json{{"description", "d"}, {"other", {1, 2}}});
  ASSERT_TRUE(only_description) << only_description.error();
  EXPECT_EQ(only_description->description, "d");
  EXPECT_EQ(only_description->steps, "");
  EXPECT_FALSE(only_description->include_diagnostics);
  EXPECT_EQ(only_description->lang, "");

  auto full = read_report_input(Json{{"lang", "th"}, {"includeDiagnostics", true}, {"steps", "s"}, {"description", "d"}});
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->steps, "s");
  EXPECT_TRUE(full->include_diagnostics);
  EXPECT_EQ(full->lang, "th");

  // A short array is filled up with defaults from the right, so two elements leave the flag false.
  // An empty array is an error instead, since the description has no default.
  auto pair = read_report_input(Json::array({"d", "s"}));
  ASSERT_TRUE(pair) << pair.error();
  EXPECT_EQ(pair->description, "d");
  EXPECT_EQ(pair->steps, "s");
  EXPECT_FALSE(pair->include_diagnostics);

  auto four = read_report_input(Json::array({"d", "s", true, "en"}));
  ASSERT_TRUE(four) << four.error();
  EXPECT_TRUE(four->include_diagnostics);
  EXPECT_EQ(four->lang, "en");
}

TEST(ReadReportInput, ErrorTexts) {
  struct Row {
    Json value;
    std::string error;
  };
  // The same lack reads differently by shape: an empty object names the missing field, an empty
  // array reports its length. A fifth element is refused even though the first four are good,
  // while an object may carry extra members.
  const std::vector<Row> rows = {
      {Json{{"steps", "s"}}, "missing field `description`"},
      {Json::object(), "missing field `description`"},
      {Json::array(), "invalid length 0, expected struct ReportInput with 4 elements"},
      {Json::array({"d", "s", false, "en", 5}), "invalid length 5, expected fewer elements in array"},
      {Json(5), "invalid type: integer `5`, expected struct ReportInput"},
      {Json("d"), "invalid type: string \"d\", expected struct ReportInput"},
      {Json(nullptr), "invalid type: null, expected struct ReportInput"},
      {Json{{"description", 1}}, "invalid type: integer `1`, expected a string"},
      {Json{{"description", "d"}, {"includeDiagnostics", "yes"}}, "invalid type: string \"yes\", expected a boolean"},
      {Json::array({"d", nullptr}), "invalid type: null, expected a string"},
  };
  for (const Row& row : rows) {
    auto read = read_report_input(row.value);
    // This must stop the test when the read succeeds, because error() on a result that holds a
    // value is undefined behaviour.
    ASSERT_FALSE(read) << row.value.dump();
    EXPECT_EQ(read.error(), row.error) << row.value.dump();
  }
}

TEST(IsOurReport, LooksOnlyAtKindAndSchema) {
  // The schema must be the JSON integer 1, so 1.0, "1" and -1 all fail, and the kind is compared
  // with its letter case. White space around the object is accepted, but other text after it is
  // not, nor is the object wrapped in an array.
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"kind":"qd-vanteq-bug-report","schema":1})", true},
      {R"({"schema":1,"kind":"qd-vanteq-bug-report","description":"changed later","extra":[1]})", true},
      {R"(  {"kind":"qd-vanteq-bug-report","schema":1}  )", true},
      {R"({"kind":"qd-vanteq-bug-report","schema":1.0})", false},
      {R"({"kind":"qd-vanteq-bug-report","schema":2})", false},
      {R"({"kind":"qd-vanteq-bug-report","schema":-1})", false},
      {R"({"kind":"qd-vanteq-bug-report","schema":"1"})", false},
      {R"({"kind":"qd-vanteq-bug-report"})", false},
      {R"({"kind":"other","schema":1})", false},
      {R"({"kind":"QD-VANTEQ-BUG-REPORT","schema":1})", false},
      {R"({"schema":1})", false},
      {R"([{"kind":"qd-vanteq-bug-report","schema":1}])", false},
      {R"("qd-vanteq-bug-report")", false},
      {R"({"kind":"qd-vanteq-bug-report","schema":1} trailing)", false},
      {"", false},
      {"{", false},
  };
  for (const auto& [text, ours] : cases) EXPECT_EQ(is_our_report(text).has_value(), ours) << text;
  // Success hands back the parsed document, so a caller can read members that the test itself
  // never looked at.
  auto parsed = is_our_report(R"({"kind":"qd-vanteq-bug-report","schema":1,"steps":"x"})");
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["steps"], "x");
}

TEST(BuildDocument, WritesTheFixedFormWithKeysInByteOrder) {
  // Both texts are padded with white space, and the name stands in capitals while the facts hold
  // "ann". The expected form shows that the ends are trimmed, the path goes as a whole and the
  // name is matched in either case.
  ReportInput input{"  Export of /home/ann/shoe.jpg failed for ANN\n", "\tclick Export ", true, "th"};
  DocumentFacts facts{1700000000, "ann", {"1 INFO  QD Vanteq started", "2 ERROR batch 3 failed"}};
  // Braces are doubled because fmt reads single ones as placeholders. Only the architecture is
  // filled in. The app version is spelled out, so a build that reports another one fails here.
  const std::string expected = fmt::format(R"({{
  "app": {{
    "arch": "{}",
    "build": "release",
    "os": "linux",
    "version": "0.1.0"
  }},
  "createdAt": 1700000000,
  "description": "Export of <path> failed for <user>",
  "diagnostics": {{
    "included": true,
    "logTail": [
      "1 INFO  QD Vanteq started",
      "2 ERROR batch 3 failed"
    ]
  }},
  "kind": "qd-vanteq-bug-report",
  "language": "th",
  "schema": 1,
  "steps": "click Export"
}})",
                                           state::kArchName);
  EXPECT_EQ(build_document(input, facts), Built(expected));
  // The writer and the validity test must agree: if the kind or schema changes on one side only,
  // this line fails.
  EXPECT_TRUE(is_our_report(expected));
}

TEST(BuildDocument, WithoutDiagnosticsTheTailIsEmptyAndLanguageDefaultsToEnglish) {
  // The language is matched exactly. "TH" and "th-TH" fall back to English just as "fr" and an
  // empty string do.
  for (const char* lang : {"", "en", "TH", "th-TH", "fr"}) {
    ReportInput input{"ภาพหาย", "", false, lang};
    // A log line is passed although diagnostics are off. The empty tail below therefore shows that
    // build_document drops it and does not rely on the caller to leave it out.
    auto text = build_document(input, DocumentFacts{0, "", {"not included"}});
    ASSERT_TRUE(text) << text.error();
    const Json doc = Json::parse(*text);
    EXPECT_EQ(doc["language"], "en") << lang;
    EXPECT_EQ(doc["description"], "ภาพหาย");
    EXPECT_EQ(doc["steps"], "");
    EXPECT_EQ(doc["createdAt"], 0);
    EXPECT_EQ(doc["diagnostics"], (Json{{"included", false}, {"logTail", Json::array()}}));
    // Parsing hides how the text was written, so the spelling of the empty array and of the Thai
    // letters is checked on the raw text.
    EXPECT_NE(text->find("\"logTail\": []"), std::string::npos);
    EXPECT_NE(text->find("ภาพหาย"), std::string::npos);  // written as UTF-8, not escaped
  }
}

TEST(BuildDocument, BlankDescriptionsAreRefused) {
  // Blank covers Unicode white space too: the last entry is an ideographic space followed by a
  // no-break space. Filled-in steps do not make up for a blank description.
  for (const char* blank : {"", " ", "\n\t \r\n", "\u3000\u00A0"}) {
    EXPECT_EQ(build_document(ReportInput{blank, "steps", true, "en"}, DocumentFacts{}),
              Built(std::unexpected("bug_empty")))
        << blank;
  }
}

TEST(BuildDocument, CutsDescriptionAndStepsTo4000CharactersAfterScrubbing) {
  // Each of these letters takes three bytes in UTF-8. The limit counts characters, so 4000 of
  // them, 12,000 bytes, must remain; a limit in bytes would keep only 1333.
  std::string thai;
  for (int i = 0; i < 4100; ++i) thai += "ก";
  // This input tells the order of the steps apart. Cutting first would keep 800 words, which then
  // grow to about 5600 characters when scrubbed; scrubbing first and cutting last gives exactly
  // 4000.
  const std::string path_words = [] {
    std::string s;
    for (int i = 0; i < 1000; ++i) s += "/a/b ";  // 5000 bytes that scrub to 7000
    return s;
  }();
  auto text = build_document(ReportInput{thai, path_words, false, ""}, DocumentFacts{});
  ASSERT_TRUE(text);
  const Json doc = Json::parse(*text);
  EXPECT_EQ(doc["description"].get<std::string>(), thai.substr(0, 4000 * 3));
  std::string steps = doc["steps"].get<std::string>();
  EXPECT_EQ(steps.size(), 4000u);
  EXPECT_TRUE(steps.starts_with("<path> <path> "));
}

TEST(ReportUserName, PrefersUsernameThenUser) {
  {
    ScopedEnv username("USERNAME", "first");
    ScopedEnv user("USER", "second");
    EXPECT_EQ(report_user_name(), "first");
  }
  {
    ScopedEnv username("USERNAME", std::nullopt);
    ScopedEnv user("USER", "second");
    EXPECT_EQ(report_user_name(), "second");
  }
  {
    // The byte FF cannot occur in UTF-8. A name that is not valid text counts as unset, so USER is
    // asked next.
    ScopedEnv username("USERNAME", "bad\xFF");
    ScopedEnv user("USER", "second");
    EXPECT_EQ(report_user_name(), "second");
  }
  {
    ScopedEnv username("USERNAME", std::nullopt);
    ScopedEnv user("USER", std::nullopt);
    // With neither variable set the name is empty, which scrub_text takes as no name to replace.
    EXPECT_EQ(report_user_name(), "");
  }
}

}  // namespace
}  // namespace qd_vanteq_lib::bugreport
