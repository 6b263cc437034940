// swap_bundle's refusals (nothing changes, no staging folder stays), the
// archive listing rule and the swap script on its own.
#include "update/installer.hpp"

#include <functional>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "update/bundle.hpp"
#include "update/bundle_fixtures.hpp"
#include "update/signature.hpp"
#include "update/test_keys.hpp"

namespace qd_vanteq_lib::update {
namespace {

using namespace testing;  // NOLINT: the fixtures of this folder

TEST(ArchiveListing, RefusesAbsoluteAndParentEntriesOnly) {
  struct Row {
    std::string_view listing;
    bool safe;
  };
  const Row rows[] = {
      {"QD-Vanteq.app/\nQD-Vanteq.app/Contents/\n", true},
      {"QD-Vanteq.app/a..b\nQD-Vanteq.app/...\n", true},
      {"QD-Vanteq.app/..x/\n", true},
      {"", true},
      {"/etc/passwd", false},
      {"QD-Vanteq.app/\n/abs\n", false},
      {"../x", false},
      {"..", false},
      {"QD-Vanteq.app/../../x", false},
      {"QD-Vanteq.app/Contents/..", false},
      {"QD-Vanteq.app/..\r\n", false},  // a carriage return before the line feed is not part of the name
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.listing);
    EXPECT_EQ(is_safe_listing(row.listing), row.safe);
  }
}

TEST(SwapScript, KeepsItsArgumentsAndStartsTheBundledExecutable) {
  const std::string_view script = swap_script();
  EXPECT_TRUE(script.starts_with("#!/bin/sh\nPID=\"$1\"; OLD=\"$2\"; NEW=\"$3\"; BAK=\"$OLD.update-old\"\n"));
  EXPECT_NE(script.find("\"$OLD/Contents/bin/qd-vanteq\""), std::string_view::npos);
  EXPECT_TRUE(script.ends_with("rm -rf \"$(dirname \"$0\")\"\n"));
}

class SwapBundle : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fresh_dir("update-installer");
    running_ = make_bundle(dir_ / "install", "0.1.0");
    ASSERT_TRUE(sign_bundle(running_, "QDTEAM", signer_.seed).has_value());
    updates_ = dir_ / "data" / "updates";
    keys_ = *KeySet::parse(signer_.entry("bundle"));
    target_ = InstallTarget{running_ / "Contents/bin/qd-vanteq", static_cast<int>(::getpid())};
  }

  // A signed 0.1.1 bundle in a folder of its own, changed by `change`, archived.
  fs::path archive_of(const std::function<void(const fs::path&)>& change = {}, std::string_view team = "QDTEAM",
                      const TestKey* key = nullptr) {
    const fs::path folder = dir_ / ("new-" + std::to_string(++count_));
    const fs::path bundle = make_bundle(folder, "0.1.1");
    EXPECT_TRUE(sign_bundle(bundle, std::string(team), (key ? *key : signer_).seed).has_value());
    if (change) {
      change(bundle);
    }
    return archive_folder(folder, {"QD-Vanteq.app"});
  }

  fs::path archive_folder(const fs::path& folder, const std::vector<std::string>& entries) {
    const fs::path archive = dir_ / ("archive-" + std::to_string(++count_) + ".tar.gz");
    make_archive(folder, entries, archive);
    return archive;
  }

  std::expected<void, UpdateError> swap(const fs::path& archive, std::string_view version = "0.1.1") {
    return swap_bundle(archive, version, updates_, target_, keys_);
  }

  // The running bundle as it was, and no staging folder left behind.
  void expect_nothing_changed() {
    EXPECT_EQ(info_value(running_, "version"), "0.1.0");
    EXPECT_TRUE(verify_bundle(running_, keys_).has_value());
    EXPECT_FALSE(fs::exists(updates_ / ("stage-" + std::to_string(target_.pid))));
    EXPECT_FALSE(fs::exists(dir_ / "install" / ("QD-Vanteq.app.update-old")));
    EXPECT_FALSE(fs::exists(dir_ / "install" / (".qdvq-write-probe-" + std::to_string(target_.pid))));
  }

  fs::path dir_;
  fs::path running_;
  fs::path updates_;
  int count_ = 0;
  TestKey signer_ = TestKey::make();
  KeySet keys_;
  InstallTarget target_;
};

