// The main-loop commands through the dispatcher, whole replies compared.
#include "commands/sync.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fmt/format.h>

#include "base/platform.hpp"
#include "commands/reveal.hpp"
#include "state/build_info.hpp"
#include "support/harness.hpp"

namespace qd_vanteq_lib::commands {
namespace {

using testing::Harness;
using testing::write_file;

// Sends commands by name through a Harness, with JSON arguments, and compares the replies: a
// success carries JSON text, a failure carries plain error text. Wording, key order and spacing in
// a reply are therefore part of what these tests hold fixed. Where a command acts outside its
// reply, the test also reads the log, looks at the cache folder or inspects the recorded reveal
// requests. The reveal tests put a recording backend in place of the desktop's and take it out
// again afterwards.
TEST(LogEvent, ChoosesTheLevelByExactTextAndPrefixesUi) {
  Harness h;
  for (const char* level : {"warn", "error", "Warn", "info", ""}) {
    nlohmann::json args = {{"level", level}, {"message", fmt::format("from {}", level)}};
    EXPECT_EQ(h.invoke("log_event", args), shell::Reply("null"));
  }
  // The first line comes from start-up, the other five from the loop. "Warn" and the empty level
  // fall back to INFO, so neither letter case nor an unknown level makes the command fail.
  EXPECT_EQ(testing::log_lines(h.log_text()),
            (std::vector<std::string>{"INFO  QD Vanteq started", "WARN  [ui] from warn", "ERROR [ui] from error",
                                      "INFO  [ui] from Warn", "INFO  [ui] from info", "INFO  [ui] from "}));
}

TEST(LogEvent, CutsLongPageMessagesWithoutSplittingACharacter) {
  Harness h;
  // The one-byte start puts the letters at offsets 1, 4, 7 and so on, so a cut between characters
  // has a length of 1 + 3n. The whole message is 12001 bytes.
  std::string message = "x";
  for (int i = 0; i < 4000; ++i) message += "\xE0\xB8\x81";  // Thai letter, 3 bytes each
  EXPECT_EQ(h.invoke("log_event", {{"level", "info"}, {"message", message}}), shell::Reply("null"));
  std::string log = h.log_text();
  auto start = log.find("[ui] ");
  ASSERT_NE(start, std::string::npos);
  // Skips the five bytes of "[ui] " and leaves off the single byte after the message, its line
  // end. This works only while the message is the last thing in the log.
  std::string logged = log.substr(start + 5, log.size() - start - 6);
  EXPECT_LE(logged.size(), kMaxPageMessageBytes);
  // The longest prefix of whole characters within the limit. With a limit of 12 it would be 1 + 3
  // * (11 / 3) = 10 bytes, since an eleventh byte would start a letter that no longer fits.
  EXPECT_EQ(logged.size(), 1 + 3 * ((kMaxPageMessageBytes - 1) / 3));
  EXPECT_EQ(logged, message.substr(0, logged.size()));
}

TEST(SystemInfo, ReportsTheFiguresFoldersAndCacheSize) {
  Harness h;  // 8 GiB, 4 processors
  const std::string thumbs = h.folders().cache_dir + "/thumbs";
  EXPECT_TRUE(h.invoke("get_system_info", {})->ends_with(",\"cacheSizeBytes\":0}"));
  ASSERT_TRUE(write_file(thumbs + "/a.jpg", std::string(1000, 'a')));
  ASSERT_TRUE(write_file(thumbs + "/b.png", std::string(2500, 'b')));
  // Files in subfolders are not counted: the expected size is 1000 + 2500 = 3500, without these
  // 7000 bytes.
  ASSERT_TRUE(write_file(thumbs + "/sub/c.jpg", std::string(7000, 'c')));
  // Doubled braces are literal ones for fmt. The cacheDir value is the thumbs folder, not the
  // cache folder above it, and the budget here is a quarter of the 8 GiB.
  std::string expected = fmt::format(
      R"({{"appVersion":"0.1.0","os":"linux","arch":"{}","cores":{},"totalRamBytes":8589934592,)"
      R"("memoryBudgetBytes":2147483648,"defaultWorkers":4,"dataDir":"{}","logDir":"{}","cacheDir":"{}",)"
      R"("cacheSizeBytes":3500}})",
      state::kArchName, vanteq_core::platform::logical_cpus(), h.folders().data_dir, h.folders().log_dir, thumbs);
  EXPECT_EQ(h.invoke("get_system_info", {}), shell::Reply(expected));
}

TEST(ClearThumbCache, DeletesTheFilesAndRepliesNullAlsoWhenMissing) {
  Harness h;
  const std::string thumbs = h.folders().cache_dir + "/thumbs";
  ASSERT_TRUE(write_file(thumbs + "/a.jpg", "a"));
  // Clearing removes only files directly in the folder, the same ones that count towards
  // cacheSizeBytes.
  ASSERT_TRUE(write_file(thumbs + "/sub/keep.jpg", "k"));
  EXPECT_EQ(h.invoke("clear_thumb_cache", {}), shell::Reply("null"));
  EXPECT_FALSE(std::filesystem::exists(thumbs + "/a.jpg"));
  EXPECT_TRUE(std::filesystem::exists(thumbs + "/sub/keep.jpg"));
  std::filesystem::remove_all(thumbs);
  EXPECT_EQ(h.invoke("clear_thumb_cache", {}), shell::Reply("null"));
}

TEST(FixedReplies, FontsAndOutputFolder) {
  Harness h;
  EXPECT_EQ(h.invoke("watermark_fonts", {}),
            shell::Reply(R"([{"id":"sarabun","name":"Sarabun","thai":true},)"
                         R"({"id":"noto-sans-thai","name":"Noto Sans Thai","thai":true},)"
                         R"({"id":"noto-sans","name":"Noto Sans","thai":false}])"));
  EXPECT_EQ(h.invoke("test_output_dir", {{"ignored", 1}}), shell::Reply("null"));
}

// Records what reveal_in_finder would hand to the desktop, so no window opens. GoogleTest builds a
// new fixture for each test, so the list starts empty and refusal starts switched off.
class RevealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_reveal_backend([this](const RevealRequest& request) -> std::expected<void, std::string> {
      // Recorded before the refusal check, so a refused request is in the list too.
      requests_.push_back(request);
      if (refuse_) return std::unexpected(std::string("No such file or directory"));
      return {};
    });
  }
  // The backend captured this fixture's address; leaving it installed would let a later call write
  // into a destroyed object.
  void TearDown() override { set_reveal_backend({}); }
  std::vector<RevealRequest> requests_;
  bool refuse_ = false;
};

