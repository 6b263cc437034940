// JSON text for replies and files: shortest floats, null for non-finite
// values, valid UTF-8 from any bytes, the pretty layout, the ops file form,
// the error-kind names and the parse helpers.
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "json/error_kind_json.hpp"
#include "json/found.hpp"
#include "json/op_json.hpp"
#include "json/output.hpp"
#include "json/parse.hpp"

namespace qd_vanteq_lib::json {
namespace {

// Each expected text is the shortest decimal that reads back as the same value at its own width.
// 0.8f gives 0.8 because it is treated as a float; widened to double first it would print
// 0.800000011920929. Whole numbers keep `.0`, so a reader still sees a floating point value.
TEST(JsonOutput, FloatsPrintInTheirShortestForm) {
  const struct {
    float value;
    const char* text;
  } cases[] = {{0.8f, "0.8"}, {20.0f, "20.0"}, {0.22f, "0.22"}, {-30.0f, "-30.0"}, {1.0f / 3.0f, "0.33333334"},
               {1e-45f, "1e-45"}, {3.4028235e38f, "3.4028235e+38"}, {-0.0f, "-0.0"}};
  for (const auto& c : cases) EXPECT_EQ(compact(f32_value(c.value)), c.text);
  EXPECT_EQ(compact(f64_value(0.1)), "0.1");
  EXPECT_EQ(compact(f64_value(20.0)), "20.0");
  // The cast to float below keeps all three values non-finite, so both writers are tested on the
  // same inputs.
  for (const double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(compact(f64_value(bad)), "null");
    EXPECT_EQ(compact(f32_value(static_cast<float>(bad))), "null");
  }
}

TEST(JsonOutput, TextFromAnyBytesIsValidUtf8) {
  OrderedJson reply = OrderedJson::object();
  // The literal is split after \xff because a hex escape takes in every hex digit that follows,
  // and `b` is one.
  reply["name"] = text_value("a\xff" "b\xe0\x80.jpg");
  reply["path"] = path_text(std::filesystem::path("/x/\xc3(.png"));
  // Each byte that cannot be part of a sequence gets its own U+FFFD (ef bf bd): one for ff, two
  // for e0 80, since 80 may not follow e0, and one for c3. The `(` after c3 is kept.
  EXPECT_EQ(compact(reply), "{\"name\":\"a\xef\xbf\xbd" "b\xef\xbf\xbd\xef\xbf\xbd.jpg\",\"path\":\"/x/\xef\xbf\xbd(.png\"}");
  // Even a value built without text_value is written, never thrown.
  OrderedJson raw = std::string("bad \xff");
  EXPECT_EQ(compact(raw), "\"bad \xef\xbf\xbd\"");
}

TEST(JsonOutput, PrettyLayoutHasTwoBlankIndentAndNoFinalLineBreak) {
  OrderedJson record = OrderedJson::object();
  record["width"] = 1200;
  record["padColor"] = OrderedJson::array({255, 255, 255});
  record["custom"] = nullptr;
  // Members stay in the order they were added; sorted keys would put `custom` first.
  EXPECT_EQ(pretty(record), "{\n  \"width\": 1200,\n  \"padColor\": [\n    255,\n    255,\n    255\n  ],\n  \"custom\": null\n}");
  EXPECT_EQ(compact(record), R"({"width":1200,"padColor":[255,255,255],"custom":null})");
}

TEST(JsonOutput, OpsFileFormWritesTagFirstAndShortestNumbers) {
  using vanteq_core::refine::OpDto;
  using vanteq_core::refine::ResetOp;
  using vanteq_core::refine::StrokeOp;
  // The infinite point must become null in its own place, since dropping it would shift the points
  // after it.
  const OpDto stroke = StrokeOp{"erase", 20.0, 0.5, {1.0, 2.5, std::numeric_limits<double>::infinity(), 0.1}};
  EXPECT_EQ(serialize_op(stroke), R"({"op":"stroke","mode":"erase","size":20.0,"softness":0.5,"pts":[1.0,2.5,null,0.1]})");
  EXPECT_EQ(serialize_op(OpDto{ResetOp{}}), R"({"op":"reset"})");
  const OpDto ops[] = {stroke, OpDto{ResetOp{}}};
  // The second argument is written as `cursor` and does not cut the list: both ops appear although
  // the cursor is 1.
  EXPECT_EQ(compact(ops_document(ops, 1)),
            R"({"ops":[{"op":"stroke","mode":"erase","size":20.0,"softness":0.5,"pts":[1.0,2.5,null,0.1]},{"op":"reset"}],"cursor":1})");
}

TEST(JsonOutput, ErrorKindNames) {
  using vanteq_core::error::ErrorKind;
  EXPECT_EQ(error_kind_name(ErrorKind::Io), "io");
  EXPECT_EQ(error_kind_name(ErrorKind::TooLarge), "tooLarge");
  EXPECT_EQ(error_kind_name(ErrorKind::InvalidOptions), "invalidOptions");
  EXPECT_EQ(error_kind_name(ErrorKind::Internal), "internal");
  EXPECT_EQ(compact(error_kind_value(std::nullopt)), "null");
  EXPECT_EQ(compact(error_kind_value(ErrorKind::Corrupt)), R"("corrupt")");
  // The report form begins with a capital, unlike the name used in JSON, so the two functions are
  // not interchangeable.
  EXPECT_EQ(error_kind_report_name(ErrorKind::Corrupt), "Corrupt");
  EXPECT_EQ(error_kind_report_name(ErrorKind::Cancelled), "Cancelled");
}

TEST(JsonOutput, FoundValuesAreNamedByKind) {
  EXPECT_EQ(found(Json::parse("null")), "null");
  EXPECT_EQ(found(Json::parse("false")), "boolean `false`");
  EXPECT_EQ(found(Json::parse("18446744073709551615")), "integer `18446744073709551615`");
  EXPECT_EQ(found(Json::parse("-9223372036854775808")), "integer `-9223372036854775808`");
  EXPECT_EQ(found(Json::parse("-0.5")), "floating point `-0.5`");
  // Both sides are raw strings: the parser turns \t into a real tab, and found() escapes it again.
  EXPECT_EQ(found(Json::parse(R"("tab\there")")), R"(string "tab\there")");
  EXPECT_EQ(found(Json::parse("[1]")), "sequence");
  EXPECT_EQ(found(Json::parse("{}")), "map");
  EXPECT_EQ(found(Json(-std::numeric_limits<double>::infinity())), "floating point `-inf`");
  // Text cannot carry a number beyond the double range: it is a parse error, not an infinity.
  EXPECT_FALSE(parse("[1e400]").has_value());
}

TEST(JsonParse, LastValueWinsAndTrailingTextFails) {
  const auto loose = parse(R"({"id":1,"id":2,"o":{"a":[1,{"b":null}]}})");
  ASSERT_TRUE(loose.has_value());
  EXPECT_EQ(compact(*loose), R"({"id":2,"o":{"a":[1,{"b":null}]}})");
  // Broken text yields an empty result, not an exception, so callers must test it before use.
  EXPECT_FALSE(parse("[1,").has_value());
  EXPECT_FALSE(parse("[1] x").has_value());
  EXPECT_FALSE(parse("{").has_value());
}

TEST(JsonParse, IntegersBeyondSixtyFourBitsStayIntegersAsWritten) {
  struct Row {
    std::string_view text;
    std::string_view found;  // how the readers name it
  };
  // Spelling decides the kind, not size: 18446744073709551616 is an integer, but with `.0` added
  // it is floating point, as is -1E2.
  const Row rows[] = {
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"18446744073709551616", "integer `18446744073709551616`"},
      {"-9223372036854775808", "integer `-9223372036854775808`"},
      {"-9223372036854775809", "integer `-9223372036854775809`"},
      {"100000000000000000000000000000", "integer `100000000000000000000000000000`"},
      {"18446744073709551616.0", "floating point `1.8446744073709552e+19`"},
      {"1e20", "floating point `1e+20`"},
      {"-1E2", "floating point `-100.0`"},
  };
  for (const Row& row : rows) {
    const auto value = parse(row.text);
    ASSERT_TRUE(value.has_value()) << row.text;
    EXPECT_EQ(found(*value), row.found) << row.text;
    // Inside an array, the number must keep its kind and digits just as at the top level.
    EXPECT_EQ(found((*parse(fmt::format("[{}]", row.text)))[0]), row.found) << row.text;
  }
  // Only integers outside the 64-bit ranges have a wide text; the largest unsigned value still
  // fits and gives nullopt.
  EXPECT_EQ(wide_integer_text(*parse("18446744073709551616")), "18446744073709551616");
  EXPECT_EQ(wide_integer_text(*parse("18446744073709551615")), std::nullopt);
}

}  // namespace
}  // namespace qd_vanteq_lib::json
