/*
 * Tests how new file names are built, checked and previewed. new_stem joins the chosen parts,
 * stem_issues lists what is wrong with a stem, and preview_names_cropped combines both for a list
 * of pictures, adding the extension, an optional size suffix and a number where names clash.
 * Inputs live in an in-memory file system, while the output folder test also needs real files on
 * disk.
 */
#include "geometry/rename.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

using namespace vanteq_core;
using vanteq_test::MemFs;
using I = NameIssue;

namespace {

// Fills RenameOptions by position with enabled set to true, so the order here must match the order
// of its fields; swapping two of the same type would still compile.
RenameOptions renaming(std::string prefix, bool keep, bool numbering, std::uint32_t start, std::uint8_t padding,
                       std::string suffix, std::string separator = "-") {
  return RenameOptions{true, std::move(prefix), keep, numbering, start, padding, std::move(suffix),
                       std::move(separator)};
}

ResizeOptions as_png(bool suffix = false) {
  ResizeOptions o;
  o.width = 1000;
  o.format = FormatChoice::Png;
  o.name_suffix = suffix;
  return o;
}

std::vector<std::string> names_of(const std::vector<NamePreview>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.new_name);
  return out;
}

}  // namespace

TEST(Rename, NewStemTable) {
  struct Row {
    const char* what;
    RenameOptions o;
    std::string old_stem;
    std::size_t index;
    std::string want;
  };
  // Parts come in a fixed order (prefix, old stem, number, suffix) and empty ones bring no
  // separator. The number is start plus index: 1 + 4 with padding 3 gives "005". Padding is a
  // minimum width, capped at 12. If no part is left, the old stem is used, so a file never loses
  // its name that way. Adding 1 to 4294967295 must not wrap to 0, which is why the sum is taken in
  // 64 bits.
  const Row rows[] = {
      {"all parts", renaming("shoe", true, true, 1, 3, "web"), "IMG_77", 4, "shoe-IMG_77-005-web"},
      {"renaming off", RenameOptions{false, "p", true, true, 1, 3, "s", "-"}, "IMG", 0, "IMG"},
      {"every part off", renaming("", false, false, 1, 3, ""), "IMG", 2, "IMG"},
      {"keep name only", renaming("", true, false, 1, 3, ""), "IMG", 2, "IMG"},
      {"keep name of an empty stem", renaming("", true, false, 1, 3, ""), "", 2, ""},
      {"no padding", renaming("", false, true, 1, 0, ""), "x", 2, "3"},
      {"padding 3", renaming("", false, true, 1, 3, ""), "x", 1, "002"},
      {"padding 20 counts as 12", renaming("", false, true, 1, 20, ""), "x", 0, "000000000001"},
      {"a longer number is never cut", renaming("", false, true, 12345, 3, ""), "x", 0, "12345"},
      {"counted in 64 bits", renaming("", false, true, 4294967295u, 0, ""), "x", 1, "4294967296"},
      {"empty separator", renaming("a", true, false, 1, 3, "b", ""), "x", 0, "axb"},
      {"the defaults number after the old name", [] { RenameOptions d; d.enabled = true; return d; }(), "IMG", 0,
       "IMG_001"},
  };
  for (const Row& r : rows) EXPECT_EQ(rename::new_stem(r.o, r.old_stem, r.index), r.want) << r.what;
}

TEST(Rename, StemIssuesTable) {
  struct Row {
    std::string stem;
    std::vector<NameIssue> want;
  };
  // The lists are compared in order: Illegal, Reserved, TrailingDot, TooLong. Several issues can
  // be raised together, but "nul?" followed by letters isn't reserved, since the whole part before
  // the dot counts. A stem of exactly 160 bytes is still allowed.
  const Row rows[] = {
      {"fine", {}},
      {"a/b", {I::Illegal}},
      {"tab\t", {I::Illegal, I::TrailingDot}},  // a tab is white space too
      {"con", {I::Reserved}},
      {"photo.", {I::TrailingDot}},
      {"photo. ", {I::TrailingDot}},
      {"photo ", {I::TrailingDot}},
      {" photo", {}},  // leading blanks alone raise nothing
      {std::string(161, 'a'), {I::TooLong}},
      {std::string(160, 'a'), {}},
      {"nul?" + std::string(200, 'x') + ".", {I::Illegal, I::TrailingDot, I::TooLong}},
      {"COM1. ", {I::Reserved, I::TrailingDot}},
  };
  for (const Row& r : rows) EXPECT_EQ(rename::stem_issues(r.stem), r.want) << "stem: " << r.stem;
}

