// The command table and the dispatcher on the headless host.
#include "commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <set>

#include "registry/registry.hpp"
#include "support/harness.hpp"

namespace qd_vanteq_lib::commands {
namespace {

using testing::Harness;

// Every name the page may call, with where it runs. A row exists only once
// its body is real; this list says where it must run when it does.
const std::map<std::string_view, Runs> kPageCommands = {
    {"ai_cancel", Runs::Main}, {"ai_remove_background", Runs::Main}, {"ai_status", Runs::Main},
    {"bug_report_config", Runs::Main}, {"bug_report_open_mail", Runs::Main}, {"bug_report_preview", Runs::Main},
    {"bug_report_save", Runs::Main}, {"bug_report_submit", Runs::Pool}, {"cancel_batch", Runs::Main},
    {"clear_thumb_cache", Runs::Main}, {"estimate_batch", Runs::Pool}, {"get_preview", Runs::Pool},
    {"get_system_info", Runs::Main}, {"get_thumbnail", Runs::Pool}, {"list_history", Runs::Main},
    {"log_event", Runs::Main}, {"output_size", Runs::Main}, {"preview_edit", Runs::Pool},
    {"preview_names", Runs::Pool}, {"preview_resize", Runs::Pool}, {"process_memory", Runs::Pool},
    {"refine_clear", Runs::Task}, {"refine_commit", Runs::Pool}, {"refine_import_mask", Runs::Pool},
    {"refine_open", Runs::Pool}, {"refine_status", Runs::Task}, {"reveal_in_finder", Runs::Main},
    {"scan_paths", Runs::Pool}, {"start_batch", Runs::Main}, {"test_output_dir", Runs::Main},
    {"update_check", Runs::Pool}, {"update_download", Runs::Pool}, {"update_install", Runs::Main},
    {"update_status", Runs::Main}, {"watermark_check", Runs::Pool}, {"watermark_fonts", Runs::Main},
    {"watermark_logo_info", Runs::Pool},
};

TEST(CommandTable, HoldsOnlyPageCommandsEachWithItsPlaceAndABody) {
  // A map drops repeated keys silently. If an entry is added under a name already listed, the size
  // stays one short of the expected count and this fails. Change the number together with the
  // list.
  ASSERT_EQ(kPageCommands.size(), 37u);
  // The check runs from the table to the list and not back, so a listed name without a row passes,
  // while a row that is not listed fails.
  for (const Command& row : registry::command_table()) {
    auto it = kPageCommands.find(row.name);
    // This must end the test on an unknown name, because the next line reads through the iterator.
    ASSERT_NE(it, kPageCommands.end()) << row.name << " is not a page command";
    EXPECT_EQ(row.runs, it->second) << row.name;
    // Pool commands are entered through prepare, those on Main and Task through run, so which
    // pointer must be set depends on the row's place.
    if (row.runs == Runs::Pool) {
      EXPECT_NE(row.prepare, nullptr) << row.name;
    } else {
      EXPECT_NE(row.run, nullptr) << row.name;
    }
    // Addresses are compared, so the lookup has to return the row in the table and not a copy. It
    // also catches repeated names: a lookup finds one of the two rows, and the other fails here.
    EXPECT_EQ(find_command(row.name, registry::command_table()), &row);
  }
}

TEST(Dispatcher, UnknownNamesAndOtherLetterCaseAreLeftToTheShell) {
  Harness h;
  EXPECT_EQ(h.invoke("no_such_command", {}), shell::Reply(std::unexpected("Command no_such_command not found")));
  EXPECT_EQ(h.invoke("Test_Output_Dir", {}), shell::Reply(std::unexpected("Command Test_Output_Dir not found")));
  // The exact spelling succeeds with the same empty arguments, so the failure above comes from the
  // letter case alone.
  EXPECT_EQ(h.invoke("test_output_dir", {}), shell::Reply("null"));
}

TEST(Dispatcher, ArgumentErrorsComeInDeclaredOrderAndNothingRuns) {
  Harness h;
  // The log is read before the calls and compared after them. An unchanged text shows that no
  // refused log_event got as far as writing its message.
  std::string before = h.log_text();
  struct Row {
    nlohmann::json args;
    std::string error;
  };
  // Only the first error is reported, in the order level, then message. With level null and
  // message 5 both are wrong, yet the text speaks of level. "Message" with a capital counts as a
  // missing "message".
  const Row rows[] = {
      {{}, "invalid args `level` for command `log_event`: command log_event missing required key level"},
      {{{"message", "m"}}, "invalid args `level` for command `log_event`: command log_event missing required key level"},
      {{{"level", "info"}}, "invalid args `message` for command `log_event`: command log_event missing required key message"},
      {{{"level", nullptr}, {"message", 5}}, "invalid args `level` for command `log_event`: invalid type: null, expected a string"},
      {{{"level", "info"}, {"Message", "m"}},
       "invalid args `message` for command `log_event`: command log_event missing required key message"},
      {{{"level", "info"}, {"message", 1.5}},
       "invalid args `message` for command `log_event`: invalid type: floating point `1.5`, expected a string"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(h.invoke("log_event", row.args), shell::Reply(std::unexpected(row.error))) << row.args.dump();
  }
  EXPECT_EQ(h.log_text(), before);
}

TEST(Dispatcher, IntegersBeyondSixtyFourBitsReachTheReadersAsWritten) {
  Harness h;
  // %Q marks the place of the quality value. It stands without quotes, so whatever is put in is
  // read as a JSON number.
  const std::string resize =
      R"({"width":100,"height":100,"keepAspect":true,"mode":"fit","allowUpscale":false,"padColor":[255,255,255],)"
      R"("padTransparent":false,"format":"jpeg","quality":%Q,"pngLevel":"balanced","nameSuffix":false})";
  // Works on a copy, so the template keeps its mark for the next call. The 2 is the length of the
  // mark.
  auto options = [&](std::string_view quality) {
    std::string text = resize;
    text.replace(text.find("%Q"), 2, quality);
    return text;
  };
  // These are the nearest integers outside the 64-bit ranges: one above the largest unsigned value
  // and one below the smallest signed value.
  const std::string big = "18446744073709551616";
  const std::string low = "-9223372036854775809";
  struct Row {
    std::string command;
    std::string args;
    std::string error;
  };
  // A bad number inside a nested object is reported under the top-level argument: quality under
  // `options`, targetBytes under `edit`. The type at the end is that of the inner field, u8 for
  // quality and u64 for targetBytes. The calls fail while arguments are read, so the paths need
  // not exist.
  const Row rows[] = {
      {"cancel_batch", R"({"jobId":)" + big + "}",
       "invalid args `jobId` for command `cancel_batch`: invalid value: integer `" + big + "`, expected u64"},
      {"ai_cancel", R"({"jobId":)" + low + "}",
       "invalid args `jobId` for command `ai_cancel`: invalid value: integer `" + low + "`, expected u64"},
      {"output_size", R"({"srcWidth":)" + big + R"(,"srcHeight":1,"options":)" + options("90") + "}",
       "invalid args `srcWidth` for command `output_size`: invalid value: integer `" + big + "`, expected u32"},
      {"output_size", R"({"srcWidth":1,"srcHeight":1,"options":)" + options(low) + "}",
       "invalid args `options` for command `output_size`: invalid value: integer `" + low + "`, expected u8"},
      {"start_batch", R"({"paths":["/a.jpg"],"options":)" + options("90") + R"(,"edit":{"compress":{"targetBytes":)" +
           big + R"(}},"outDir":"/out","workers":null})",
       "invalid args `edit` for command `start_batch`: invalid value: integer `" + big + "`, expected u64"},
      {"start_batch", R"({"paths":["/a.jpg"],"options":)" + options("90") + R"(,"edit":null,"outDir":"/out","workers":)" +
           big + "}",
       "invalid args `workers` for command `start_batch`: invalid value: integer `" + big + "`, expected usize"},
      {"get_preview", R"({"path":"/a.jpg","maxEdge":)" + big + "}",
       "invalid args `maxEdge` for command `get_preview`: invalid value: integer `" + big + "`, expected u32"},
      {"refine_commit", R"({"path":"/a.jpg","ops":[],"cursor":)" + big + "}",
       "invalid args `cursor` for command `refine_commit`: invalid value: integer `" + big + "`, expected usize"},
      // With a fraction or an exponent a number is floating, however large.
      {"cancel_batch", R"({"jobId":)" + big + ".0}",
       "invalid args `jobId` for command `cancel_batch`: invalid type: floating point `1.8446744073709552e+19`, "
       "expected u64"},
  };
  for (const Row& row : rows) {
    // The arguments are passed as text because a JSON value built in C++ could not hold these
    // integers exactly; they would become floating point before the dispatcher saw them.
    EXPECT_EQ(h.invoke_text(row.command, row.args), shell::Reply(std::unexpected(row.error))) << row.args;
  }
  // The next job number is still the first one, so the refused start_batch calls did not use any
  // up.
  EXPECT_EQ(h.state().peek_next_job_id(), 1u);
}

}  // namespace
}  // namespace qd_vanteq_lib::commands
