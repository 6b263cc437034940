// The bug-report commands through the dispatcher, whole replies compared.
#include "bugreport/commands.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "bugreport/mail.hpp"
#include "bugreport/save.hpp"
#include "bugreport/settings.hpp"
#include "logging/log.hpp"
#include "scoped_env.hpp"
#include "state/build_info.hpp"
#include "support/harness.hpp"

namespace qd_vanteq_lib::bugreport {
namespace {

namespace fs = std::filesystem;
using testing::Harness;
using testing::read_file;
using testing::write_file;

// A failed reply carries its text as it is, without JSON quotes, unlike the texts built with
// ok_text.
shell::Reply error(std::string text) { return shell::Reply(std::unexpected(std::move(text))); }
// The text must already be JSON, because it is compared with the reply character by character.
shell::Reply ok(std::string text) { return shell::Reply(std::move(text)); }
// A reply that is one JSON string.
shell::Reply ok_text(const std::string& text) { return ok(nlohmann::json(text).dump()); }

// Kind and schema are what the save and mail commands check before they accept a report. The mail
// tests find "d" and "s" again in the body.
const std::string kReport = R"({"kind":"qd-vanteq-bug-report","schema":1,"description":"d","steps":"s"})";

class BugReportCommands : public ::testing::Test {
 protected:
  // The override outlives a fixture object, so it is dropped here; otherwise the next test would
  // start with these settings instead of the built-in ones.
  void TearDown() override { replace_settings_for_tests(std::nullopt); }

  void use_settings(const ReportSettings& settings) { replace_settings_for_tests(settings); }

  // Fixes the user name to "ann" whoever runs the tests, because the scrubbed preview text depends
  // on it.
  ScopedEnv username_{"USERNAME", std::nullopt};
  ScopedEnv user_{"USER", "ann"};
};

TEST_F(BugReportCommands, ConfigSaysWhetherAnHttpsServerIsConfigured) {
  Harness h;
  // Read before any override, and the expected reply is computed from it, so this check holds for
  // whatever server and address the build was given.
  const ReportSettings built_in = built_in_settings();
  EXPECT_EQ(h.invoke("bug_report_config", {}),
            ok(fmt::format(R"({{"endpoint":{},"supportEmail":{}}})", upload_configured(built_in.server),
                           nlohmann::json(built_in.support_email).dump())));
  const std::vector<std::pair<std::string, bool>> servers = {
      {"", false}, {"https://reports.example.test", true}, {"https://reports.example.test/", true},
      {"http://reports.example.test", false}, {"https://", false}, {"reports.example.test", false}};
  for (const auto& [server, endpoint] : servers) {
    ReportSettings settings;
    settings.server = server;
    settings.support_email = "help@example.test";
    use_settings(settings);
    // The extra argument shows that unknown keys do not make the command fail.
    EXPECT_EQ(h.invoke("bug_report_config", {{"ignored", true}}),
              ok(fmt::format(R"({{"endpoint":{},"supportEmail":"help@example.test"}})", endpoint)))
        << server;
  }
  // No support address (the build's default): an empty text, which the page
  // takes as "no mail route".
  use_settings(ReportSettings{});
  EXPECT_EQ(h.invoke("bug_report_config", {}), ok(R"({"endpoint":false,"supportEmail":""})"));
}

TEST_F(BugReportCommands, PreviewRepliesTheDocumentTextWithTheScrubbedLogTail) {
  Harness h;
  // Holds a path and the user name, which the preview must turn into <path> and <user>.
  logging::log(h.folders().log_dir, logging::Level::Warn, "failed to read /home/ann/shoe.jpg for ann");
  // createdAt has whole seconds, so it can equal this value; the upper bound of 5 seconds leaves
  // room for a slow machine.
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  // "Ann" differs in case from the user name "ann" and is still replaced, and "~/shop" counts as a
  // path.
  auto reply = h.invoke("bug_report_preview", {{"input", {{"description", "Ann: export fails"},
                                                          {"steps", "1. open ~/shop"},
                                                          {"includeDiagnostics", true},
                                                          {"lang", "en"}}}});
  ASSERT_TRUE(reply) << reply.error();
  // The reply is a JSON string whose content is itself a JSON document, so it is parsed twice to
  // reach a field.
  const std::string text = nlohmann::json::parse(*reply).get<std::string>();
  const auto created_at = nlohmann::json::parse(text)["createdAt"].get<std::int64_t>();
  EXPECT_GE(created_at, before);
  EXPECT_LE(created_at, before + 5);
  const auto lines = testing::log_lines(h.log_text());
  // One line comes from the harness starting up and one from the warning above. The expected text
  // below relies on this order.
  ASSERT_EQ(lines.size(), 2u);
  // Only the length of this first time stamp is used. The second line's own stamp is cut out with
  // that length, because the two lines may fall in different seconds: with 10 digits, the 10
  // characters after the line break are taken.
  const auto log_secs = h.log_text().substr(0, h.log_text().find(' '));
  const std::string started = h.log_text().substr(0, h.log_text().find('\n'));
  // Doubled braces are fmt's escape for single ones. The keys are in alphabetical order with an
  // indent of two, and since the whole text is compared, a change in spacing fails as well.
  const std::string expected = fmt::format(R"({{
  "app": {{
    "arch": "{}",
    "build": "release",
    "os": "linux",
    "version": "0.1.0"
  }},
  "createdAt": {},
  "description": "<user>: export fails",
  "diagnostics": {{
    "included": true,
    "logTail": [
      "{}",
      "{} WARN  failed to read <path> for <user>"
    ]
  }},
  "kind": "qd-vanteq-bug-report",
  "language": "en",
  "schema": 1,
  "steps": "1. open <path>"
}})",
                                           state::kArchName, created_at, started,
                                           h.log_text().substr(h.log_text().find('\n') + 1, log_secs.size()));
  EXPECT_EQ(reply, ok_text(expected));
}

