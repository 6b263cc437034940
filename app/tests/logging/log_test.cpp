// Log lines: format, rotation, missing folder, concurrent writers.
#include "logging/log.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "support/harness.hpp"

namespace qd_vanteq_lib::logging {
namespace {

using testing::make_temp_dir;
using testing::read_file;

// Gives each test a fresh folder and deletes it afterwards, so lines or rotated files from one
// test can't reach another. log takes the folder and picks the file name itself; file() has to
// match that name.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("log"); }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string file() const { return dir_ + "/vanteq.log"; }
  std::string dir_;
};

// format_line takes the time as an argument, so whole lines can be compared. The level is padded
// to five characters and followed by a space: INFO gets two spaces, ERROR gets one.
TEST(LogFormat, PadsTheLevelAndJoinsLinesWithBars) {
  EXPECT_EQ(format_line(17, Level::Info, "QD Vanteq started"), "17 INFO  QD Vanteq started\n");
  EXPECT_EQ(format_line(0, Level::Warn, "a\nb"), "0 WARN  a | b\n");
  EXPECT_EQ(format_line(5, Level::Error, "x\r\ny"), "5 ERROR x\r | y\n");  // only the line feed is replaced
  // An empty message still leaves the space after the level.
  EXPECT_EQ(format_line(9, Level::Panic, ""), "9 PANIC \n");
}

TEST_F(LogTest, AppendsOneLinePerCallWithTheCurrentTime) {
  log(dir_, Level::Info, "first");
  log(dir_, Level::Warn, "second\nline");
  std::string text = read_file(file());
  ASSERT_TRUE(text.ends_with("\n"));
  // The time of a real call can't be predicted, so the lines are compared without it.
  EXPECT_EQ(testing::log_lines(text), (std::vector<std::string>{"INFO  first", "WARN  second | line"}));
}

TEST_F(LogTest, RotatesAFileAboveTwoMebibytesBeforeTheNextLine) {
  // 3 << 20 is 3,145,728 bytes, one mebibyte above the limit.
  std::string big(3 << 20, 'x');
  ASSERT_TRUE(testing::write_file(file(), big));
  ASSERT_TRUE(testing::write_file(file() + ".1", "older generation"));
  log(dir_, Level::Info, "fresh");
  // The old ".1" file held 16 bytes, so the size alone proves that the big file replaced it.
  EXPECT_EQ(read_file(file() + ".1").size(), big.size());
  EXPECT_EQ(testing::log_lines(read_file(file())), std::vector<std::string>{"INFO  fresh"});
}

// The size is compared before the line is written, and the limit itself still passes. The file
// therefore ends up above the limit and stays in place until a later call.
TEST_F(LogTest, KeepsAFileOfExactlyTheLimit) {
  ASSERT_TRUE(testing::write_file(file(), std::string(kRotateAboveBytes, 'x')));
  log(dir_, Level::Info, "one more");
  EXPECT_FALSE(std::filesystem::exists(file() + ".1"));
  EXPECT_GT(std::filesystem::file_size(file()), kRotateAboveBytes);
}

// log must not create the folder it is given. For the empty path there is nothing to inspect
// afterwards; the call just has to return.
TEST_F(LogTest, AMissingFolderIsANoOp) {
  std::string missing = dir_ + "/not-there";
  log(missing, Level::Error, "dropped");
  EXPECT_FALSE(std::filesystem::exists(missing));
  log("", Level::Error, "dropped too");
}

TEST_F(LogTest, ConcurrentWritersLeaveEveryLineWhole) {
  constexpr int kThreads = 8;
  // 8 × 1000 lines of less than 100 bytes stay under 800,000 bytes, so no rotation moves lines out
  // of the file that is read at the end.
  constexpr int kLines = 1000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // t is captured by value because the loop changes it while earlier threads are running. The
      // references stay valid because the threads are joined before the test ends.
      for (int i = 0; i < kLines; ++i) log(dir_, Level::Info, fmt::format("writer {} line {} {}", t, i, std::string(40, 'p')));
    });
  }
  for (auto& th : threads) th.join();
  // The threads interleave freely, so order is ignored. A torn line would add an unknown entry or
  // remove an expected one, which the count and the lookups below detect.
  std::set<std::string> seen;
  for (const std::string& line : testing::log_lines(read_file(file()))) seen.insert(line);
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kLines; ++i) {
      ASSERT_TRUE(seen.contains(fmt::format("INFO  writer {} line {} {}", t, i, std::string(40, 'p')))) << t << " " << i;
    }
  }
}

}  // namespace
}  // namespace qd_vanteq_lib::logging