TEST_F(RevealTest, ShowsAFileInItsFolderAndOpensAFolder) {
  Harness h;
  const std::string dir = h.root() + "/my photos";
  ASSERT_TRUE(write_file(dir + "/a b.jpg", "x"));
  EXPECT_EQ(h.invoke("reveal_in_finder", {{"path", dir + "/a b.jpg"}}), shell::Reply("null"));
  EXPECT_EQ(h.invoke("reveal_in_finder", {{"path", dir}}), shell::Reply("null"));
  ASSERT_EQ(requests_.size(), 2u);
  std::string dir_uri = "file://";
  // Escapes spaces only, so the expected address is right as long as the harness root has no other
  // character that needs escaping.
  for (char c : dir) dir_uri += c == ' ' ? std::string("%20") : std::string(1, c);
  EXPECT_EQ(requests_[0].uri, dir_uri + "/a%20b.jpg");
  EXPECT_FALSE(requests_[0].is_folder);
  // For a file the folder address is its parent's; a folder is itself the address to open.
  EXPECT_EQ(requests_[0].folder_uri, dir_uri);
  EXPECT_EQ(requests_[1].uri, dir_uri);
  EXPECT_TRUE(requests_[1].is_folder);
}

TEST_F(RevealTest, AMissingPathIsNotFoundAndAFailedStartIsItsText) {
  Harness h;
  const std::string missing = h.root() + "/nothing/here.jpg";
  EXPECT_EQ(h.invoke("reveal_in_finder", {{"path", missing}}), shell::Reply(std::unexpected("not found: " + missing)));
  EXPECT_EQ(h.invoke("reveal_in_finder", {{"path", ""}}), shell::Reply(std::unexpected(std::string("not found: "))));
  // Neither lookup reached the backend: the path is checked first, and an empty path counts as not
  // found.
  EXPECT_TRUE(requests_.empty());
  // The root exists, so this call gets as far as the backend, whose text comes back without a
  // prefix.
  refuse_ = true;
  EXPECT_EQ(h.invoke("reveal_in_finder", {{"path", h.root()}}),
            shell::Reply(std::unexpected(std::string("No such file or directory"))));
}

}  // namespace
}  // namespace qd_vanteq_lib::commands