TEST_F(BugReportCommands, PreviewRefusesBlankDescriptionsAndMalformedInput) {
  Harness h;
  // A description of nothing but blanks, tabs and line breaks counts as empty, even though steps
  // are given.
  EXPECT_EQ(h.invoke("bug_report_preview", {{"input", {{"description", " \n\t "}, {"steps", "x"}}}}),
            error("bug_empty"));
  const std::string frame = "invalid args `input` for command `bug_report_preview`: ";
  EXPECT_EQ(h.invoke("bug_report_preview", nlohmann::json::object()),
            error(frame + "command bug_report_preview missing required key input"));
  EXPECT_EQ(h.invoke("bug_report_preview", {{"input", {{"steps", "x"}}}}), error(frame + "missing field `description`"));
  // An array is accepted as the fields in order, so an empty one is reported by its length and not
  // as a wrong type.
  EXPECT_EQ(h.invoke("bug_report_preview", {{"input", nlohmann::json::array()}}),
            error(frame + "invalid length 0, expected struct ReportInput with 4 elements"));
  EXPECT_EQ(h.invoke("bug_report_preview", {{"input", 7}}),
            error(frame + "invalid type: integer `7`, expected struct ReportInput"));
  // Two plain strings in braces become a JSON array here, not a key with its value. They fill
  // description and steps in that order; the remaining two fields fall back to defaults.
  auto from_array = h.invoke("bug_report_preview", {{"input", {"only a description", "and steps"}}});
  ASSERT_TRUE(from_array) << from_array.error();
  const auto doc = nlohmann::json::parse(nlohmann::json::parse(*from_array).get<std::string>());
  EXPECT_EQ(doc["steps"], "and steps");
  // Diagnostics are off unless asked for, so the log tail is an empty array and not a missing key.
  EXPECT_EQ(doc["diagnostics"]["logTail"], nlohmann::json::array());
}

class SaveCommand : public BugReportCommands {
 protected:
  // Must stay above home_env_, which is initialized from it. With XDG_CONFIG_HOME unset too, the
  // documents folder is looked up below this temporary home and not in the settings of whoever
  // runs the tests.
  std::string home_ = testing::make_temp_dir("bugreport-home");
  ScopedEnv home_env_{"HOME", home_};
  ScopedEnv config_env_{"XDG_CONFIG_HOME", std::nullopt};
};

