/*
 * Checks how file names are ordered and how a mixed list of files and folders becomes pictures to
 * process plus refusals with reasons. The ordering is tested on natural_cmp directly; the scans go
 * through scan_paths_of and are mostly compared by name. An in-memory file system serves where
 * listing errors or odd bytes are needed, the real disk where path spellings and links matter. The
 * pictures all hold the same PNG header, whatever their extension says.
 */
#include "batch/scan.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.hpp"

namespace vs = vanteq_core::scan;
using vanteq_test::FsOp;
using vanteq_test::IoKind;
using vanteq_test::MemFs;

namespace {

// A header without pixel data is enough, as the scan accepts these files without decoding them.
// The static is built once and outlives every reference handed out.
const vanteq_test::ByteVec& png() {
  static const auto bytes = vanteq_test::png_header_only(4, 3);
  return bytes;
}

std::vector<std::string> names(const vs::ScanResult& r) {
  std::vector<std::string> out;
  for (const auto& item : r.items) out.push_back(item.name);
  return out;
}

vs::ScanResult scan_paths_of(const vanteq_core::FileSystem& fs, std::vector<std::string> paths,
                            bool recursive = true) {
  return vs::scan_paths(fs, paths, recursive);
}

}  // namespace

TEST(NaturalOrder, ExamplesAndStrictWeakOrdering) {
  struct Row { const char* a; const char* b; int expected; };
  // Runs of digits compare by value: x2y comes before x10 because 2 < 10, and img01 equals img1.
  // The long runs do not fit a 64-bit integer, so parsing them into one would break the order.
  const Row rows[] = {
      {"Img1.JPG", "img9.jpg", -1}, {"img9.jpg", "img10.jpg", -1}, {"a1.jpg", "ab.jpg", -1},
      {"a.jpg", "a1.jpg", -1},      {"img01.jpg", "img1.jpg", 0},  {"IMG.jpg", "img.jpg", 0},
      {"x2y", "x10", -1},           {"x0", "x", 1},                {"x00", "x0", 0},
      {"a99999999999999999999999", "a100000000000000000000000", -1},
      {"Éa", "éb", -1},             {"a0b", "ab", -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.a << " vs " << r.b);
    const auto c = vs::natural_cmp(r.a, r.b);
    EXPECT_EQ(c < 0 ? -1 : c > 0 ? 1 : 0, r.expected);
    const auto back = vs::natural_cmp(r.b, r.a);
    // Swapping the arguments must flip the sign; a pair that compares equal must stay equal.
    EXPECT_EQ(back < 0 ? -1 : back > 0 ? 1 : 0, -r.expected);
  }
  // The comparison must be a strict weak ordering for std::stable_sort: check
  // transitivity of "less" and of "equivalent" over awkward names.
  const std::vector<std::string> pool = {"", "a", "A0", "a00", "a01", "a1", "a1b", "a1.", "a/", "a:", "a01b",
                                         "a10", "a9", "b", "0", "00", "9", "é", "a 1", "a-1"};
  // Twenty names give 8000 triples. The pool includes '/' and ':', the characters just before and
  // after the digits in ASCII.
  for (const auto& x : pool) {
    EXPECT_EQ(vs::natural_cmp(x, x), std::weak_ordering::equivalent) << x;
    for (const auto& y : pool) {
      for (const auto& z : pool) {
        const auto xy = vs::natural_cmp(x, y), yz = vs::natural_cmp(y, z), xz = vs::natural_cmp(x, z);
        if (xy < 0 && yz < 0) {
          EXPECT_TRUE(xz < 0) << x << " < " << y << " < " << z;
        }
        if (xy == 0 && yz == 0) {
          EXPECT_TRUE(xz == 0) << x << " ~ " << y << " ~ " << z;
        }
      }
    }
  }
}

