// The history file: appends, the 200 limit, the start-up repair, a damaged
// file moved aside.
#include "history/store.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <thread>

#include "logging/log.hpp"
#include "support/harness.hpp"

namespace qd_vanteq_lib::history {
namespace {

using testing::read_file;
using testing::write_file;

// Exercises the history file on disk, where the newest job stands first and a lock file lies
// beside it. An append has to keep the jobs already there, drop the oldest beyond the limit and
// hold up against other threads and processes. A damaged file reads as an empty list and is set
// aside when the next job is added. The repair of repeated ids has to run before the job counter
// is seeded from the file, which the start-up test checks through a whole Harness. Records made by
// this helper differ only in id and times, so comparisons turn on those.
JobRecord job(std::uint64_t id, std::uint64_t started_at) {
  return JobRecord{id, started_at, started_at + 5, 1, 1, 0, 0, 0, false, 10, 100, 50, "/out", std::nullopt};
}

// Gives each test its own folder for both the history and the log, so the warning about a damaged
// file can be read back from there.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::make_temp_dir("history");
    logging::set_default_dir(dir_);
  }
  void TearDown() override {
    // Reset before the folder goes, so the log no longer points at a deleted place.
    logging::set_default_dir("");
    std::filesystem::remove_all(dir_);
  }
  std::string file() const { return history_file(dir_); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    // Directory order is unspecified. Sorting lets tests compare whole lists and pick a name by
    // its position.
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string dir_;
};

TEST_F(StoreTest, AppendsNewestFirstAndKeepsTwoHundred) {
  EXPECT_TRUE(load_jobs(dir_).empty());
  // One more than the limit: id 1 drops off the end, leaving 201 down to 2.
  for (std::uint64_t id = 1; id <= 201; ++id) append_job(dir_, job(id, 1000 + id));
  auto records = load_jobs(dir_);
  ASSERT_EQ(records.size(), kMaxJobs);
  EXPECT_EQ(records.front().id, 201u);
  EXPECT_EQ(records.back().id, 2u);
  EXPECT_EQ(names(), (std::vector<std::string>{"job-history.json", "job-history.json.lock"}));  // no temporary file left
  EXPECT_EQ(read_file(file()), write_jobs_pretty(records));
}

TEST_F(StoreTest, ConcurrentAppendsLoseNothing) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value because the loop goes on changing it. The ids run
    // from 1 to 80, well under the limit, so a smaller count can only mean that one append
    // overwrote another.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) append_job(dir_, job(static_cast<std::uint64_t>(t * 10 + i + 1), 5));
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(load_jobs(dir_).size(), 80u);
}

TEST_F(StoreTest, TwoProcessesAppendingAtOnceLoseNothing) {
  // Two instances on one data folder, each finishing 50 jobs of its own.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = ::fork();
    ASSERT_GE(children[p], 0);
    // A child has to leave inside this branch. If it ran on, it would fork again, carry on with
    // the test and delete the shared folder in TearDown.
    if (children[p] == 0) {
      ::close(go[1]);
      // No byte is ever sent. The read ends once every copy of the write end is closed, which is
      // why a child closes its own first; the parent's close after the loop then releases both.
      char c;
      (void)::read(go[0], &c, 1);  // both start when the pipe closes
      // The first child adds ids 1 to 50, the second 51 to 100.
      for (int i = 0; i < 50; ++i) append_job(dir_, job(static_cast<std::uint64_t>(p * 50 + i + 1), 5));
      ::_exit(0);
    }
  }
  ::close(go[0]);
  ::close(go[1]);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::uint64_t> ids;
  for (const JobRecord& r : load_jobs(dir_)) ids.insert(r.id);
  // 100 different ids in a list of 100 means nothing was lost and nothing was written twice.
  EXPECT_EQ(ids.size(), 100u);
  EXPECT_EQ(load_jobs(dir_).size(), 100u);
  EXPECT_EQ(names(), (std::vector<std::string>{"job-history.json", "job-history.json.lock"}));
}

TEST_F(StoreTest, ADamagedFileIsMovedAsideBeforeTheNextAppend) {
  const std::string damaged = write_jobs_pretty({job(2, 20), job(1, 10)}) + ",";  // one stray comma
  ASSERT_TRUE(write_file(file(), damaged));
  EXPECT_TRUE(load_jobs(dir_).empty());
  // Without the move, this append would put a one-record file over two jobs that could still be
  // recovered by hand.
  append_job(dir_, job(3, 30));
  EXPECT_EQ(load_jobs(dir_), std::vector<JobRecord>{job(3, 30)});
  auto all = names();
  ASSERT_EQ(all.size(), 4u);  // with the lock file and the log
  // In sorted order the damaged copy comes second, between the history file and its lock, and the
  // log comes last.
  ASSERT_TRUE(all[1].starts_with("job-history.json.damaged-")) << all[1];
  EXPECT_EQ(read_file(dir_ + "/" + all[1]), damaged);
  auto log = testing::log_lines(read_file(dir_ + "/vanteq.log"));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("WARN  job history " + file() + " is damaged (")) << log[0];
  EXPECT_TRUE(log[0].ends_with("); moved aside to " + dir_ + "/" + all[1])) << log[0];
}