TEST_F(SaveCommand, SavesUnderDocumentsOrHomeAndNeverReplacesAFile) {
  Harness h;
  // No documents folder at all: the reports folder goes into the home folder.
  auto first = h.invoke("bug_report_save", {{"report", kReport}});
  ASSERT_TRUE(first) << first.error();
  const std::string first_path = nlohmann::json::parse(*first).get<std::string>();
  EXPECT_EQ(fs::path(first_path).parent_path(), fs::path(home_) / "QD Vanteq Bug Reports");
  // Only the start of the name is fixed; what follows depends on the time of the save.
  EXPECT_TRUE(fs::path(first_path).filename().string().starts_with("QD-Vanteq-bug-report-"));
  EXPECT_EQ(read_file(first_path), kReport);

  // A second save at once (very likely the same second) gets a name of its own.
  const std::string changed = R"({"schema":1,"kind":"qd-vanteq-bug-report","description":"edited"})";
  auto second = h.invoke("bug_report_save", {{"report", changed}});
  ASSERT_TRUE(second) << second.error();
  const std::string second_path = nlohmann::json::parse(*second).get<std::string>();
  EXPECT_NE(second_path, first_path);
  EXPECT_EQ(read_file(first_path), kReport);
  // `changed` has schema before kind. Finding the same text in the file shows that the report is
  // written as received and not printed anew from parsed JSON.
  EXPECT_EQ(read_file(second_path), changed);

  // ~/Documents, once it exists.
  fs::create_directories(fs::path(home_) / "Documents");
  // The folder is looked up at each save, so one created between two saves is picked up.
  auto third = h.invoke("bug_report_save", {{"report", kReport}});
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ(fs::path(nlohmann::json::parse(*third).get<std::string>()).parent_path(),
            fs::path(home_) / "Documents" / "QD Vanteq Bug Reports");
}

TEST_F(SaveCommand, RefusesOtherTextsAndReportsUnwritableFolders) {
  Harness h;
  // Empty text, a missing kind, another schema number and text that is not JSON all give the same
  // error.
  for (const std::string text : {"", "{}", R"({"kind":"qd-vanteq-bug-report","schema":2})", "not json"}) {
    EXPECT_EQ(h.invoke("bug_report_save", {{"report", text}}), error("bug_invalid")) << text;
  }
  // A value that is not a string already fails when the arguments are read, so the message is the
  // general one and not bug_invalid.
  EXPECT_EQ(h.invoke("bug_report_save", {{"report", 5}}),
            error("invalid args `report` for command `bug_report_save`: invalid type: integer `5`, expected a string"));
  // A plain file with the folder's name makes creating the folder fail. Home is the target here
  // because it has no Documents folder.
  ASSERT_TRUE(write_file(home_ + "/QD Vanteq Bug Reports", "a file in the way"));
  EXPECT_EQ(h.invoke("bug_report_save", {{"report", kReport}}), error("bug_save_failed"));
  EXPECT_EQ(read_file(home_ + "/QD Vanteq Bug Reports"), "a file in the way");
  // The failed save did not create a Documents folder as a way out.
  EXPECT_FALSE(fs::exists(home_ + "/Documents"));
}

TEST_F(BugReportCommands, SaveWithoutAHomeFolderFailsAndWritesNothingElsewhere) {
  ScopedEnv home_env("HOME", std::nullopt);
  ScopedEnv config_env("XDG_CONFIG_HOME", std::nullopt);
  testing::HarnessOptions options;
  // Unsetting HOME alone may not be enough, since a home folder can also be found through the user
  // id; this id closes that route.
  options.facts.user_id = testing::unknown_user_id();
  Harness h(std::move(options));
  // Remembered so that a folder which was there before the test does not make it fail.
  const bool had_tmp_folder = fs::exists("/tmp/QD Vanteq Bug Reports");
  EXPECT_EQ(h.invoke("bug_report_save", {{"report", kReport}}), error("bug_save_failed"));
  EXPECT_TRUE(had_tmp_folder || !fs::exists("/tmp/QD Vanteq Bug Reports"));
}

