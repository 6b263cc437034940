// Bundle file lists: signing, and every way a bundle can differ from its list.
#include "update/signature.hpp"

#include <functional>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "update/bundle.hpp"
#include "update/bundle_fixtures.hpp"
#include "update/test_keys.hpp"

namespace qd_vanteq_lib::update {
namespace {

using namespace testing;  // NOLINT: the fixtures of this folder

// Signs small bundles in a fresh folder, then checks that verify_bundle accepts an untouched one
// and refuses one that differs from its signed list. SetUp prepares the folder and a key set
// holding the signer's public key, and signed_bundle makes and signs a new bundle on each call. A
// test then changes the bundle or the key set and looks at the outcome or the refusal's text. The
// list reader and the team lookup are also given hand-written JSON, with no signature involved.
class BundleSignature : public ::testing::Test {
 protected:
  // The member initializers have already run, so signer_ holds its key pair here. The test
  // framework builds a new fixture for each test, which gives every test its own key and a count_
  // starting at 0.
  void SetUp() override {
    dir_ = fresh_dir("update-signature");
    keys_ = *KeySet::parse(signer_.entry("bundle"));
  }

  // Each call uses the next number as its folder, dir_/1 and then dir_/2, so bundles made in one
  // test never mix. A failed signing is recorded with EXPECT because the ASSERT macros return
  // without a value and cannot be used in a function that returns a path.
  fs::path signed_bundle() {
    const fs::path bundle = make_bundle(dir_ / std::to_string(++count_), "0.1.1");
    const auto signed_ok = sign_bundle(bundle, "QDTEAM", signer_.seed);
    EXPECT_TRUE(signed_ok.has_value()) << signed_ok.error();
    return bundle;
  }