TEST_F(StoreTest, DamagedNamesDoNotReplaceEachOther) {
  EXPECT_EQ(damaged_name(file(), 50), file() + ".damaged-50");
  ASSERT_TRUE(write_file(file() + ".damaged-50", "x"));
  ASSERT_TRUE(write_file(file() + ".damaged-50-2", "x"));
  // With the plain name and "-2" both taken, the next free number is used.
  EXPECT_EQ(damaged_name(file(), 50), file() + ".damaged-50-3");
}

TEST_F(StoreTest, RenumbersRepeatedIdsByStartTimeAndKeepsABackup) {
  const std::string text = write_jobs_pretty({job(5, 300), job(5, 200), job(3, 100)});
  ASSERT_TRUE(write_file(file(), text));
  EXPECT_TRUE(renumber_chronologically(file()));
  EXPECT_EQ(read_file(file() + ".bak"), text);
  // The oldest start time gets id 1. The order in the list stays as it was; only the ids change.
  EXPECT_EQ(load_jobs(dir_), (std::vector<JobRecord>{job(3, 300), job(2, 200), job(1, 100)}));
}

// The list is newest first, so of two jobs with the same start the lower one counts as older:
// start 300 gets 3, the upper 100 gets 2 and the lower 100 gets 1.
TEST_F(StoreTest, EqualStartTimesGiveTheRecordFurtherDownTheSmallerId) {
  ASSERT_TRUE(write_file(file(), write_jobs_pretty({job(1, 300), job(1, 100), job(1, 100)})));
  EXPECT_TRUE(renumber_chronologically(file()));
  auto records = load_jobs(dir_);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ((std::vector<std::uint64_t>{records[0].id, records[1].id, records[2].id}), (std::vector<std::uint64_t>{3, 2, 1}));
}

TEST_F(StoreTest, RepairLeavesUniqueDamagedAndMissingFilesAlone) {
  EXPECT_FALSE(renumber_chronologically(file()));
  const std::string unique = write_jobs_pretty({job(2, 300), job(1, 100)});
  ASSERT_TRUE(write_file(file(), unique));
  EXPECT_FALSE(renumber_chronologically(file()));
  // The ids repeat, but the records lack their required keys, so the text cannot be decoded and
  // must stay as it is.
  ASSERT_TRUE(write_file(file(), "[{\"id\":1},{\"id\":1}]"));
  EXPECT_FALSE(renumber_chronologically(file()));
  EXPECT_EQ(read_file(file()), "[{\"id\":1},{\"id\":1}]");
  EXPECT_FALSE(std::filesystem::exists(file() + ".bak"));
}

TEST(StoreStartUp, RepairRunsBeforeTheCounterIsSeeded) {
  testing::HarnessOptions options;
  options.before_setup = [](const state::Folders& folders) {
    ASSERT_TRUE(write_file(folders.data_dir + "/job-history.json", write_jobs_pretty({job(5, 300), job(5, 200), job(3, 100)})));
  };
  testing::Harness h(std::move(options));
  // After the repair the highest id is 3, so the next is 4. Seeding from the unrepaired file,
  // whose highest id is 5, would give a different number.
  EXPECT_EQ(h.state().peek_next_job_id(), 4u);
  EXPECT_TRUE(std::filesystem::exists(h.folders().data_dir + "/job-history.json.bak"));
  auto listed = h.invoke("list_history", {});
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, write_jobs_compact({job(3, 300), job(2, 200), job(1, 100)}));
}

TEST(ListHistory, IsAnEmptyListWithoutAReadableHistory) {
  testing::Harness h;
  EXPECT_EQ(h.invoke("list_history", {}), shell::Reply("[]"));
  // A record without its required keys makes the file unreadable; the page still gets an empty
  // list, not an error.
  ASSERT_TRUE(write_file(h.folders().data_dir + "/job-history.json", "[{\"id\":1}]"));
  EXPECT_EQ(h.invoke("list_history", {}), shell::Reply("[]"));
}

}  // namespace
}  // namespace qd_vanteq_lib::history