TEST(DocumentsDir, FollowsTheUserDirsFile) {
  const std::string home = testing::make_temp_dir("bugreport-docs");
  const std::string config = home + "/config";
  ScopedEnv config_env("XDG_CONFIG_HOME", config);
  // With neither a user-dirs file nor a Documents folder, the home folder itself is the answer.
  EXPECT_EQ(documents_dir(home), home);
  fs::create_directories(home + "/Documents");
  EXPECT_EQ(documents_dir(home), home + "/Documents");
  // A valid entry wins over ~/Documents even if its folder does not exist: Dokumente is never
  // created here. Blanks around the name and the equals sign are allowed, a trailing slash is cut,
  // and \" inside the value becomes a quote. A relative path, an unclosed quote or a file without
  // the documents entry falls back to ~/Documents.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", home + "/Dokumente"},
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOCUMENTS_DIR = \"/srv/docs/\"\n", "/srv/docs"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n", home + "/My \"Docs\""},
      {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", home},
      {"XDG_DOCUMENTS_DIR=\"relative/docs\"\n", home + "/Documents"},  // not a valid value
      {"XDG_DOCUMENTS_DIR=\"$HOME/unclosed\n", home + "/Documents"},
      {"XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", home + "/Documents"},
  };
  for (const auto& [text, expected] : files) {
    // Each text replaces the one before, so the file has to be read afresh on every call.
    ASSERT_TRUE(write_file(config + "/user-dirs.dirs", text));
    EXPECT_EQ(documents_dir(home), expected) << text;
  }
}

TEST(SaveReportFile, NumbersNamesTakenInTheSameSecond) {
  // The two lower levels do not exist yet, so the save has to create them both.
  const std::string folder = testing::make_temp_dir("bugreport-save") + "/deep/reports";
  // The fixed time forces the clash that SavesUnderDocumentsOrHomeAndNeverReplacesAFile can only
  // make likely.
  auto a = save_report_file(folder, "one", 1700000000);
  auto b = save_report_file(folder, "two", 1700000000);
  auto c = save_report_file(folder, "three", 1700000000);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, folder + "/QD-Vanteq-bug-report-1700000000.json");
  // Numbering starts at 2, because the file without a number counts as the first.
  EXPECT_EQ(*b, folder + "/QD-Vanteq-bug-report-1700000000-2.json");
  EXPECT_EQ(*c, folder + "/QD-Vanteq-bug-report-1700000000-3.json");
  EXPECT_EQ(read_file(*a), "one");
  EXPECT_EQ(read_file(*b), "two");
  EXPECT_EQ(read_file(*c), "three");
}

// The mail program is a script that records its arguments.
class MailCommand : public BugReportCommands {
 protected:
  void SetUp() override {
    // The script writes to a .tmp file and then renames it to .out, so a test that sees .out finds
    // it complete. It records the argument count, a line break and the first argument.
    ASSERT_TRUE(write_file(program_, "#!/bin/sh\nprintf '%s\\n%s' \"$#\" \"$1\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.out\"\n"));
    // The file must be executable, or it could not be started as a program.
    fs::permissions(program_, fs::perms::owner_all);
    ReportSettings settings;
    settings.support_email = "help@example.test";
    settings.mail_program = program_;
    use_settings(settings);
  }

  // The argument count and the one argument the program was started with.
  std::string wait_for_arguments() {
    // The command returns without waiting for the program, so the output is polled every 10 ms for
    // up to 10 seconds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(program_ + ".out") && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string seen = read_file(program_ + ".out");
    // Removed so that the next call waits for a new start and does not read the old output again.
    fs::remove(program_ + ".out");
    return seen;
  }

  std::string program_ = testing::make_temp_dir("bugreport-mail") + "/mail-program";
};

