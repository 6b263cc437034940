// Tests of the mask session writer: the atomic replacement of one file and
// whole saves, also two at once for one picture (threads and processes).
#include "masks/session_writer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <thread>

#include "masks/atomic_write.hpp"
#include "masks/session.hpp"
#include "support/pictures.hpp"

namespace qd_vanteq_lib::masks {
namespace {

namespace fs = std::filesystem;
namespace session = vanteq_core::refine::session;
using vanteq_core::refine::OpDto;
using vanteq_core::refine::ResetOp;
using vanteq_core::refine::StrokeOp;

class SessionWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("vanteq-session-writer-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string dir() const { return (root_ / "refine").string(); }
  std::vector<std::string> names_in(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_;
};

TEST(AtomicWriteTest, EveryWriteGetsItsOwnTemporaryName) {
  const std::string pid = std::to_string(::getpid());
  const std::string mask = temporary_name_for("/d.x/k.mask.png");
  EXPECT_TRUE(mask.starts_with("/d.x/k.mask.tmp" + pid + "-")) << mask;
  EXPECT_TRUE(temporary_name_for("/d.x/k.meta").starts_with("/d.x/k.tmp" + pid + "-"));
  EXPECT_TRUE(temporary_name_for("/d.x/key").starts_with("/d.x/key.tmp" + pid + "-"));
  EXPECT_NE(temporary_name_for("/d/k.meta"), temporary_name_for("/d/k.meta"));
}

TEST_F(SessionWriterTest, WriteReplacesTheWholeFile) {
  const std::string target = (root_ / "k.meta").string();
  ASSERT_TRUE(write_atomic(target, std::vector<std::uint8_t>(1000, 'a')));
  ASSERT_TRUE(write_atomic(target, std::vector<std::uint8_t>{'b'}));
  EXPECT_EQ(testing::read_bytes(target), std::vector<std::uint8_t>{'b'});
  EXPECT_EQ(names_in(root_), std::vector<std::string>{"k.meta"});
}

TEST_F(SessionWriterTest, FailedRenameLeavesNoTemporaryFileAndTheOldTarget) {
  // A non-empty folder cannot be replaced by a file (tests run as root, so
  // permissions would not stop the rename).
  const fs::path target = root_ / "k.mask.png";
  fs::create_directories(target / "inside");
  const auto written = write_atomic(target.string(), std::vector<std::uint8_t>{1, 2, 3});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "Is a directory (os error 21)");
  EXPECT_EQ(names_in(root_), std::vector<std::string>{"k.mask.png"});
  EXPECT_TRUE(fs::is_directory(target / "inside"));
}

TEST_F(SessionWriterTest, SaveWritesTheFourFilesAndKeepsAnOldBaseWhenNoneIsGiven) {
  const std::vector<std::uint8_t> base(6, 7);
  const std::vector<std::uint8_t> mask{0, 255, 10, 20, 30, 40};
  const std::vector<OpDto> ops{ResetOp{}};
  const std::string refine = dir();
  SessionWrite write{refine, "/p/a.png", 3, 2, 0xabc, std::span<const std::uint8_t>(base), base, {}, 0};
  ASSERT_TRUE(save_session(write));

  write.base.reset();
  write.mask = mask;
  write.ops = ops;
  write.cursor = 1;
  ASSERT_TRUE(save_session(write));

  const std::string key = session::session_key("/p/a.png");
  EXPECT_EQ(names_in(refine), (std::vector<std::string>{key + ".base.png", key + ".mask.png", key + ".meta",
                                                      key + ".ops.json", "sessions.lock"}));
  const auto meta = testing::read_bytes(session::meta_path(refine, key));
  EXPECT_EQ(std::string(meta.begin(), meta.end()), "VQREFINE1\nw=3\nh=2\nfp=0000000000000abc\n");
  const auto ops_file = testing::read_bytes(session::ops_path(refine, key));
  EXPECT_EQ(std::string(ops_file.begin(), ops_file.end()), R"({"ops":[{"op":"reset"}],"cursor":1})");
  const auto saved_base = session::decode_mask_png(testing::read_bytes(session::base_path(refine, key)));
  const auto saved_mask = session::decode_mask_png(testing::read_bytes(session::mask_path(refine, key)));
  ASSERT_TRUE(saved_base && saved_mask);
  EXPECT_EQ(std::vector<std::uint8_t>(saved_base->data.begin(), saved_base->data.end()), base);
  EXPECT_EQ(std::vector<std::uint8_t>(saved_mask->data.begin(), saved_mask->data.end()), mask);
}

TEST_F(SessionWriterTest, FailuresNameTheStepThatFailed) {
  const std::vector<std::uint8_t> mask(4, 255);
  // The refine folder's parent is a file.
  ASSERT_TRUE(testing::write_bytes((root_ / "file").string(), {1}));
  const std::string under_file = (root_ / "file" / "refine").string();
  SessionWrite write{under_file, "/p/a.png", 2, 2, 1, std::nullopt, mask, {}, 0};
  EXPECT_EQ(save_session(write), std::unexpected(std::string("Cannot create the mask folder: Not a directory (os error 20)")));

  // The mask file's name is taken by a folder: base and ops are written, the
  // meta file is not.
  const std::string refine = dir();
  const std::string key = session::session_key("/p/a.png");
  fs::create_directories(fs::path(session::mask_path(refine, key)) / "inside");
  write.refine_dir = refine;
  write.base = std::span<const std::uint8_t>(mask);
  EXPECT_EQ(save_session(write), std::unexpected(std::string("Cannot save the mask: Is a directory (os error 21)")));
  EXPECT_TRUE(fs::is_regular_file(session::base_path(refine, key)));
  EXPECT_TRUE(fs::is_regular_file(session::ops_path(refine, key)));
  EXPECT_FALSE(fs::exists(session::meta_path(refine, key)));
}

// Runs `work(0)` and `work(1)` at the same moment, in two threads or in two
// processes; true when both returned true.
bool at_once(bool in_processes, const std::function<bool(int)>& work) {
  if (!in_processes) {
    std::atomic<int> ready{0};
    bool ok[2] = {false, false};
    auto run = [&](int who) {
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
      ok[who] = work(who);
    };
    std::thread a(run, 0);
    std::thread b(run, 1);
    a.join();
    b.join();
    return ok[0] && ok[1];
  }
  int go[2];
  if (::pipe(go) != 0) return false;
  pid_t children[2];
  for (int who = 0; who < 2; ++who) {
    children[who] = ::fork();
    if (children[who] == 0) {
      ::close(go[1]);
      char c;
      (void)::read(go[0], &c, 1);  // both start when the pipe closes
      ::_exit(work(who) ? 0 : 1);
    }
  }
  ::close(go[0]);
  ::close(go[1]);
  bool ok = true;
  for (pid_t child : children) {
    int status = 0;
    ok = child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
  }
  return ok;
}

TEST_F(SessionWriterTest, TwoSavesOfOnePictureAtOnceLeaveOneWritersWholeSession) {
  // Each round two writers, threads of one process or two processes, save
  // one picture at the same moment, each with base and mask of one value of
  // its own and its own fingerprint. Files of the two must never mix (a base
  // of one with the mask of the other), and no save may fail or leave a
  // temporary file.
  constexpr std::uint32_t kW = 200, kH = 150;
  const std::string refine = dir();
  const std::string key = session::session_key("/p/same.jpg");
  const std::vector<std::uint8_t> masks[2] = {std::vector<std::uint8_t>(std::size_t{kW} * kH, 10),
                                              std::vector<std::uint8_t>(std::size_t{kW} * kH, 200)};
  for (bool in_processes : {false, true}) {
    for (int round = 0; round < 20; ++round) {
      const bool saved = at_once(in_processes, [&](int who) {
        SessionWrite write{refine, "/p/same.jpg", kW, kH, static_cast<std::uint64_t>(who + 1),
                           std::span<const std::uint8_t>(masks[who]), masks[who], {}, 0};
        return save_session(write).has_value();
      });
      const std::string at = (in_processes ? "processes, round " : "threads, round ") + std::to_string(round);
      EXPECT_TRUE(saved) << at;

      const auto base = session::decode_mask_png(testing::read_bytes(session::base_path(refine, key)));
      const auto mask = session::decode_mask_png(testing::read_bytes(session::mask_path(refine, key)));
      ASSERT_TRUE(base && mask) << at;
      ASSERT_EQ(base->data, mask->data) << at;
      const auto meta_bytes = testing::read_bytes(session::meta_path(refine, key));
      const auto meta = session::parse_meta(
          std::string_view(reinterpret_cast<const char*>(meta_bytes.data()), meta_bytes.size()));
      ASSERT_TRUE(meta.has_value());
      EXPECT_EQ(*meta, (session::RefineMeta{kW, kH, mask->data[0] == 10 ? 1u : 2u})) << at;
      ASSERT_EQ(names_in(refine).size(), 5u) << at;  // the four files and sessions.lock
    }
  }
}

}  // namespace
}  // namespace qd_vanteq_lib::masks