TEST_F(SwapBundle, RefusesEveryBadArchiveOrBundle) {
  const TestKey stranger = TestKey::make();
  struct Row {
    std::string name;
    std::function<fs::path()> archive;
    std::string version;
    UpdateError error;
  };
  const std::vector<Row> rows = {
      {"an extra file", [&] { return archive_of([](auto& b) { write_text(b / "Contents/bin/extra", "x"); }); },
       "0.1.1", UpdateError::BadManifest},
      {"a changed file",
       [&] { return archive_of([](auto& b) { write_text(b / "Contents/bin/qd-vanteq", "#!/bin/sh\n", fs::perms(0755)); }); },
       "0.1.1", UpdateError::BadManifest},
      {"a missing file", [&] { return archive_of([](auto& b) { fs::remove(b / "Contents/Resources/notes.txt"); }); },
       "0.1.1", UpdateError::BadManifest},
      {"an escaping link",
       [&] { return archive_of([](auto& b) { fs::create_symlink("../../../../etc", b / "Contents/etc"); }); },
       "0.1.1", UpdateError::BadManifest},
      {"the wrong team", [&] { return archive_of({}, "OTHERTEAM"); }, "0.1.1", UpdateError::BadManifest},
      {"an untrusted key", [&] { return archive_of({}, "QDTEAM", &stranger); }, "0.1.1", UpdateError::BadManifest},
      {"no signature",
       [&] {
         return archive_of([](auto& b) { fs::remove_all(b / "Contents/Signature"); });
       },
       "0.1.1", UpdateError::BadManifest},
      {"another identifier",
       [&] {
         const fs::path folder = dir_ / "other-id";
         const fs::path bundle = make_bundle(folder, "0.1.1", "exit 0", "com.example.other");
         EXPECT_TRUE(sign_bundle(bundle, "QDTEAM", signer_.seed).has_value());
         return archive_folder(folder, {"QD-Vanteq.app"});
       },
       "0.1.1", UpdateError::BadManifest},
      {"a version that is only equal when parsed", [&] { return archive_of(); }, "v0.1.1", UpdateError::BadManifest},
      {"two bundles",
       [&] {
         const fs::path folder = dir_ / "two";
         EXPECT_TRUE(sign_bundle(make_bundle(folder, "0.1.1"), "QDTEAM", signer_.seed).has_value());
         EXPECT_TRUE(sign_bundle(make_bundle(folder / "b", "0.1.1"), "QDTEAM", signer_.seed).has_value());
         fs::rename(folder / "b" / "QD-Vanteq.app", folder / "Second.app");
         return archive_folder(folder, {"QD-Vanteq.app", "Second.app"});
       },
       "0.1.1", UpdateError::BadManifest},
      {"the bundle in a subfolder",
       [&] {
         const fs::path folder = dir_ / "nested";
         EXPECT_TRUE(sign_bundle(make_bundle(folder / "inner", "0.1.1"), "QDTEAM", signer_.seed).has_value());
         return archive_folder(folder, {"inner"});
       },
       "0.1.1", UpdateError::BadManifest},
      {"a bundle that is a link",
       [&] {
         const fs::path folder = dir_ / "linked";
         make_bundle(folder / "real", "0.1.1");
         fs::create_symlink("real/QD-Vanteq.app", folder / "QD-Vanteq.app");
         return archive_folder(folder, {"QD-Vanteq.app"});
       },
       "0.1.1", UpdateError::BadManifest},
      {"a parent entry",
       [&] {
         write_text(dir_ / "outside.txt", "x");
         const fs::path archive = dir_ / "dotdot.tar.gz";
         EXPECT_TRUE(command_succeeds("/usr/bin/tar", {"-czPf", archive.native(), "-C", running_.native(), "../../outside.txt"}));
         return archive;
       },
       "0.1.1", UpdateError::BadManifest},
      {"an absolute entry",
       [&] {
         const fs::path archive = dir_ / "absolute.tar.gz";
         EXPECT_TRUE(command_succeeds("/usr/bin/tar", {"-czPf", archive.native(), (dir_ / "install").native()}));
         return archive;
       },
       "0.1.1", UpdateError::BadManifest},
      {"not an archive",
       [&] {
         write_text(dir_ / "junk.tar.gz", "not gzip");
         return dir_ / "junk.tar.gz";
       },
       "0.1.1", UpdateError::IoError},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path archive = row.archive();
    const auto result = swap(archive, row.version);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), row.error) << code_string(result.error());
    expect_nothing_changed();
  }
}

