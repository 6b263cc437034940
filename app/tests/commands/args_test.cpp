// The argument rules: exact keys, missing keys, the reader's texts, ranges.
#include "commands/args.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "json/parse.hpp"

namespace qd_vanteq_lib::commands {
namespace {

using nlohmann::json;

// The argument object as the dispatcher reads it from the call's text.
json parsed(std::string_view text) { return ::qd_vanteq_lib::json::parse(text).value(); }

// Builds the outer text that argument errors share. For a missing key the reason names the command
// and key once more, so both appear twice in the full message.
std::string frame(std::string_view key, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `get_preview`: {}", key, reason);
}

TEST(Args, UnsignedArgumentsTakeOnlyIntegersInRange) {
  struct Row {
    const char* args;
    std::expected<std::uint32_t, std::string> u32;
  };
  // The wording separates two failures: an integer outside 0 to 4294967295 is an invalid value,
  // anything else is an invalid type. 2.0 and 1e2 count as floating point although they are whole
  // numbers, and the latter is printed as 100.0. Keys are matched by exact case, so "maxedge"
  // leaves "maxEdge" missing.
  const Row rows[] = {
      {R"({"maxEdge":1200})", 1200u},
      {R"({"maxEdge":0})", 0u},
      {R"({"maxEdge":4294967295})", 4294967295u},
      {R"({})", std::unexpected(frame("maxEdge", "command get_preview missing required key maxEdge"))},
      {R"({"maxedge":5})", std::unexpected(frame("maxEdge", "command get_preview missing required key maxEdge"))},
      {R"({"maxEdge":null})", std::unexpected(frame("maxEdge", "invalid type: null, expected u32"))},
      {R"({"maxEdge":1.5})", std::unexpected(frame("maxEdge", "invalid type: floating point `1.5`, expected u32"))},
      {R"({"maxEdge":2.0})", std::unexpected(frame("maxEdge", "invalid type: floating point `2.0`, expected u32"))},
      {R"({"maxEdge":-1})", std::unexpected(frame("maxEdge", "invalid value: integer `-1`, expected u32"))},
      {R"({"maxEdge":4294967296})",
       std::unexpected(frame("maxEdge", "invalid value: integer `4294967296`, expected u32"))},
      {R"({"maxEdge":18446744073709551616})",
       std::unexpected(frame("maxEdge", "invalid value: integer `18446744073709551616`, expected u32"))},
      {R"({"maxEdge":-9223372036854775809})",
       std::unexpected(frame("maxEdge", "invalid value: integer `-9223372036854775809`, expected u32"))},
      {R"({"maxEdge":1e2})", std::unexpected(frame("maxEdge", "invalid type: floating point `100.0`, expected u32"))},
      {R"({"maxEdge":"12"})", std::unexpected(frame("maxEdge", "invalid type: string \"12\", expected u32"))},
      {R"({"maxEdge":true})", std::unexpected(frame("maxEdge", "invalid type: boolean `true`, expected u32"))},
      {R"({"maxEdge":[1]})", std::unexpected(frame("maxEdge", "invalid type: sequence, expected u32"))},
  };
  for (const Row& row : rows) {
    // The text goes through the project's own parser because the digits matter.
    // 18446744073709551616 is one more than 64 bits can hold, yet the error must repeat it
    // unrounded and still call it an integer.
    json object = parsed(row.args);
    EXPECT_EQ(Args("get_preview", object).u32("maxEdge"), row.u32) << row.args;
  }
}

TEST(Args, U64AndUsizeCoverTheWholeRangeAndNullCountsAsAbsentWhereOptional) {
  // One object holds a case per key: "a" is the largest 64-bit value, "d" is one above it, "b" is
  // negative, "c" is null and "e" has a fraction.
  json object = parsed(R"({"a":18446744073709551615,"b":-3,"c":null,"d":18446744073709551616,"e":2.5})");
  Args args("cancel_batch", object);
  EXPECT_EQ(args.u64("a"), 18446744073709551615ull);
  // The braces forbid narrowing, so this line compiles only where size_t has 64 bits.
  EXPECT_EQ(args.usize("a"), std::size_t{18446744073709551615ull});
  EXPECT_EQ(args.u64("b").error(), "invalid args `b` for command `cancel_batch`: invalid value: integer `-3`, expected u64");
  EXPECT_EQ(args.usize("b").error(),
            "invalid args `b` for command `cancel_batch`: invalid value: integer `-3`, expected usize");
  EXPECT_EQ(args.u64("d").error(),
            "invalid args `d` for command `cancel_batch`: invalid value: integer `18446744073709551616`, expected u64");
  // Optional covers absence only. A value that is present but out of range fails with the same
  // text as the required reader gives.
  EXPECT_EQ(args.optional_u64("d").error(),
            "invalid args `d` for command `cancel_batch`: invalid value: integer `18446744073709551616`, expected u64");
  EXPECT_EQ(args.usize("d").error(),
            "invalid args `d` for command `cancel_batch`: invalid value: integer `18446744073709551616`, expected usize");
  EXPECT_EQ(args.usize("e").error(),
            "invalid args `e` for command `cancel_batch`: invalid type: floating point `2.5`, expected usize");
  // value() opens the outer result, so what is compared is the optional inside: null and a missing
  // key both read as success without a number.
  EXPECT_EQ(args.optional_u64("c").value(), std::nullopt);
  EXPECT_EQ(args.optional_u64("missing").value(), std::nullopt);
  EXPECT_EQ(args.optional_u64("b").error(),
            "invalid args `b` for command `cancel_batch`: invalid value: integer `-3`, expected u64");
}

TEST(Args, TextsListsAndBooleans) {
  json object = parsed(R"({"path":"/a","paths":["x",5],"ok":"yes","none":null,"list":["p","q"]})");
  Args args("scan_paths", object);
  EXPECT_EQ(args.text("path"), "/a");
  // The same null is an error for the required reader and an absent value for the optional one.
  EXPECT_EQ(args.text("none").error(), "invalid args `none` for command `scan_paths`: invalid type: null, expected a string");
  EXPECT_EQ(args.optional_text("none").value(), std::nullopt);
  // The first element is fine and the second is not. The message describes the bad element but
  // names the argument as a whole, without a position.
  EXPECT_EQ(args.text_list("paths").error(),
            "invalid args `paths` for command `scan_paths`: invalid type: integer `5`, expected a string");
  // A single string is not widened to a list of one, so callers must send an array even for one
  // path.
  EXPECT_EQ(args.text_list("path").error(),
            "invalid args `path` for command `scan_paths`: invalid type: string \"/a\", expected a sequence");
  EXPECT_EQ(args.text_list("list"), (std::vector<std::string>{"p", "q"}));
  // Booleans are not converted from words; "yes" fails just as a number would.
  EXPECT_EQ(args.boolean("ok").error(),
            "invalid args `ok` for command `scan_paths`: invalid type: string \"yes\", expected a boolean");
  EXPECT_EQ(args.boolean("recursive").error(),
            "invalid args `recursive` for command `scan_paths`: command scan_paths missing required key recursive");
}

}  // namespace
}  // namespace qd_vanteq_lib::commands