TEST(Rename, PreviewRows) {
  MemFs fs;
  const auto png = vanteq_test::png_bytes(vanteq_test::gradient_rgb8(40, 30));
  const auto jpg = vanteq_test::jpeg_bytes(vanteq_test::gradient_rgb8(40, 30));
  fs.add_file("/in/red.png", png);
  fs.add_file("/in/Red.jpg", jpg);
  fs.add_file("/in/red.jpg", jpg);
  // Has a picture's extension but can't be read as one, so its row falls back to its own
  // extension, in lower case, instead of the chosen format.
  fs.add_file("/in/y.JPG", vanteq_test::bytes_of("not a picture"));

  // Renaming off, format png: exact names decide clashes, as on the Linux disk.
  const std::vector<std::string> paths = {"/in/red.png", "/in/Red.jpg", "/in/red.jpg", "/in/y.JPG"};
  const auto rows = rename::preview_names_cropped(fs, paths, as_png(), RenameOptions{}, {}, std::nullopt);
  ASSERT_EQ(rows.size(), 4u);
  // Red.png and red.png differ in case and may coexist. The third row wants red.png as well, which
  // the first row already holds, so it becomes red_2.png and is marked Duplicate.
  EXPECT_EQ(names_of(rows), (std::vector<std::string>{"red.png", "Red.png", "red_2.png", "y.jpg"}));
  EXPECT_EQ(rows[0].old_name, "red.png");
  EXPECT_TRUE(rows[0].issues.empty());
  EXPECT_TRUE(rows[1].issues.empty());
  EXPECT_EQ(rows[2].issues, std::vector<NameIssue>{I::Duplicate});
  EXPECT_EQ(rows[3].index, 3u);

  // Size suffix from crop then plan: 40 × 30 cropped to the left half is 20 × 30.
  const CropOptions half{true, {}, CropRect{0, 0, 0.5, 1}};
  ResizeOptions fit = as_png(true);
  // Scaling the cropped 20 × 30 to a width of 10 gives a height of 15. Planning from the uncropped
  // 40 × 30 would give a different suffix.
  fit.width = 10;
  const auto sized = rename::preview_names_cropped(fs, paths, fit, RenameOptions{}, half, std::nullopt);
  EXPECT_EQ(sized[0].new_name, "red_10x15.png");
  EXPECT_EQ(sized[3].new_name, "y.jpg");  // not probed: own extension, no suffix
  ResizeOptions bad = fit;
  bad.width = 0;  // a plan error means no suffix
  EXPECT_EQ(rename::preview_names_cropped(fs, paths, bad, RenameOptions{}, {}, std::nullopt)[0].new_name, "red.png");

  // Renaming on: a slash in the prefix is flagged and replaced; the number
  // still counts the position of a picture that cannot be probed.
  const RenameOptions on = renaming("a/b", false, true, 1, 2, "");
  const auto renamed = rename::preview_names_cropped(fs, paths, as_png(), on, {}, std::nullopt);
  EXPECT_EQ(names_of(renamed), (std::vector<std::string>{"a_b-01.png", "a_b-02.png", "a_b-03.png", "a_b-04.jpg"}));
  // The issue is raised for the stem as composed, with its slash, although the name shown already
  // has the underscore. The user can thus see why the two differ.
  EXPECT_EQ(renamed[0].issues, std::vector<NameIssue>{I::Illegal});

  // A long stem is flagged and cut to 160 bytes.
  const auto longer = rename::preview_names_cropped(fs, std::vector<std::string>{"/in/red.png"}, as_png(),
                                                    renaming(std::string(200, 'z'), false, false, 1, 0, ""), {},
                                                    std::nullopt);
  EXPECT_EQ(longer[0].issues, std::vector<NameIssue>{I::TooLong});
  // The extension comes on top of the 160 bytes.
  EXPECT_EQ(longer[0].new_name, std::string(160, 'z') + ".png");
}

TEST(Rename, PreviewSkipsNamesInTheOutputFolder) {
  const std::string out = vanteq_test::fresh_dir("rename-preview");
  // These go to the real disk and not into the MemFs below, because the preview looks for existing
  // names in the output folder itself.
  vanteq_test::write_file(out + "/x.jpg", vanteq_test::bytes_of("old"));
  vanteq_test::write_file(out + "/x_2.jpg", vanteq_test::bytes_of("old"));
  MemFs fs;
  fs.add_file("/in/x.jpg", vanteq_test::jpeg_bytes(vanteq_test::gradient_rgb8(8, 8)));
  fs.add_file("/in/x.png", vanteq_test::png_bytes(vanteq_test::gradient_rgb8(8, 8)));
  ResizeOptions jpeg;
  jpeg.width = 8;
  jpeg.format = FormatChoice::Jpeg;
  const std::vector<std::string> paths = {"/in/x.jpg", "/in/x.png"};
  const auto rows = rename::preview_names_cropped(fs, paths, jpeg, RenameOptions{}, {}, out);
  // Both rows want x.jpg. The disk holds x.jpg and x_2.jpg, so the first row gets 3; the second
  // must also avoid that name and gets 4.
  EXPECT_EQ(names_of(rows), (std::vector<std::string>{"x_3.jpg", "x_4.jpg"}));
  EXPECT_EQ(rows[0].issues, std::vector<NameIssue>{I::Exists});
  EXPECT_EQ(rows[1].issues, std::vector<NameIssue>{I::Exists});  // x.jpg itself was not given to a row
  // Without a folder nothing exists.
  EXPECT_EQ(rename::preview_names_cropped(fs, paths, jpeg, RenameOptions{}, {}, std::nullopt)[0].new_name, "x.jpg");
}