namespace qd_vanteq_lib::commands {
namespace {

nlohmann::json size_options(int width, int height) {
  return nlohmann::json::parse(fmt::format(
      R"({{"width":{},"height":{},"keepAspect":true,"mode":"fit","allowUpscale":false,"padColor":[255,255,255],)"
      R"("padTransparent":false,"format":"source","quality":85,"pngLevel":"balanced","nameSuffix":false}})",
      width, height));
}

TEST(OutputSize, RepliesTheCanvasOrThePlannersMessage) {
  Harness h;
  struct Row {
    nlohmann::json args;
    shell::Reply reply;
  };
  const std::string frame = "invalid args `srcWidth` for command `output_size`: ";
  // Fitting 4000x3000 into 1200x1200 takes the smaller of the scales 0.3 and 0.4, giving 1200x900.
  // The largest u32 is 4294967295, so 4294967296 is the first value refused for size. The rows
  // also fix the order of checks: a bad or missing srcWidth is reported even when options is
  // absent or is the number 1.
  const Row rows[] = {
      {{{"srcWidth", 4000}, {"srcHeight", 3000}, {"options", size_options(1200, 1200)}}, shell::Reply("[1200,900]")},
      {{{"srcWidth", 4000}, {"srcHeight", 3000}, {"options", size_options(0, 0)}},
       std::unexpected(std::string("Enter a width, a height, or both"))},
      {{{"srcWidth", 0}, {"srcHeight", 3000}, {"options", size_options(1200, 1200)}},
       std::unexpected(std::string("Source has zero size"))},
      {{{"srcWidth", 1.5}, {"srcHeight", 3000}, {"options", size_options(1200, 1200)}},
       std::unexpected(frame + "invalid type: floating point `1.5`, expected u32")},
      {{{"srcWidth", -1}, {"srcHeight", 3000}}, std::unexpected(frame + "invalid value: integer `-1`, expected u32")},
      {{{"srcWidth", 4294967296}}, std::unexpected(frame + "invalid value: integer `4294967296`, expected u32")},
      {{{"srcHeight", 3000}, {"options", 1}},
       std::unexpected(frame + "command output_size missing required key srcWidth")},
      {{{"srcWidth", 10}, {"srcHeight", 3000}},
       std::unexpected(std::string(
           "invalid args `options` for command `output_size`: command output_size missing required key options"))},
  };
  for (const Row& row : rows) EXPECT_EQ(h.invoke("output_size", row.args), row.reply) << row.args.dump();
  // Only the start of the text is compared, so the test does not settle which of the absent fields
  // is named first.
  auto bad_options = h.invoke("output_size", {{"srcWidth", 10}, {"srcHeight", 10}, {"options", {{"width", 5}}}});
  ASSERT_FALSE(bad_options);
  EXPECT_TRUE(bad_options.error().starts_with("invalid args `options` for command `output_size`: missing field `"))
      << bad_options.error();
}

}  // namespace
}  // namespace qd_vanteq_lib::commands