  fs::path dir_;
  int count_ = 0;
  TestKey signer_ = TestKey::make();
  // Holds only the public half of signer_, under the id "bundle".
  KeySet keys_;
};

TEST_F(BundleSignature, ASignedBundleVerifiesAndNamesItsTeam) {
  const fs::path bundle = signed_bundle();
  const auto verified = verify_bundle(bundle, keys_);
  EXPECT_TRUE(verified.has_value()) << verified.error();
  EXPECT_EQ(team_identifier(bundle), "QDTEAM");
  EXPECT_EQ(info_value(bundle, "version"), "0.1.1");
  EXPECT_EQ(info_value(bundle, "identifier"), "com.qdtoolhaus.vanteq");

  const auto list = read_file_list(read_text(bundle / kFileListFile));
  ASSERT_TRUE(list.has_value());
  std::vector<std::string> paths;
  // Flattens each entry to one line so that a single comparison covers path, kind, and link target
  // or mode. Modes print in decimal: 420 is 0644 and 493 is 0755.
  for (const BundleEntry& entry : list->entries) {
    std::string line = entry.path;
    line += entry.is_link ? " -> " : " ";
    line += entry.is_link ? entry.target : std::to_string(entry.mode);
    paths.push_back(std::move(line));
  }
  // The order counts too. Paths sort by byte value, so "Resources" comes before "bin" because
  // upper-case letters precede lower-case ones. Folders and the list itself have no entry.
  EXPECT_EQ(paths, (std::vector<std::string>{"Contents/Info.json 420", "Contents/Resources/launcher -> ../bin/qd-vanteq",
                                             "Contents/Resources/notes.txt 420", "Contents/bin/qd-vanteq 493"}));
}

TEST_F(BundleSignature, EveryDifferenceIsRefused) {
  struct Row {
    std::string name;
    std::function<void(const fs::path&)> change;  // applied to a freshly signed bundle
    std::string reason;                           // the start of the refusal's reason
  };
  // The expected reasons also fix the order of the checks. The links leading out and the absolute
  // link are unlisted too, yet the link's own fault is reported. Mode 0664 differs from the list
  // but is refused as writable, while 0755 passes that check and is refused as a difference.
  const std::vector<Row> rows = {
      {"an extra file", [](const fs::path& b) { write_text(b / "Contents/bin/helper", "x"); },
       "Contents/bin/helper is not listed"},
      {"an extra file beside the signature", [](const fs::path& b) { write_text(b / "Contents/Signature/x", "x"); },
       "Contents/Signature/x is not listed"},
      {"a changed byte", [](const fs::path& b) { write_text(b / "Contents/Resources/notes.txt", "version 0.1.2\n"); },
       "Contents/Resources/notes.txt differs"},
      {"a missing file", [](const fs::path& b) { fs::remove(b / "Contents/Resources/notes.txt"); },
       "Contents/Resources/notes.txt is missing"},
      {"a changed mode",
       [](const fs::path& b) { fs::permissions(b / "Contents/Resources/notes.txt", fs::perms(0755)); },
       "Contents/Resources/notes.txt differs"},
      {"a retargeted link",
       [](const fs::path& b) {
         // create_symlink fails when the name exists, so the old link has to go first.
         fs::remove(b / "Contents/Resources/launcher");
         fs::create_symlink("notes.txt", b / "Contents/Resources/launcher");
       },
       "Contents/Resources/launcher differs"},
      {"a link leading out",
       [](const fs::path& b) { fs::create_symlink("../../../..", b / "Contents/Resources/up"); },
       "link Contents/Resources/up leads outside"},
      {"a link out through another link",
       [](const fs::path& b) {
         fs::create_symlink("../..", b / "Contents/Resources/root");  // the bundle itself: inside
         // Following "root" lands on the bundle folder, and ".." then steps to its parent.
         // Shortening the text "root/.." would give Contents/Resources, which is inside, so the
         // escape shows only when links are followed.
         fs::create_symlink("root/..", b / "Contents/Resources/beyond");
       },
       "link Contents/Resources/beyond leads outside"},
      {"an absolute link", [](const fs::path& b) { fs::create_symlink("/etc/passwd", b / "Contents/abs"); },
       "link Contents/abs is absolute"},
      {"a fifo", [](const fs::path& b) { ASSERT_EQ(::mkfifo((b / "Contents/pipe").c_str(), 0644), 0); },
       "Contents/pipe is a fifo"},
      {"a group-writable file",
       [](const fs::path& b) { fs::permissions(b / "Contents/Resources/notes.txt", fs::perms(0664)); },
       "Contents/Resources/notes.txt is writable by group or others"},
      {"a folder writable by others",
       [](const fs::path& b) { fs::permissions(b / "Contents/Resources", fs::perms(0757)); },
       "Contents/Resources is writable by group or others"},
      {"a setuid file",
       [](const fs::path& b) { ASSERT_EQ(::chmod((b / "Contents/bin/qd-vanteq").c_str(), 04755), 0); },
       "Contents/bin/qd-vanteq is setuid"},
      {"a tampered file list",
       [](const fs::path& b) {
         std::string list = read_text(b / kFileListFile);
         // The new team has the same six-letter length and the list stays well-formed JSON, so
         // what no longer fits is the signature made over the old bytes.
         list.replace(list.find("QDTEAM"), 6, "QDTEAN");
         write_text(b / kFileListFile, list);
       },
       "the file list is not signed"},
      {"no signature", [](const fs::path& b) { fs::remove(b / kFileListSignatureFile); }, "the bundle has no"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new bundle for each row, so one row's change cannot cause the next row's refusal.
    const fs::path bundle = signed_bundle();
    row.change(bundle);
    const auto verified = verify_bundle(bundle, keys_);
    // Must stop the test on failure, because error() may not be read from a result that holds a
    // value.
    ASSERT_FALSE(verified.has_value());
    EXPECT_TRUE(verified.error().starts_with(row.reason)) << verified.error();
  }
}

TEST_F(BundleSignature, OnlyTheTrustedKeysCount) {
  const fs::path bundle = signed_bundle();
  EXPECT_FALSE(verify_bundle(bundle, *KeySet::parse(TestKey::make().entry("other"))).has_value());
  EXPECT_FALSE(verify_bundle(bundle, KeySet()).has_value());
  // A key that does not match, placed first, does not end the search. The signer also counts under
  // the id "b", so the id chosen in SetUp plays no part.
  EXPECT_TRUE(verify_bundle(bundle, *KeySet::parse(TestKey::make().entry("a") + ";" + signer_.entry("b"))).has_value());
}

TEST_F(BundleSignature, AListNamingAPathTwiceIsUnreadable) {
  const std::string entry = R"({"path":"Contents/a","type":"file","size":1,"sha256":"00","mode":420})";
  // The control case: the same entry once is readable, so the refusal below comes from the
  // repetition alone.
  EXPECT_TRUE(read_file_list(R"({"v":1,"team":"T","files":[)" + entry + "]}").has_value());
  EXPECT_FALSE(read_file_list(R"({"v":1,"team":"T","files":[)" + entry + "," + entry + "]}").has_value());
  EXPECT_FALSE(read_file_list(R"({"v":2,"team":"T","files":[]})").has_value());
  EXPECT_FALSE(read_file_list(R"({"v":1,"team":"T","team":"U","files":[]})").has_value());
  EXPECT_FALSE(read_file_list(R"({"v":1,"team":"T","files":[{"path":"a","type":"fifo"}]})").has_value());
}

TEST_F(BundleSignature, SigningRefusesWhatVerificationWouldRefuse) {
  // Built without signed_bundle, which would record a failure when signing is refused.
  const fs::path bundle = make_bundle(dir_, "0.1.1");
  fs::create_symlink("/tmp", bundle / "Contents/tmp");
  const auto signed_ok = sign_bundle(bundle, "QDTEAM", signer_.seed);
  ASSERT_FALSE(signed_ok.has_value());
  EXPECT_EQ(signed_ok.error(), "link Contents/tmp is absolute");
  // A refused signing leaves no file list behind.
  EXPECT_FALSE(fs::exists(bundle / kFileListFile));
}

TEST_F(BundleSignature, AnEmptyOrNotSetTeamIsNoTeam) {
  const fs::path bundle = make_bundle(dir_, "0.1.0");
  EXPECT_EQ(team_identifier(bundle), std::nullopt);  // no file list at all
  for (const std::string_view team : {"not set", "", "  ", " not set\t"}) {
    // The bundle is never signed here, so team_identifier answers from the list alone, without
    // verifying it.
    write_text(bundle / kFileListFile, R"({"v":1,"team":")" + std::string(team) + R"(","files":[]})");
    EXPECT_EQ(team_identifier(bundle), std::nullopt) << team;
  }
  // White space around a real team is trimmed off, not treated as an error.
  write_text(bundle / kFileListFile, R"({"v":1,"team":" QDTEAM ","files":[]})");
  EXPECT_EQ(team_identifier(bundle), "QDTEAM");
}

TEST(BundleLookup, FindsTheNearestAppFolder) {
  EXPECT_EQ(find_running_bundle("/opt/QD-Vanteq.app/Contents/bin/qd-vanteq"), fs::path("/opt/QD-Vanteq.app"));
  // With nested app folders the innermost one around the program wins.
  EXPECT_EQ(find_running_bundle("/a/Outer.app/b/Inner.app/Contents/bin/x"), fs::path("/a/Outer.app/b/Inner.app"));
  EXPECT_EQ(find_running_bundle("/usr/bin/qd-vanteq"), std::nullopt);
  EXPECT_EQ(find_running_bundle("/opt/.app/bin/x"), std::nullopt);     // the dot starts the name
  EXPECT_EQ(find_running_bundle("/opt/X.App/bin/x"), std::nullopt);    // letter case counts
  EXPECT_EQ(find_running_bundle("/opt/X.app.old/bin/x"), std::nullopt);
  // Only the last extension counts, and a bare "app" has none.
  EXPECT_TRUE(has_app_extension("a.b.app"));
  EXPECT_FALSE(has_app_extension("app"));
}

}  // namespace
}  // namespace qd_vanteq_lib::update
