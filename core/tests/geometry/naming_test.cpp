/*
 * Exercises the naming rules for output files: cleaning a stem, spotting reserved device names,
 * and writing under a name nobody else holds. The unique-write tests use an in-memory file system
 * to control which names are taken and to count creation attempts. The last test goes to the real
 * disk, since only there can threads race for the same name.
 */
#include "geometry/naming.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "support/test_support.hpp"

using namespace vanteq_core;
using vanteq_test::MemFs;

TEST(Naming, SanitizeStemTable) {
  const std::string letters161(161, 'a');
  const std::string letters159(159, 'b');
  struct Row {
    std::string in, want;
  };
  // Each bad character becomes one underscore, even when it takes two bytes, as U+0085 does. The
  // length limit is 160 bytes: 159 letters plus a two-byte character make 161, and the whole
  // character is dropped, leaving 159. A reserved name gets its underscore at the very end, after
  // any dotted part. The literal after \x7f is split because a hex escape would otherwise swallow
  // the following "c1".
  const Row rows[] = {
      {"a:b/c", "a_b_c"},
      {"tab\there", "tab_here"},
      {"line\nbreak", "line_break"},
      {"<>:\"/\\|?*", "_________"},
      {"del\x7f" "c1\xc2\x85", "del_c1_"},  // U+007F and U+0085 are control characters
      {"photo . . .", "photo"},
      {"  spaced  ", "spaced"},
      {"\xe3\x80\x80wide\xc2\xa0", "wide"},  // ideographic and no-break spaces
      {"...", "image"},
      {"", "image"},
      {"caf\xc3\xa9 \xe0\xb8\x97", "caf\xc3\xa9 \xe0\xb8\x97"},  // other non-ASCII stays
      {letters161, std::string(160, 'a')},
      {letters159 + "\xc3\xa9", letters159},  // never cut inside a character
      {std::string(158, 'c') + ". x", std::string(158, 'c') + ". "},  // no second trim after the cut
      {"nul", "nul_"},
      {"Com7.final", "Com7.final_"},
      {"lpt3.old", "lpt3.old_"},
      {"COM10", "COM10"},
  };
  for (const Row& r : rows) EXPECT_EQ(naming::sanitize_stem(r.in), r.want) << "input: " << r.in;
}

TEST(Naming, ReservedNames) {
  // Case and surrounding blanks don't matter, and only the part before the first dot is compared,
  // so "COM1.tar.gz" is reserved.
  for (const char* yes : {"con", "PRN", "aux", " Nul ", "COM1", "com9", "LPT1", "lpt9", "lpt3.old",
                          "COM1.tar.gz", "con."})
    EXPECT_TRUE(naming::is_reserved(yes)) << yes;
  // The digit must be a single 1 to 9, which rules out COM0 and COM10; "c.on" is judged as "c".
  for (const char* no : {"CONSOLE", "COM10", "COM0", "LPT0", "xCON", "co", "", "c.on"})
    EXPECT_FALSE(naming::is_reserved(no)) << no;
}

TEST(Naming, WriteUniqueNumbersClashes) {
  MemFs fs;
  const std::uint8_t bytes[] = {1, 2, 3};
  // All calls share one folder, extension and file system, so each write sees the files left by
  // the earlier ones.
  auto write = [&](std::string_view stem, std::string_view suffix) {
    return naming::write_unique(fs, "/out", stem, suffix, "jpg", bytes);
  };
  auto a = write("x", "_800x600");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->path, "/out/x_800x600.jpg");
  EXPECT_FALSE(a->renumbered);
  auto b = write("x", "_800x600");
  ASSERT_TRUE(b);
  // Numbering starts at 2, because the plain name counts as the first, and the number goes after
  // the size suffix.
  EXPECT_EQ(b->path, "/out/x_800x600_2.jpg");
  EXPECT_TRUE(b->renumbered);
  EXPECT_EQ(write("x", "_800x600")->path, "/out/x_800x600_3.jpg");
  EXPECT_EQ(fs.file("/out/x_800x600_2.jpg"), (vanteq_test::ByteVec{1, 2, 3}));

  // A gap is filled first; the stem is sanitised, the suffix is not.
  fs.add_file("/out/y.jpg", {});
  fs.add_file("/out/y_3.jpg", {});
  EXPECT_EQ(write("y", "")->path, "/out/y_2.jpg");
  // Now y.jpg, y_2.jpg and y_3.jpg are all taken, so the next free number is 4.
  EXPECT_EQ(write("y", "")->path, "/out/y_4.jpg");
  EXPECT_EQ(write("a:b", "")->path, "/out/a_b.jpg");
}

TEST(Naming, WriteUniqueGivesUpAfterTenThousand) {
  MemFs fs;
  fs.add_file("/out/x.jpg", {});
  // With the plain name this takes 10,000 names, exactly as many as write_unique tries before
  // giving up.
  for (int n = 2; n <= 10000; ++n) fs.add_file("/out/x_" + std::to_string(n) + ".jpg", {});
  const std::uint8_t bytes[] = {0};
  const auto before = fs.calls(vanteq_test::FsOp::CreateNewWrite);
  const auto r = naming::write_unique(fs, "/out", "x", "", "jpg", bytes);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, platform::IoKind::AlreadyExists);
  EXPECT_EQ(r.error().message, "too many files with the same name");
  EXPECT_EQ(fs.calls(vanteq_test::FsOp::CreateNewWrite) - before, 10000u);
}

TEST(Naming, WriteUniqueStopsAtOtherErrors) {
  MemFs fs;
  // Only a name that already exists may lead to the next number. Any other error must end the loop
  // at once, hence the single creation attempt expected below.
  fs.fail("/out/x.jpg", vanteq_test::FsOp::CreateNewWrite, platform::IoKind::PermissionDenied);
  const std::uint8_t bytes[] = {0};
  const auto r = naming::write_unique(fs, "/out", "x", "", "jpg", bytes);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, platform::IoKind::PermissionDenied);
  EXPECT_EQ(fs.calls(vanteq_test::FsOp::CreateNewWrite), 1u);
}

// Sixteen threads writing the same name on the real disk get sixteen files.
TEST(Naming, ConcurrentWritersGetDistinctFiles) {
  const std::string dir = vanteq_test::fresh_dir("naming-concurrent");
  StdFs fs;
  constexpr int kThreads = 16;
  // Sized up front so that each thread writes only its own element and no lock is needed.
  std::vector<std::string> paths(kThreads);
  {
    // The jthreads join when this block ends, so every path is in place before the checks read
    // them.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        // Each thread writes its own number as the content, so an overwritten file would show up
        // as a missing value.
        const std::uint8_t bytes[] = {static_cast<std::uint8_t>(t)};
        auto r = naming::write_unique(fs, dir, "same", "_1x1", "png", bytes);
        if (r) paths[t] = r->path;
      });
  }
  std::set<std::string> distinct(paths.begin(), paths.end());
  EXPECT_EQ(distinct.size(), std::size_t{kThreads});
  // A failed write leaves its path empty.
  EXPECT_FALSE(distinct.contains(""));
  std::set<int> contents;
  for (const auto& p : paths) contents.insert(vanteq_test::read_file(p).at(0));
  EXPECT_EQ(contents.size(), std::size_t{kThreads});  // nobody overwrote anybody
  EXPECT_TRUE(std::filesystem::exists(dir + "/same_1x1.png"));
  // Sixteen writers must use the plain name and 2 to 16, without gaps.
  EXPECT_TRUE(std::filesystem::exists(dir + "/same_1x1_16.png"));
}
