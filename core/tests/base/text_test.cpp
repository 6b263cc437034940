/*
 * Checks the path and Unicode helpers against fixed inputs. The path test walks one table through
 * three lookups, then tries parent and join; the Unicode test covers repair of broken UTF-8, case
 * mapping, white space and counting. No state passes between the tests.
 */
#include "base/text.hpp"

#include <gtest/gtest.h>

namespace vt = vanteq_core::text;

TEST(TextPaths, FileNameStemExtension) {
  // A null field means no value at all, an empty string a value of length zero: "/a/photo." has
  // the extension "", while "/a/png" has none.
  struct Row { const char* path; const char* name; const char* stem; const char* ext; };
  const Row rows[] = {
      {"/a/b/photo.jpg", "photo.jpg", "photo", "jpg"},
      {"x.tar.webp", "x.tar.webp", "x.tar", "webp"},
      {"/a/.png", ".png", ".png", nullptr},
      {"/a/png", "png", "png", nullptr},
      {"/a/photo.", "photo.", "photo", ""},
      {"/a/b/", "b", "b", nullptr},
      {"/a/b/.", "b", "b", nullptr},
      {"/a/..", nullptr, nullptr, nullptr},
      {"/", nullptr, nullptr, nullptr},
      {"", nullptr, nullptr, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path);
    auto name = vt::file_name(r.path);
    auto stem = vt::file_stem(r.path);
    auto ext = vt::extension(r.path);
    EXPECT_EQ(name.has_value(), r.name != nullptr);
    if (name && r.name) {
      EXPECT_EQ(*name, r.name);
    }
    EXPECT_EQ(stem.has_value(), r.stem != nullptr);
    if (stem && r.stem) {
      EXPECT_EQ(*stem, r.stem);
    }
    EXPECT_EQ(ext.has_value(), r.ext != nullptr);
    if (ext && r.ext) {
      EXPECT_EQ(*ext, r.ext);
    }
  }
  EXPECT_EQ(vt::parent("/a/b/c.jpg"), "/a/b");
  EXPECT_EQ(vt::parent("/c.jpg"), "/");
  EXPECT_EQ(vt::parent("c.jpg"), "");
  EXPECT_EQ(vt::join("/a/", "b"), "/a/b");
}

TEST(TextUnicode, LossyUtf8CaseAndWhiteSpace) {
  EXPECT_EQ(vt::lossy_utf8("ok\xFFok"), "ok\xEF\xBF\xBDok");
  EXPECT_EQ(vt::lossy_utf8("\xE0\xB8"), "\xEF\xBF\xBD");  // truncated sequence: one replacement
  EXPECT_TRUE(vt::is_valid_utf8("ตัวอย่าง"));
  // C0 AF is an overlong form of the slash, which UTF-8 forbids.
  EXPECT_FALSE(vt::is_valid_utf8("\xC0\xAF"));
  EXPECT_EQ(vt::to_lower("ÄBC İ"), "äbc i̇");  // root locale, not Turkish rules
  EXPECT_EQ(vt::ascii_lower("ÄBC"), "Äbc");
  EXPECT_TRUE(vt::is_white_space(U'\u3000'));
  EXPECT_FALSE(vt::is_white_space(U'\u200B'));
  EXPECT_EQ(vt::trim_white_space("\u3000 a b \t"), "a b");
  // Each of these letters takes three bytes, so a byte count would give 6.
  EXPECT_EQ(vt::code_point_count("กข"), 2u);
}