TEST_F(MailCommand, StartsTheProgramWithTheEncodedLinkAsItsOnlyArgument) {
  Harness h;
  // Quotes, $( ) and backquotes would be acted on by a shell, so they show that none is involved.
  // An & left unencoded would end the body and begin another field of the link, and the Thai word
  // covers characters of several bytes.
  const std::string report = nlohmann::json{{"kind", "qd-vanteq-bug-report"},
                                            {"schema", 1},
                                            {"description", "ภาพ \"$(rm -rf ~)\"; `id` & x"},
                                            {"steps", "a\nb"}}
                                 .dump();
  EXPECT_EQ(h.invoke("bug_report_open_mail", {{"report", report}, {"savedFile", "/x/QD Vanteq Bug Reports/r-1.json"}}),
            ok("null"));
  // Only the last part of the saved path goes into the mail; the folders above it do not.
  const std::string body = fmt::format(
      "ภาพ \"$(rm -rf ~)\"; `id` & x\n\nSteps:\na\nb\n\nQD Vanteq 0.1.0 / linux {}\n"
      "Please attach the saved report file r-1.json",
      state::kArchName);
  // The leading 1 is the argument count: the link arrives whole, as a single argument.
  EXPECT_EQ(wait_for_arguments(), "1\nmailto:help@example.test?subject=QD%20Vanteq%20bug%20report&body=" +
                                      percent_encode(body));
  // The program was started from a child GLib reaped at once: nothing is left to reap.
  errno = 0;
  // -1 with ECHILD means there is no child at all; a child still running would give 0.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  // Without a saved file, and with description and steps that are not texts.
  for (const nlohmann::json& args : {nlohmann::json{{"report", kReport}}, nlohmann::json{{"report", kReport}, {"savedFile", nullptr}},
                                     nlohmann::json{{"report", kReport}, {"savedFile", "/"}}}) {
    // A missing name, null and "/" all come down to an empty file name, so the body ends with
    // "file " and its blank.
    EXPECT_EQ(h.invoke("bug_report_open_mail", args), ok("null"));
    EXPECT_EQ(wait_for_arguments(),
              "1\nmailto:help@example.test?subject=QD%20Vanteq%20bug%20report&body=" +
                  percent_encode(fmt::format("d\n\nSteps:\ns\n\nQD Vanteq 0.1.0 / linux {}\n"
                                             "Please attach the saved report file ",
                                             state::kArchName)));
  }
  // The number 7 and the missing steps are both taken as empty texts. The mail still opens, with
  // nothing between the fixed parts.
  EXPECT_EQ(h.invoke("bug_report_open_mail", {{"report", R"({"kind":"qd-vanteq-bug-report","schema":1,"description":7})"}}),
            ok("null"));
  EXPECT_TRUE(wait_for_arguments().ends_with(
      percent_encode(fmt::format("\n\nSteps:\n\n\nQD Vanteq 0.1.0 / linux {}\nPlease attach the saved report file ",
                                 state::kArchName))));
}

TEST_F(MailCommand, RefusesOtherTextsAndReportsAProgramThatCannotStart) {
  Harness h;
  EXPECT_EQ(h.invoke("bug_report_open_mail", {{"report", "{}"}}), error("bug_invalid"));
  // A number is refused, while null is accepted in the test above: the argument is optional but
  // must be a string when present.
  EXPECT_EQ(h.invoke("bug_report_open_mail", {{"report", kReport}, {"savedFile", 3}}),
            error("invalid args `savedFile` for command `bug_report_open_mail`: invalid type: integer `3`, expected a string"));
  ReportSettings missing;
  // No file was written under this path, so starting the program fails.
  missing.mail_program = program_ + "-missing";
  use_settings(missing);
  EXPECT_EQ(h.invoke("bug_report_open_mail", {{"report", kReport}}), error("bug_mail_failed"));
}

TEST(MailBody, CutsTo1200CharactersBeforeEncoding) {
  std::string description;
  // Each of these letters takes 3 bytes in UTF-8: 1300 letters are 3900 bytes, and the cut at 1200
  // characters leaves 3600. A cut counted in bytes would keep only 400 letters. The description
  // alone fills the limit, so steps and closing lines drop out.
  for (int i = 0; i < 1300; ++i) description += "ก";
  EXPECT_EQ(mail_body(description, "steps", "f.json"), description.substr(0, 1200 * 3));
  // Letters and -._~ stay as they are, while !*'() are encoded too. The Thai letter becomes three
  // groups, one for each byte.
  EXPECT_EQ(percent_encode("a b\nก-._~!*'()"), "a%20b%0A%E0%B8%81-._~%21%2A%27%28%29");
  // A slash at the end is ignored, ".." is not a file name and gives an empty text, and the byte
  // FF, which is not valid UTF-8, becomes U+FFFD.
  EXPECT_EQ(saved_file_name(std::string("/a/b/report.json/")), "report.json");
  EXPECT_EQ(saved_file_name(std::string("/a/..")), "");
  EXPECT_EQ(saved_file_name(std::string("/a/bad\xFF.json")), "bad\uFFFD.json");
  EXPECT_EQ(saved_file_name(std::nullopt), "");
}

}  // namespace
}  // namespace qd_vanteq_lib::bugreport