TEST(Scan, FolderOrderRecursionAndSilentSkips) {
  MemFs fs;
  for (const char* f : {"/A/img10.jpg", "/A/img9.jpg", "/A/Img1.JPG", "/A/C/c.jpg", "/A/C/D/d.jpg", "/A/B/b.jpg",
                        "/A/x.png", "/A/.thumbs/t.jpg", "/A/._photo.jpg", "/A/.DS_Store", "/A/notes.txt"}) {
    fs.add_file(f, png());
  }
  auto r = scan_paths_of(fs, {"/A"});
  // A folder's own files come first in natural order, then its subfolders, each with its contents:
  // B, C, then C/D. The dot names and notes.txt vanish without a refusal because nobody dropped
  // them directly.
  EXPECT_EQ(names(r), (std::vector<std::string>{"Img1.JPG", "img9.jpg", "img10.jpg", "x.png", "b.jpg", "c.jpg", "d.jpg"}));
  EXPECT_TRUE(r.rejected.empty());
  EXPECT_EQ(r.items[0].format, vanteq_core::ImageFormat::Png);  // content decides, not the name
  EXPECT_EQ(r.items[0].path, "/A/Img1.JPG");

  r = scan_paths_of(fs, {"/A"}, false);
  EXPECT_EQ(names(r), (std::vector<std::string>{"Img1.JPG", "img9.jpg", "img10.jpg", "x.png"}));
  EXPECT_TRUE(r.rejected.empty());
}

TEST(Scan, RepeatsAreDroppedAndLinksInsideFoldersNotWalked) {
  // On the disk, so that other spellings of a path reach the same file.
  const std::string dir = vanteq_test::fresh_dir("scan/repeats");
  vanteq_test::write_file(dir + "/a.jpg", png());
  vanteq_test::write_file(dir + "/b.jpg", png());
  std::filesystem::create_directories(dir + "/sub");
  vanteq_test::write_file(dir + "/sub/s.jpg", png());
  std::filesystem::create_directory_symlink(dir + "/sub", dir + "/link");
  const vanteq_core::StdFs fs;
  // b.jpg was dropped first and keeps that place. The folder then adds only a.jpg and sub/s.jpg,
  // and the two respelled paths add nothing. Repeats are not refusals.
  auto r = scan_paths_of(fs, {dir + "/b.jpg", dir, dir + "//b.jpg", dir + "/./a.jpg"});
  EXPECT_EQ(names(r), (std::vector<std::string>{"b.jpg", "a.jpg", "s.jpg"}));
  EXPECT_TRUE(r.rejected.empty());
  // A dropped link to a folder is walked.
  r = scan_paths_of(fs, {dir + "/link"});
  EXPECT_EQ(names(r), (std::vector<std::string>{"s.jpg"}));
}

TEST(Scan, RefusedPathsCarryTheirReasonsInOrder) {
  MemFs fs;
  fs.add_file("/in/good.jpg", png());
  fs.add_file("/in/empty.jpg", {});
  fs.add_file("/in/notes.txt", vanteq_test::bytes_of("hello"));
  // Inside a folder such a name is passed over silently; dropped directly, it must be answered
  // with a reason.
  fs.add_file("/in/._photo.jpg", vanteq_test::bytes_of("resource fork bytes"));
  fs.add_file("/in/locked/x.jpg", png());
  fs.add_file("/in/open/y.jpg", png());
  fs.add_file("/in/open/caf\xE9.jpg", png());  // Latin-1 bytes: not UTF-8
  // Only the listing fails. The picture inside is good, so the folder gets one refusal and x.jpg
  // is not mentioned.
  fs.fail("/in/locked", FsOp::ListDir, IoKind::PermissionDenied);
  auto r = scan_paths_of(fs, {"/in/empty.jpg", "/gone.jpg", "/in/notes.txt", "/in/._photo.jpg", "/in/locked", "/in/open",
                     "/in/good.jpg"});
  EXPECT_EQ(names(r), (std::vector<std::string>{"y.jpg", "good.jpg"}));
  // empty.jpg was dropped first but is listed fourth: the missing path, the unsupported type and
  // the unreadable folder come ahead of the other three, and each group keeps the order of the
  // drop. The stray 0xE9 byte appears as U+FFFD in both path and name, so the report itself is
  // valid UTF-8.
  const std::vector<vs::Rejected> expected = {
      {"/gone.jpg", "gone.jpg", "Cannot read: No such file or directory (os error 2)"},
      {"/in/notes.txt", "notes.txt", "Unsupported file type (JPG, PNG, WebP only)"},
      {"/in/locked", "locked", "Cannot read folder: Permission denied (os error 13)"},
      {"/in/empty.jpg", "empty.jpg", "File is empty (0 bytes)"},
      {"/in/._photo.jpg", "._photo.jpg", "Not a recognised image file"},
      {"/in/open/caf\uFFFD.jpg", "caf\uFFFD.jpg", "The file name is not valid UTF-8"},
  };
  EXPECT_EQ(r.rejected, expected);
}
