// Scrubbing of tokens, free text and the log tail.
#include "bugreport/scrub.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "bugreport/log_tail.hpp"
#include "support/harness.hpp"

namespace qd_vanteq_lib::bugreport {
namespace {

struct Case {
  std::string in;
  std::string out;
};

// 40 bytes of Base64 with "+" and "/" inside and one "=" at the end.
const std::string kBase64Secret = "abcdefghijABCDEFGHIJ0123456789abcde+/xy=";

TEST(RedactToken, FollowsTheRulesInOrder) {
  const std::vector<Case> cases = {
      {"", ""},
      {"word", "word"},
      {"...", "..."},
      {"done!", "done!"},
      {"Note:", "Note:"},        // the colon is the tail, the core has none
      {"c:", "c:"},
      // key=value: the key stays, the value is scrubbed (recursively)
      {"size=", "size="},
      {"=x", "=x"},
      {"path=/home/ann/a.txt", "path=<path>"},
      {"token=abc=/x/y", "token=abc=<path>"},
      {"a/b=/x/y", "a/b=/x/y"},  // a key with "/" is no key: the token is judged whole
      {"key=" + kBase64Secret.substr(0, 39) + "Q", "key=<secret>"},
      // web addresses, the trailing "!.:?" run kept after the placeholder
      {"http://", "<url>"},
      {"https://x", "<url>"},
      {"https:/", "https:/"},
      {"HTTPS://Example.COM/report?id=1.", "<url>."},
      {"ftp://host/file", "ftp://host/file"},
      // paths
      {"C:\\Users\\ann\\a.txt", "<path>"},
      {"d:/data", "<path>"},
      {"folder\\file", "<path>"},
      {"/home/ann/photo.jpg?", "<path>?"},
      {"/home/", "<path>"},
      {"/tmp", "/tmp"},
      {"/", "/"},
      {"~/Pictures:", "<path>:"},
      {"~ann", "<path>"},
      // e-mail addresses
      {"ann@example.com.", "<email>."},
      {"a@b@example.org", "<email>"},
      {"@handle", "@handle"},
      {"x@localhost", "x@localhost"},
      // identifiers and secrets
      {"0123456789abcdef0123456789ABCDEF", "<id>"},
      {"0123456789abcdef0123456789ABCDE", "0123456789abcdef0123456789ABCDE"},
      {kBase64Secret, "<secret>"},
      {"abcdefghijABCDEFGHIJ0123456789abcde+#xy=", "abcdefghijABCDEFGHIJ0123456789abcde+#xy="},
      {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.sig", "<secret>"},
      {"abcdefghijABCDEFGHIJ0123456789abcdefghi", "abcdefghijABCDEFGHIJ0123456789abcdefghi"},  // 39 bytes
      // picture and model file names
      {"IMG_0001.JPG", "<file>"},
      {".jpg", "<file>"},
      {"x.jpeg.", "<file>."},
      {"model.onnx", "<file>"},
      {".webp", "<file>"},
      {"notes.txt", "notes.txt"},
      // other scripts are words like any other
      {"ภาพสินค้า", "ภาพสินค้า"},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_token(c.in), c.out) << c.in;
}

TEST(HasNonTokenChar, AcceptsOnlyAsciiAlphanumericsAndBase64Punctuation) {
  EXPECT_FALSE(has_non_token_char(""));
  EXPECT_FALSE(has_non_token_char("azAZ09+-./=_"));
  for (const char* text : {"a#b", "a b", "a:b", "ก", "a\x01"}) EXPECT_TRUE(has_non_token_char(text)) << text;
}

TEST(ScrubText, ReplacesTokensAndTheUserNameKeepingSeparators) {
  const std::vector<Case> cases = {
      {"ANN sees no export", "<user> sees no export"},
      {"Ann's photos are gone", "<user>'s photos are gone"},
      {"joanne", "jo<user>e"},
      // the home folder in its spellings: as a path it is gone before the name is looked for
      {"(see /home/ann/a.png)", "(see <path>)"},
      {"/home/ann", "<path>"},
      {"~/shop/ann.jpg", "<path>"},
      {"~ann/x", "<path>"},
      {"C:\\Users\\Ann", "<path>"},
      {"/Users/ann/Desktop:", "<path>:"},
      {"file:///home/ann/x", "file:///home/<user>/x"},
      {"home/ann/x", "home/<user>/x"},
      {"$HOME=/home/ann", "$HOME=<path>"},
      {"mail ann@example.com, please", "mail <email>, please"},
      {"open https://x.test/ann.", "open <url>."},
      {"Authorization: Bearer " + kBase64Secret.substr(0, 39) + "Q", "Authorization: Bearer <secret>"},
      {"api_key=" + kBase64Secret + ";next", "api_key=<secret>;next"},
      {"{\"path\":\"/a/b\"}", "{\"path\":\"<path>\"}"},
      {"[\"/a/b\"]|<~x>", "[\"<path>\"]|<<path>>"},
      {"tabs\tand\nlines\r\nstay", "tabs\tand\nlines\r\nstay"},
      {"/a/b\u3000x\u00A0/c/d", "<path>\u3000x\u00A0<path>"},  // Unicode white space separates
      // Thai text is untouched; the name is still found beside it
      {"ภาพของ ann หายไป", "ภาพของ <user> หายไป"},
      {"ข้อความภาษาไทยยาวมากกว่าสี่สิบไบต์แน่นอน", "ข้อความภาษาไทยยาวมากกว่าสี่สิบไบต์แน่นอน"},
      // lower-casing that changes the byte length: no name replacement at all
      {"\u0130stanbul ann", "\u0130stanbul ann"},
  };
  for (const Case& c : cases) EXPECT_EQ(scrub_text(c.in, "ann"), c.out) << c.in;
}

TEST(ScrubText, UserNameRules) {
  EXPECT_EQ(scrub_text("al and AL", "al"), "al and AL");  // two bytes: nothing replaced
  EXPECT_EQ(scrub_text("Bob was here", "  bob\t"), "<user> was here");
  EXPECT_EQ(scrub_text("Bob was here", ""), "Bob was here");
  EXPECT_EQ(scrub_text("ÅSA and åsa", "Åsa"), "<user> and <user>");
  EXPECT_EQ(scrub_text("annann", "ann"), "<user><user>");
}

TEST(ScrubText, InvalidUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(scrub_text("a\xFF b", ""), "a\uFFFD b");
}

TEST(ScrubLogLines, ScrubsAndCutsEachLineTo400Characters) {
  std::string thai_line;
  for (int i = 0; i < 500; ++i) thai_line += "ก";
  const auto out = scrub_log_lines({"1700000000 INFO  opened /home/ann/a.jpg", thai_line, ""}, "ann");
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], "1700000000 INFO  opened <path>");
  EXPECT_EQ(out[1], thai_line.substr(0, 400 * 3));
  EXPECT_EQ(out[2], "");
}

TEST(SplitLogLines, SplitsAtLineFeedsAndDropsTheirCarriageReturns) {
  EXPECT_EQ(split_log_lines(""), std::vector<std::string>{});
  EXPECT_EQ(split_log_lines("a\r\nb\n\nc"), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(split_log_lines("a\n"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(split_log_lines("a\rb\r"), (std::vector<std::string>{"a\rb\r"}));
}

class LogTail : public ::testing::Test {
 protected:
  void write_log(const std::string& text) { ASSERT_TRUE(testing::write_file(dir_ + "/vanteq.log", text)); }
  std::string dir_ = testing::make_temp_dir("bugreport-log");
};

TEST_F(LogTail, KeepsTheLast200LinesScrubbed) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += fmt::format("{} INFO  line {} by ann in /home/ann/x\n", i, i);
  write_log(text);
  const auto tail = log_tail(dir_, "ann");
  ASSERT_EQ(tail.size(), 200u);
  EXPECT_EQ(tail.front(), "800 INFO  line 800 by <user> in <path>");
  EXPECT_EQ(tail.back(), "999 INFO  line 999 by <user> in <path>");
}

TEST_F(LogTail, DropsTheOldestLinesBeyondTheByteBudget) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += fmt::format("{:03} {}\n", i, std::string(396, '#'));  // 400 bytes each
  write_log(text);
  const auto tail = log_tail(dir_, "");
  // 401 bytes per line with its line end: 61 lines fit in 24,576 bytes.
  ASSERT_EQ(tail.size(), 61u);
  EXPECT_EQ(tail.front().substr(0, 3), "139");
  EXPECT_EQ(tail.back().substr(0, 3), "199");
}

TEST_F(LogTail, ReadsOnlyTheCurrentFileAndToleratesBadBytes) {
  EXPECT_TRUE(log_tail(dir_, "ann").empty());  // no log yet
  ASSERT_TRUE(testing::write_file(dir_ + "/vanteq.log.1", "old line\n"));
  write_log("1 INFO  bad \xC3 byte\r\n2 WARN  last");
  EXPECT_EQ(log_tail(dir_, "ann"), (std::vector<std::string>{"1 INFO  bad \uFFFD byte", "2 WARN  last"}));
}

}  // namespace
}  // namespace qd_vanteq_lib::bugreport