TEST_F(SwapBundle, NeedsARunningBundle) {
  target_.executable = dir_ / "bin" / "qd-vanteq";
  const auto result = swap(archive_of());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), UpdateError::IoError);
  expect_nothing_changed();
}

TEST_F(SwapBundle, RefusesAFolderItCannotWriteTo) {
  const fs::path archive = archive_of();
  if (::geteuid() != 0) {
    fs::permissions(dir_ / "install", fs::perms(0555));
    const auto result = swap(archive);
    fs::permissions(dir_ / "install", fs::perms(0755));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), UpdateError::IoError);
    expect_nothing_changed();
    return;
  }
  // Root may write anywhere: try as the unprivileged user "nobody" in a child.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
      ::_exit(77);
    }
    const auto result = swap(archive);
    ::_exit(!result.has_value() && result.error() == UpdateError::IoError ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) {
    GTEST_SKIP() << "no unprivileged user to try an unwritable folder with";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0);
  expect_nothing_changed();
}

TEST_F(SwapBundle, AnUnsignedRunningBundleSkipsTheTeamAndSignatureCheck) {
  fs::remove_all(running_ / "Contents/Signature");
  Sleeper old_app;
  ASSERT_GT(old_app.pid(), 0);
  target_.pid = old_app.pid();
  const fs::path marker = dir_ / "started";
  const fs::path folder = dir_ / "unsigned";
  make_bundle(folder, "0.1.1", "echo \"$0\" > '" + marker.native() + "'");
  ASSERT_TRUE(swap(archive_folder(folder, {"QD-Vanteq.app"})).has_value());
  EXPECT_FALSE(fs::exists(marker));  // the script waits for the old process
  old_app.stop();
  ASSERT_TRUE(eventually([&] { return fs::exists(marker) && !fs::exists(updates_ / ("stage-" + std::to_string(target_.pid))); }));
  EXPECT_EQ(read_text(marker), (running_ / "Contents/bin/qd-vanteq").native() + "\n");
  EXPECT_EQ(info_value(running_, "version"), "0.1.1");
  EXPECT_FALSE(fs::exists(dir_ / "install" / "QD-Vanteq.app.update-old"));
}

// The script run by hand: refusals, and the old bundle put back and started
// again when the second move fails.
class SwapScriptRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fresh_dir("update-script");
    old_ = make_bundle(dir_ / "install", "0.1.0", "echo old > '" + (dir_ / "marker").native() + "'");
    stage_ = dir_ / "data" / "updates" / ("stage-" + std::to_string(gone_.pid()));
    write_text(stage_ / "swap.sh", swap_script(), fs::perms(0700));
    gone_.stop();
  }
  bool run(const fs::path& script, const std::string& old_path, const std::string& new_path) {
    return command_succeeds("/bin/sh", {script.native(), std::to_string(pid_), old_path, new_path});
  }

  Sleeper gone_;  // a process id that has ended
  int pid_ = gone_.pid();
  fs::path dir_;
  fs::path old_;
  fs::path stage_;
};

TEST_F(SwapScriptRun, PutsTheOldBundleBackWhenTheNewOneCannotMove) {
  EXPECT_TRUE(run(stage_ / "swap.sh", old_.native(), (stage_ / "Missing.app").native()));
  ASSERT_TRUE(eventually([&] { return fs::exists(dir_ / "marker"); }));
  EXPECT_EQ(read_text(dir_ / "marker"), "old\n");
  EXPECT_EQ(info_value(old_, "version"), "0.1.0");
  EXPECT_FALSE(fs::exists(dir_ / "install" / "QD-Vanteq.app.update-old"));
  EXPECT_FALSE(fs::exists(stage_));
}

TEST_F(SwapScriptRun, RefusesOutsideItsStagingFolderOrWithRelativePaths) {
  write_text(dir_ / "swap.sh", swap_script(), fs::perms(0700));
  const fs::path fresh = make_bundle(stage_, "0.1.1");
  EXPECT_FALSE(run(dir_ / "swap.sh", old_.native(), fresh.native()));
  EXPECT_FALSE(run(stage_ / "swap.sh", "install/QD-Vanteq.app", fresh.native()));
  EXPECT_FALSE(run(stage_ / "swap.sh", old_.native(), "QD-Vanteq.app"));
  EXPECT_EQ(info_value(old_, "version"), "0.1.0");
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_FALSE(fs::exists(dir_ / "marker"));
}

}  // namespace
}  // namespace qd_vanteq_lib::update
