// AppState: the figures from the machine, the job counter from the history,
// the folders.
#include "state/app_state.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/harness.hpp"

namespace qd_vanteq_lib::state {
namespace {

TEST(AppStateFigures, BudgetIsAQuarterOfTheMemoryWithinOneToSixGiB) {
  struct Row {
    std::uint64_t installed;
    std::uint64_t budget;
  };
  // A quarter of 2 GiB is 512 MiB, raised to the minimum of 1 GiB, as is a size of 0; a quarter of
  // 64 GiB is 16, cut to 6. The last row shows that the division drops the remainder: the 3 extra
  // bytes add nothing to 2.5 GiB.
  for (Row row : {Row{16 * kGiB, 4 * kGiB}, Row{8 * kGiB, 2 * kGiB}, Row{4 * kGiB, 1 * kGiB}, Row{2 * kGiB, 1 * kGiB},
                  Row{0, 1 * kGiB}, Row{64 * kGiB, 6 * kGiB}, Row{10 * kGiB + 3, (10 * kGiB + 3) / 4}}) {
    EXPECT_EQ(budget_capacity_for(row.installed), row.budget) << row.installed;
  }
}

TEST(AppStateFigures, DefaultWorkersAreTheProcessorsWithinOneToFour) {
  // The first pair names its type because the bare braces after it cannot determine one. A count
  // of 0 still gives one worker, and 64 gives four.
  for (auto [cpus, workers] : {std::pair<std::size_t, std::size_t>{8, 4}, {4, 4}, {2, 2}, {1, 1}, {0, 1}, {64, 4}}) {
    EXPECT_EQ(default_workers_for(cpus), workers) << cpus;
  }
}

TEST(AppStateHistory, HighestJobIdLooksOnlyAtNonNegativeIntegerIds) {
  using nlohmann::json;
  // The highest id wins, not the last one in the list.
  EXPECT_EQ(highest_job_id(json::parse(R"([{"id":3},{"id":7},{"id":5}])")), 7u);
  // Negative, text, fractional, null and absent ids are passed over, as are elements that are not
  // objects. With none left the result is empty, not 0, which would itself be a valid id.
  EXPECT_EQ(highest_job_id(json::parse(R"([{"id":-4},{"id":"9"},{"id":1.5},{"id":null},{"x":1},5,"a"])")),
            std::nullopt);
  EXPECT_EQ(highest_job_id(json::parse(R"([{"id":-4},{"id":2}])")), 2u);
  EXPECT_EQ(highest_job_id(json::parse("[]")), std::nullopt);
  // The history must be an array; a single object is not searched.
  EXPECT_EQ(highest_job_id(json::parse(R"({"id":3})")), std::nullopt);
}

TEST(AppStateHistory, NextJobIdFromTheFile) {
  std::string dir = testing::make_temp_dir("state");
  std::string path = dir + "/job-history.json";
  EXPECT_EQ(next_job_id_from(path), 1u);  // missing
  struct Row {
    const char* text;
    std::uint64_t next;
  };
  // The next id is the highest plus one, so 7 gives 8. Text after the array makes the whole file
  // unusable, although its id 3 could be read. The last id is the largest 64-bit value: adding one
  // would wrap to 0, and the count starts at 1 instead.
  for (Row row : {Row{R"([{"id":3},{"id":7},{"id":5}])", 8}, Row{"not json", 1}, Row{R"([{"id":3}] x)", 1},
                  Row{R"([{"id":"9"}])", 1}, Row{R"({"id":4})", 1}, Row{R"([{"id":18446744073709551615}])", 1}}) {
    ASSERT_TRUE(testing::write_file(path, row.text));
    EXPECT_EQ(next_job_id_from(path), row.next) << row.text;
  }
  std::filesystem::remove_all(dir);
}

TEST(AppStateInit, CreatesTheFoldersAndTakesTheFigures) {
  std::string root = testing::make_temp_dir("state");
  Folders folders{root + "/a/data", root + "/b/cache", root + "/c/state/logs"};
  // This puts the data folder in place before init, which must accept a folder that already
  // exists. The id 7 is there only to be replaced.
  ASSERT_TRUE(testing::write_file(folders.data_dir + "/job-history.json", R"([{"id":7}])"));
  // The repair runs once the folders exist and before the counter is seeded.
  std::vector<std::string> repaired;
  auto st = AppState::init(folders, SystemFacts{16 * kGiB, 8}, [&](const std::string& history_path) {
    EXPECT_TRUE(std::filesystem::is_directory(folders.log_dir));
    repaired.push_back(history_path);
    // Replaces the history while init is under way. The ids taken below start at 42 only if the
    // counter is read after this; read earlier, it would start at 8.
    EXPECT_TRUE(testing::write_file(history_path, R"([{"id":41}])"));
  });
  ASSERT_TRUE(st) << st.error();
  // One entry means that the repair was called exactly once, with the history file's path.
  EXPECT_EQ(repaired, std::vector<std::string>{folders.data_dir + "/job-history.json"});
  EXPECT_TRUE(std::filesystem::is_directory(folders.log_dir));
  EXPECT_TRUE(std::filesystem::is_directory(folders.cache_dir + "/thumbs"));
  EXPECT_EQ((*st)->thumbs().dir(), folders.cache_dir + "/thumbs");
  // A quarter of the 16 GiB given, within the limits; the 8 processors are cut to 4 workers in the
  // same way.
  EXPECT_EQ((*st)->budget().capacity(), 4 * kGiB);
  EXPECT_EQ((*st)->default_workers(), 4u);
  EXPECT_EQ((*st)->installed_memory_bytes(), 16 * kGiB);
  EXPECT_EQ((*st)->take_job_id(), 42u);
  EXPECT_EQ((*st)->take_job_id(), 43u);
  std::filesystem::remove_all(root);
}

TEST(AppStateInit, FailsWhenTheDataFolderCannotBeCreated) {
  std::string root = testing::make_temp_dir("state");
  // With a file as its parent, the data folder cannot be created.
  ASSERT_TRUE(testing::write_file(root + "/file", "x"));
  bool repaired = false;
  auto st = AppState::init(Folders{root + "/file/data", root + "/cache", root + "/logs"}, SystemFacts{8 * kGiB, 4},
                           [&](const std::string&) { repaired = true; });
  ASSERT_FALSE(st);
  // The failure ends init before the repair, and before the log folder is made.
  EXPECT_FALSE(repaired);
  EXPECT_TRUE(st.error().starts_with("Cannot create folder " + root + "/file/data: ")) << st.error();
  EXPECT_FALSE(std::filesystem::exists(root + "/logs"));
  std::filesystem::remove_all(root);
}

TEST(AppStateJobs, RegisterCancelUnregister) {
  std::string root = testing::make_temp_dir("state");
  auto st = AppState::init(Folders{root + "/d", root + "/c", root + "/l"}, SystemFacts{8 * kGiB, 4},
                           [](const std::string&) {});
  ASSERT_TRUE(st);
  // The flag is shared with the state: cancel_job sets it, and a job holding it can see that.
  // Cancelling an id that is not registered returns false.
  auto flag = (*st)->register_job(5);
  EXPECT_FALSE((*st)->cancel_job(6));
  EXPECT_TRUE((*st)->cancel_job(5));
  EXPECT_TRUE((*st)->cancel_job(5));  // still finishing: true again
  EXPECT_TRUE(flag->load());
  (*st)->unregister_job(5);
  // Once unregistered, the id is unknown again.
  EXPECT_FALSE((*st)->cancel_job(5));
  std::filesystem::remove_all(root);
}

TEST(UserFolders, FollowTheXdgRulesWithAbsoluteValuesOnly) {
  // Copies each value, since later setenv calls may invalidate the pointer from getenv; an unset
  // variable is kept as an empty optional.
  auto keep = [](const char* name) { const char* v = getenv(name); return v ? std::optional<std::string>(v) : std::nullopt; };
  auto home = keep("HOME"), data = keep("XDG_DATA_HOME"), cache = keep("XDG_CACHE_HOME"), st = keep("XDG_STATE_HOME");
  setenv("HOME", "/home/tester", 1);
  setenv("XDG_DATA_HOME", "/x/data", 1);
  // A relative value counts as unset, so the cache falls back to .cache below HOME.
  setenv("XDG_CACHE_HOME", "relative/cache", 1);
  unsetenv("XDG_STATE_HOME");
  Folders f = user_folders().value();
  EXPECT_EQ(f.data_dir, "/x/data/com.qdtoolhaus.vanteq");
  EXPECT_EQ(f.cache_dir, "/home/tester/.cache/com.qdtoolhaus.vanteq");
  // Logs go in a subfolder of the state folder, whether that comes from HOME or from
  // XDG_STATE_HOME.
  EXPECT_EQ(f.log_dir, "/home/tester/.local/state/com.qdtoolhaus.vanteq/logs");
  setenv("XDG_STATE_HOME", "/x/state", 1);
  EXPECT_EQ(user_folders().value().log_dir, "/x/state/com.qdtoolhaus.vanteq/logs");
  // Without an absolute HOME the password database names the home folder;
  // a user without an entry there has none, and nothing stands in for it.
  const uid_t stranger = testing::unknown_user_id();
  const std::string no_home = fmt::format(
      "no home folder: HOME is not an absolute path and user {} has no home folder in the password database", stranger);
  for (const char* value : {"relative/home", ""}) {
    setenv("HOME", value, 1);
    // A home folder is needed here because XDG_CACHE_HOME is still relative, though the other two
    // are absolute by now. One missing folder fails the whole call.
    const auto folders = user_folders(kIdentifier, stranger);
    ASSERT_FALSE(folders.has_value()) << value;
    EXPECT_EQ(folders.error(), no_home);
  }
  unsetenv("HOME");
  EXPECT_EQ(user_folders(kIdentifier, stranger).error(), no_home);
  // Folders given absolutely need no home folder.
  setenv("XDG_CACHE_HOME", "/x/cache", 1);
  // The same call succeeds with HOME still unset, as all three XDG values are now absolute.
  EXPECT_EQ(user_folders(kIdentifier, stranger).value().cache_dir, "/x/cache/com.qdtoolhaus.vanteq");
  auto restore = [](const char* name, const std::optional<std::string>& v) {
    // A variable that was not set at the start is removed again, not left empty.
    if (v) setenv(name, v->c_str(), 1); else unsetenv(name);
  };
  restore("HOME", home);
  restore("XDG_DATA_HOME", data);
  restore("XDG_CACHE_HOME", cache);
  restore("XDG_STATE_HOME", st);
}

}  // namespace
}  // namespace qd_vanteq_lib::state
