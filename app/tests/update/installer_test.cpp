// swap_bundle: its refusals (nothing changes, no staging folder stays),
// what it takes from the archive, the user's environment and the folders it
// stages in; the archive listing rule and the swap script on its own.
#include "update/installer.hpp"

#include <cstdlib>
#include <functional>

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "update/bundle.hpp"
#include "update/bundle_fixtures.hpp"
#include "update/download.hpp"
#include "update/signature.hpp"
#include "update/test_keys.hpp"

namespace qd_vanteq_lib::update {
namespace {

using namespace testing;  // NOLINT: the fixtures of this folder

// Writes files.json and files.sig for `list` exactly as given, signed by
// `key`: a list the signing tool would refuse to make, as a careless or
// hostile packer's could be.
void sign_list(const fs::path& bundle, const FileList& list, const TestKey& key) {
  // The string is made once, then both written and signed, so the signature matches the file byte
  // for byte however wrong the list is.
  const std::string json = write_file_list(list);
  write_text(bundle / kFileListFile, json);
  const std::vector<std::uint8_t> signature = key.sign(bytes_of(json));
  write_text(bundle / kFileListSignatureFile, std::string(signature.begin(), signature.end()));
}

std::uint32_t mode_of(const fs::path& path) {
  // lstat reports a link itself and not its target. A failed call gives a value that no mode
  // masked with 07777 can equal, so a missing path fails the comparison instead of passing by
  // chance.
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? static_cast<std::uint32_t>(info.st_mode & 07777) : 0xffffffffU;
}

// Runs `work` in a child process as the unprivileged account "nobody" and
// returns its exit status; none when this process cannot switch accounts.
std::optional<int> as_other_account(const std::function<int()>& work) {
  // Only root is taken to be able to switch accounts; others get none without a fork.
  if (::geteuid() != 0) {
    return std::nullopt;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    return std::nullopt;
  }
  if (child == 0) {
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups. Status 77 marks a failed switch, so `work` must not return 77 itself. Leaving by
    // _exit keeps the child from running the parent's exit handlers or going on with the tests.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
      ::_exit(77);
    }
    ::_exit(work());
  }
  int status = 0;
  // A child ended by a signal also counts as none, so callers cannot tell a crash in `work` from a
  // missing right to switch.
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 77) {
    return std::nullopt;
  }
  return WEXITSTATUS(status);
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  // Only the pointer to the name is kept, so the name must outlive the object; string literals do.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      // The old value is copied because the pointer from getenv may no longer hold it once setenv
      // has run.
      old_ = old;
    }
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    // A variable that was unset is removed again rather than set to an empty string, which
    // programs can treat differently.
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, possibly after someone else had changed it.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Checks the listing text alone, without any archive or extraction.
TEST(ArchiveListing, RefusesAbsoluteAndParentEntriesOnly) {
  struct Row {
    std::string_view listing;
    bool safe;
  };
  // Only a whole path component of ".." is refused. "a..b", "..." and "..x" merely contain dots
  // and pass, while ".." counts at the start, in the middle and at the end. One bad line is enough
  // to refuse the listing, and an empty listing passes.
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
  // The first lines fix the argument order: process id, old bundle, new bundle. SwapScriptRun
  // passes its arguments in the same order.
  EXPECT_TRUE(script.starts_with("#!/bin/sh\nPID=\"$1\"; OLD=\"$2\"; NEW=\"$3\"; BAK=\"$OLD.update-old\"\n"));
  EXPECT_NE(script.find("\"$OLD/Contents/bin/qd-vanteq\""), std::string_view::npos);
  // Removing its own folder is the script's last step, which is why finish_swap can take the end
  // of the staging folder as the end of the swap.
  EXPECT_TRUE(script.ends_with("rm -rf \"$(dirname \"$0\")\"\n"));
}

// Gives each test a signed, "running" 0.1.0 bundle under install and an updates folder path that
// does not exist yet. Helpers build 0.1.1 archives, pass them through reverify and swap_bundle,
// and compare the disk afterwards.
class SwapBundle : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fresh_dir("update-installer");
    running_ = make_bundle(dir_ / "install", "0.1.0");
    ASSERT_TRUE(sign_bundle(running_, "QDTEAM", signer_.seed).has_value());
    updates_ = dir_ / "data" / "updates";
    keys_ = *KeySet::parse(signer_.entry("bundle"));
    // The process id is the test's own, which suits refusals. A test that expects a swap to
    // succeed puts a Sleeper's id here first, because the script waits for that process to end.
    target_ = InstallTarget{running_ / "Contents/bin/qd-vanteq", static_cast<int>(::getpid())};
  }

  // A signed 0.1.1 bundle in a folder of its own, changed by `change`, archived.
  fs::path archive_of(const std::function<void(const fs::path&)>& change = {}, std::string_view team = "QDTEAM",
                      const TestKey* key = nullptr) {
    // Folders and archives draw on one counter, so names do not repeat within a test: the first
    // call makes new-1 and archive-2.
    const fs::path folder = dir_ / ("new-" + std::to_string(++count_));
    const fs::path bundle = make_bundle(folder, "0.1.1");
    // Signing comes before `change`, so whatever `change` does is a departure from the signed
    // list. A test that wants a valid signature over its edit must sign again.
    EXPECT_TRUE(sign_bundle(bundle, std::string(team), (key ? *key : signer_).seed).has_value());
    if (change) {
      change(bundle);
    }
    return archive_folder(folder, {"QD-Vanteq.app"});
  }

  // The entry "." archives the folder itself too, so its mode travels as the top entry; a bundle
  // name leaves that entry out.
  fs::path archive_folder(const fs::path& folder, const std::vector<std::string>& entries) {
    const fs::path archive = dir_ / ("archive-" + std::to_string(++count_) + ".tar.gz");
    make_archive(folder, entries, archive);
    return archive;
  }

  // Opens the archive as the runtime does, with a manifest made for it, and swaps.
  std::expected<void, UpdateError> swap(const fs::path& archive, std::string_view version = "0.1.1") {
    Manifest manifest;
    // Size and digest are taken from the archive itself, so reverify has nothing to object to and
    // a refusal comes from swap_bundle.
    manifest.size = fs::file_size(archive);
    manifest.sha256 = file_sha256(archive).value_or("");
    const auto verified = reverify(archive, manifest);
    // Callers mostly expect an error, so without the added failure a broken setup could pass as
    // the refusal they wait for.
    if (!verified) {
      ADD_FAILURE() << "the archive cannot be opened";
      return std::unexpected(verified.error());
    }
    return swap_bundle(*verified, version, updates_, target_, keys_);
  }

  // The path follows target_.pid at the time of the call, so the id must be set before the swap
  // and left alone afterwards.
  [[nodiscard]] fs::path stage() const { return updates_ / ("stage-" + std::to_string(target_.pid)); }

  // A signed 0.1.1 bundle whose signed list is edited by `change` and
  // signed again as it is.
  fs::path archive_with_list(const std::function<void(const fs::path&, FileList&)>& change) {
    // archive_of has already signed the bundle; this reads that list back, edits it and replaces
    // both list and signature. The ASSERT leaves only the lambda, so after a failure the archive
    // is still made, with its first signature.
    return archive_of([&](const fs::path& bundle) {
      auto list = read_file_list(read_text(bundle / kFileListFile));
      ASSERT_TRUE(list.has_value());
      change(bundle, *list);
      sign_list(bundle, *list, signer_);
    });
  }

  // Lets the waiting swap script go on and waits until it has ended.
  void finish_swap(Sleeper& old_app) {
    // The script waits for this process, so the staging folder stays open to inspection until
    // here. Checks on staged files belong before this call, checks on the installed bundle after
    // it.
    old_app.stop();
    EXPECT_TRUE(eventually([&] { return !fs::exists(stage()); }));
  }

  // The running bundle as it was, and no staging folder left behind.
  void expect_nothing_changed() {
    EXPECT_EQ(info_value(running_, "version"), "0.1.0");
    // The keys are parsed afresh instead of using keys_, because one test empties keys_ and still
    // calls this.
    EXPECT_TRUE(verify_bundle(running_, *KeySet::parse(signer_.entry("bundle"))).has_value());
    EXPECT_FALSE(fs::exists(stage()));
    EXPECT_FALSE(fs::exists(dir_ / "install" / ("QD-Vanteq.app.update-old")));
    // The write test on the install folder must clean up its probe file as well.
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

// Each row builds its archive only when its turn comes, and all rows share one running bundle.
// That works because every row ends by checking that the bundle is untouched, so the next starts
// from the same state.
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
      {"a group-writable file, signed as such, under a world-writable top entry",
       [&] {
         // The list is written by hand with the file's real mode, 0664. Size, digest and mode then
         // agree with the disk, so the refusal cannot come from a mismatch.
         const fs::path folder = dir_ / "loose";
         const fs::path bundle = make_bundle(folder, "0.1.1");
         fs::permissions(bundle / "Contents/Resources/notes.txt", fs::perms(0664));
         // Parsing an empty list gives a valid version and team to which the entries are added.
         auto list = *read_file_list(R"({"v":1,"team":"QDTEAM","files":[]})");
         for (const char* path : {"Contents/Info.json", "Contents/Resources/notes.txt", "Contents/bin/qd-vanteq"}) {
           const auto mode = static_cast<std::uint32_t>(fs::status(bundle / path).permissions());
           list.entries.push_back(BundleEntry{.path = path,
                                              .size = fs::file_size(bundle / path),
                                              .sha256 = *file_sha256(bundle / path),
                                              .mode = mode});
         }
         // The link needs an entry too, or the bundle would be refused for an unlisted item
         // instead.
         list.entries.push_back(
             BundleEntry{.path = "Contents/Resources/launcher", .is_link = true, .target = "../bin/qd-vanteq"});
         sign_list(bundle, list, signer_);
         // Archiving "." carries this 0777 into the top entry.
         fs::permissions(folder, fs::perms(0777));
         return archive_folder(folder, {"."});
       },
       "0.1.1", UpdateError::BadManifest},
      {"a link that leaves the bundle once it is out of the staging folder",
       [&] {
         return archive_with_list([&](const fs::path& bundle, FileList& list) {
           // From Contents/Resources, four steps up lead through Contents, the bundle and the
           // stage folder to the updates folder, so while staged the link reaches the bundle's own
           // Info.json. From install/QD-Vanteq.app the same four steps end at dir_, outside the
           // bundle.
           const std::string target =
               "../../../../stage-" + std::to_string(target_.pid) + "/QD-Vanteq.app/Contents/Info.json";
           fs::create_symlink(target, bundle / "Contents/Resources/staged");
           // Listed and signed, so only where the link leads can be at fault.
           list.entries.push_back(BundleEntry{.path = "Contents/Resources/staged", .is_link = true, .target = target});
         });
       },
       "0.1.1", UpdateError::BadManifest},
      {"a link back in through a bundle name that the rename changes",
       [&] {
         const fs::path folder = dir_ / "renamed";
         // Three steps up and down again through "Other.app" lands in the bundle only while it has
         // that name. Installed as QD-Vanteq.app, the link would point to a neighbour. Signing
         // comes last so that the list covers the link.
         fs::rename(make_bundle(folder, "0.1.1"), folder / "Other.app");
         fs::create_symlink("../../../Other.app/Contents/Info.json", folder / "Other.app/Contents/Resources/info");
         EXPECT_TRUE(sign_bundle(folder / "Other.app", "QDTEAM", signer_.seed).has_value());
         return archive_folder(folder, {"Other.app"});
       },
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
         // Team, key and version are the usual ones; only the identifier differs.
         const fs::path bundle = make_bundle(folder, "0.1.1", "exit 0", "com.example.other");
         EXPECT_TRUE(sign_bundle(bundle, "QDTEAM", signer_.seed).has_value());
         return archive_folder(folder, {"QD-Vanteq.app"});
       },
       "0.1.1", UpdateError::BadManifest},
      {"a version that is only equal when parsed", [&] { return archive_of(); }, "v0.1.1", UpdateError::BadManifest},
      {"two bundles",
       [&] {
         const fs::path folder = dir_ / "two";
         // Both bundles are properly signed, so their number is the only thing wrong. The second
         // is built in b because make_bundle gives both the same name.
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
         // Only the link goes into the archive; the real bundle stays behind.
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
         // -P keeps tar from stripping the leading "../" from the member name. Two steps up from
         // install/QD-Vanteq.app is dir_, where outside.txt was written.
         EXPECT_TRUE(command_succeeds("/usr/bin/tar", {"-czPf", archive.native(), "-C", running_.native(), "../../outside.txt"}));
         return archive;
       },
       "0.1.1", UpdateError::BadManifest},
      {"an absolute entry",
       [&] {
         const fs::path archive = dir_ / "absolute.tar.gz";
         // Here -P keeps the leading slash.
         EXPECT_TRUE(command_succeeds("/usr/bin/tar", {"-czPf", archive.native(), (dir_ / "install").native()}));
         return archive;
       },
       "0.1.1", UpdateError::BadManifest},
      {"not an archive",
       [&] {
         // The one row with IoError: a file that cannot be read as an archive is told apart from
         // an archive whose contents are refused.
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
  // This path has no Contents/bin above it, so no running bundle can be found from it.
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
    // The mode is restored before the first ASSERT, which could otherwise leave the test early
    // with the folder still locked.
    fs::permissions(dir_ / "install", fs::perms(0755));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), UpdateError::IoError);
    expect_nothing_changed();
    return;
  }
  // Root may write anywhere: try as the unprivileged user "nobody" in a child.
  const pid_t child = ::fork();
  // The child works on a copy of the fixture, and target_.pid still holds the parent's id there.
  // The parent's stage() therefore names the same folder the child would have used.
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
      ::_exit(77);
    }
    // Test failures recorded in the child would be lost, so the outcome travels as an exit status:
    // 0 for IoError, 1 for anything else, 77 when the account could not be switched.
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

TEST_F(SwapBundle, TakesNoFolderModeFromTheArchive) {
  Sleeper old_app;
  ASSERT_GT(old_app.pid(), 0);
  // The living process holds the script back, so the staged files can be examined below.
  target_.pid = old_app.pid();
  const fs::path folder = dir_ / "loose";
  const fs::path bundle = make_bundle(folder, "0.1.1");
  ASSERT_TRUE(sign_bundle(bundle, "QDTEAM", signer_.seed).has_value());
  fs::permissions(folder, fs::perms(0777));  // the archive's "./" entry
  // These changes come after signing and the swap still succeeds: the signed list holds files and
  // links, not folder modes. Extraction must therefore set folder modes by itself.
  fs::permissions(bundle / "Contents", fs::perms(0777));
  fs::permissions(bundle / "Contents/Resources", fs::perms(0775));
  ASSERT_TRUE(swap(archive_folder(folder, {"."})).has_value());
  // The top entry said 0777, but the staging folder stays closed to other accounts.
  EXPECT_EQ(mode_of(stage()), 0700u);
  EXPECT_EQ(mode_of(stage() / "QD-Vanteq.app"), 0755u);
  EXPECT_EQ(mode_of(stage() / "QD-Vanteq.app/Contents"), 0755u);
  EXPECT_EQ(mode_of(stage() / "QD-Vanteq.app/Contents/Resources"), 0755u);
  EXPECT_EQ(mode_of(stage() / "QD-Vanteq.app/Contents/bin/qd-vanteq"), 0755u);  // file modes are the signed ones
  EXPECT_EQ(mode_of(stage() / "QD-Vanteq.app/Contents/Info.json"), 0644u);
  finish_swap(old_app);
  EXPECT_EQ(info_value(running_, "version"), "0.1.1");
}

TEST_F(SwapBundle, TheUsersTarOptionsChangeNothing) {
  // A link member to a folder outside, then a member under the link: tar
  // writes through the link only when told to keep names absolute (-P).
  const fs::path outside = dir_ / "outside";
  // The target folder exists beforehand, so a write through the link would succeed and leave a
  // trace.
  fs::create_directories(outside);
  // Two source trees are needed because "out" must be a link in one member and a folder in the
  // other, which one tree cannot hold.
  fs::create_directories(dir_ / "link-side" / "QD-Vanteq.app");
  fs::create_symlink(outside, dir_ / "link-side" / "QD-Vanteq.app/out");
  write_text(dir_ / "file-side" / "QD-Vanteq.app/out/planted", "planted\n");
  const fs::path tar = dir_ / "through-link.tar";
  ASSERT_TRUE(command_succeeds("/usr/bin/tar",
                               {"-cf", tar.native(), "-C", (dir_ / "link-side").native(), "QD-Vanteq.app/out"}));
  // -r appends, which puts the file after the link. Tar cannot append to a compressed archive, so
  // gzip runs as a separate step.
  ASSERT_TRUE(command_succeeds("/usr/bin/tar",
                               {"-rf", tar.native(), "-C", (dir_ / "file-side").native(), "QD-Vanteq.app/out/planted"}));
  ASSERT_TRUE(command_succeeds("/usr/bin/gzip", {"-n", tar.native()}));

  // GNU tar reads extra options from this variable. It is set only after the archive is built, so
  // that just the swap runs under it.
  const ScopedEnv options("TAR_OPTIONS", "-P");
  const auto result = swap(dir_ / "through-link.tar.gz");
  ASSERT_FALSE(result.has_value());
  // The refusal alone is not enough, since extraction might have written outside before the bundle
  // was rejected.
  EXPECT_FALSE(fs::exists(outside / "planted"));
  expect_nothing_changed();
}

TEST_F(SwapBundle, TheToolsNeedNothingFromTheUsersEnvironment) {
  Sleeper old_app;
  ASSERT_GT(old_app.pid(), 0);
  target_.pid = old_app.pid();
  const fs::path archive = archive_of();
  // A gzip of the user's own that fails and leaves a trace.
  const fs::path tools = dir_ / "tools";
  write_text(tools / "gzip", "#!/bin/sh\n: > '" + (dir_ / "user-gzip-ran").native() + "'\nexit 1\n", fs::perms(0755));
  // The user's tools come first in the path, so a lookup of "gzip" through this PATH would find
  // the failing script. setenv copies the text, so the temporary string may go after this line.
  const ScopedEnv path("PATH", (tools.native() + ":" + std::getenv("PATH")).c_str());
  // gzip takes default options from this variable, and an unknown one would make it fail.
  const ScopedEnv gzip("GZIP", "--no-such-option");
  const ScopedEnv locale("LC_ALL", "xx_XX.nothing");
  ASSERT_TRUE(swap(archive).has_value());
  // The trace file tells apart a tool that was never run from one whose failure was ignored.
  EXPECT_FALSE(fs::exists(dir_ / "user-gzip-ran"));
  EXPECT_TRUE(fs::exists(stage() / "QD-Vanteq.app/Contents/Info.json"));
  finish_swap(old_app);
}

TEST_F(SwapBundle, ASecondAccountCannotReachTheStagingFolder) {
  fs::create_directories(updates_);
  fs::permissions(updates_, fs::perms(0777));  // as a loose umask or an older version left it
  Sleeper old_app;
  ASSERT_GT(old_app.pid(), 0);
  target_.pid = old_app.pid();
  ASSERT_TRUE(swap(archive_of()).has_value());
  // The existing folder was tightened from 0777, not merely accepted.
  EXPECT_EQ(mode_of(updates_), 0700u);
  EXPECT_EQ(mode_of(stage()), 0700u);
  // Between the checks and the swap, another account would rename the
  // staging folder away and put a bundle of its own under its name.
  const fs::path staged = stage();
  const fs::path away = updates_ / "away";
  // Renaming or creating an entry needs write access to the updates folder, so either call
  // succeeding gives 1. Status 2 keeps an unreachable test folder from looking like a successful
  // defence.
  const auto status = as_other_account([&] {
    struct stat info {};
    if (::stat(updates_.c_str(), &info) != 0) {
      return 2;  // the test folder itself is out of reach
    }
    return ::rename(staged.c_str(), away.c_str()) == 0 || ::mkdir(away.c_str(), 0777) == 0 ? 1 : 0;
  });
  if (status == 2) {
    GTEST_SKIP() << "the test folder cannot be reached by another account";
  }
  // None means accounts could not be switched; the mode checks above then stand alone.
  if (status) {
    EXPECT_EQ(*status, 0) << "another account changed the updates folder";
  }
  EXPECT_TRUE(fs::exists(staged / "swap.sh"));
  finish_swap(old_app);
  EXPECT_EQ(info_value(running_, "version"), "0.1.1");
}

TEST_F(SwapBundle, StagesOnlyInAnUpdatesFolderOfItsOwn) {
  struct Row {
    std::string name;
    std::function<void()> arrange;
  };
  // Lies outside the updates path, so anything that followed the link would show up here.
  const fs::path elsewhere = dir_ / "elsewhere";
  std::vector<Row> rows = {
      {"a link to another folder", [&] {
         fs::create_directories(elsewhere);
         fs::create_directories(updates_.parent_path());
         fs::create_symlink(elsewhere, updates_);
       }}};
  // Giving a folder to another account takes root, so this row exists only then.
  if (::geteuid() == 0) {
    rows.push_back({"another account's folder", [&] {
                      fs::create_directories(updates_);
                      ASSERT_EQ(::chown(updates_.c_str(), 65534, 65534), 0);
                    }});
  }
  const fs::path archive = archive_of();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // remove_all on a link deletes the link and not its target, so the target is cleared
    // separately. Both must go before the next row arranges its own folder.
    fs::remove_all(updates_);
    fs::remove_all(elsewhere);
    row.arrange();
    const auto result = swap(archive);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), UpdateError::IoError);
    // Looks at the link's target directly, where staging through the link would have put its
    // folder.
    EXPECT_FALSE(fs::exists(elsewhere / ("stage-" + std::to_string(target_.pid))));
    expect_nothing_changed();
  }
}

TEST_F(SwapBundle, ExtractsTheBytesThatWereVerified) {
  Sleeper old_app;
  ASSERT_GT(old_app.pid(), 0);
  target_.pid = old_app.pid();
  const fs::path archive = archive_of();
  // Describes the first archive only; the replacement never goes through reverify.
  Manifest manifest;
  manifest.size = fs::file_size(archive);
  manifest.sha256 = *file_sha256(archive);
  // Another signed bundle of the same version, put at the archive's path
  // once the archive was verified.
  const fs::path folder = dir_ / "replacement";
  const fs::path bundle = make_bundle(folder, "0.1.1");
  // Changed before signing, so the replacement is valid in its own right and the text of this file
  // is what tells the two apart.
  write_text(bundle / "Contents/Resources/notes.txt", "replaced\n");
  ASSERT_TRUE(sign_bundle(bundle, "QDTEAM", signer_.seed).has_value());
  const fs::path replacement = archive_folder(folder, {"QD-Vanteq.app"});

  const auto verified = reverify(archive, manifest);
  ASSERT_TRUE(verified.has_value());
  // The rename puts a different file at the path after verification. A swap that opened the path
  // again would find a properly signed bundle and stage "replaced" without an error.
  fs::rename(replacement, archive);
  ASSERT_TRUE(swap_bundle(*verified, "0.1.1", updates_, target_, keys_).has_value());
  EXPECT_EQ(read_text(stage() / "QD-Vanteq.app/Contents/Resources/notes.txt"), "version 0.1.1\n");
  finish_swap(old_app);
}

// The new bundle is unsigned throughout, so a running bundle with a damaged list must not cause
// the signature check to be skipped.
TEST_F(SwapBundle, BundleKeysCheckTheNewBundleWhateverTheRunningOneSays) {
  struct Row {
    std::string name;
    std::function<void()> damage;  // to the running bundle's file list
  };
  const std::vector<Row> rows = {
      {"no file list", [&] { fs::remove_all(running_ / "Contents/Signature"); }},
      {"a malformed file list", [&] { write_text(running_ / kFileListFile, "{\"team\":"); }},
      {"an unreadable file list",
       [&] {
         // A folder under the file's name cannot be read as a file even by root, unlike a file
         // with mode 0000.
         fs::remove(running_ / kFileListFile);
         fs::create_directories(running_ / kFileListFile);
       }},
      {"no team", [&] { write_text(running_ / kFileListFile, R"({"v":1,"team":"not set","files":[]})"); }},
  };
  const fs::path folder = dir_ / "unsigned";
  make_bundle(folder, "0.1.1");
  const fs::path unsigned_archive = archive_folder(folder, {"QD-Vanteq.app"});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row damages the running bundle, so it is built and signed anew for the next.
    fs::remove_all(dir_ / "install");
    running_ = make_bundle(dir_ / "install", "0.1.0");
    ASSERT_TRUE(sign_bundle(running_, "QDTEAM", signer_.seed).has_value());
    row.damage();
    const auto result = swap(unsigned_archive);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), UpdateError::BadManifest);
    // expect_nothing_changed does not fit here: it verifies the running bundle's signature, which
    // the row has just broken.
    EXPECT_EQ(info_value(running_, "version"), "0.1.0");
    EXPECT_FALSE(fs::exists(stage()));
  }
}

TEST_F(SwapBundle, ABuildWithoutBundleKeysSkipsTheSignatureCheck) {
  // An empty key set stands for a build that has no bundle keys; SetUp had filled it.
  keys_ = KeySet();
  const fs::path loose = dir_ / "loose";
  fs::permissions(make_bundle(loose, "0.1.1") / "Contents/Resources/notes.txt", fs::perms(0666));
  const auto refused = swap(archive_folder(loose, {"QD-Vanteq.app"}));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), UpdateError::BadManifest);  // writable by others: refused all the same
  expect_nothing_changed();

  Sleeper old_app;
  ASSERT_GT(old_app.pid(), 0);
  // Changed only after the refusal was checked, since stage() follows this id.
  target_.pid = old_app.pid();
  const fs::path marker = dir_ / "started";
  const fs::path folder = dir_ / "unsigned";
  // The executable writes the path it was started by, which shows whether it ran from the install
  // folder or from staging.
  make_bundle(folder, "0.1.1", "echo \"$0\" > '" + marker.native() + "'");
  ASSERT_TRUE(swap(archive_folder(folder, {"QD-Vanteq.app"})).has_value());
  EXPECT_FALSE(fs::exists(marker));  // the script waits for the old process
  old_app.stop();
  // Starting the program and removing the staging folder are separate steps, so both are waited
  // for.
  ASSERT_TRUE(eventually([&] { return fs::exists(marker) && !fs::exists(stage()); }));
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
    // The folder is named after the sleeper's id, which must match the id given to the script. It
    // is read before the sleeper is stopped.
    stage_ = dir_ / "data" / "updates" / ("stage-" + std::to_string(gone_.pid()));
    write_text(stage_ / "swap.sh", swap_script(), fs::perms(0700));
    gone_.stop();
  }
  // True means that the script exited with 0. This does not say which bundle ended up in place;
  // the tests look for that themselves.
  bool run(const fs::path& script, const std::string& old_path, const std::string& new_path) {
    return command_succeeds("/bin/sh", {script.native(), std::to_string(pid_), old_path, new_path});
  }

  Sleeper gone_;  // a process id that has ended
  // Must be declared after gone_: members are initialised in order, and the id comes from the
  // started process.
  int pid_ = gone_.pid();
  fs::path dir_;
  fs::path old_;
  fs::path stage_;
};

TEST_F(SwapScriptRun, PutsTheOldBundleBackWhenTheNewOneCannotMove) {
  // The new path does not exist, so the old bundle moves away and the second move then fails. The
  // run still counts as a success because the old bundle is restored.
  EXPECT_TRUE(run(stage_ / "swap.sh", old_.native(), (stage_ / "Missing.app").native()));
  ASSERT_TRUE(eventually([&] { return fs::exists(dir_ / "marker"); }));
  EXPECT_EQ(read_text(dir_ / "marker"), "old\n");
  EXPECT_EQ(info_value(old_, "version"), "0.1.0");
  EXPECT_FALSE(fs::exists(dir_ / "install" / "QD-Vanteq.app.update-old"));
  EXPECT_FALSE(fs::exists(stage_));
}

TEST_F(SwapScriptRun, RefusesOutsideItsStagingFolderOrWithRelativePaths) {
  // The same script text in dir_, which is not a stage folder; the arguments of that run are
  // otherwise good.
  write_text(dir_ / "swap.sh", swap_script(), fs::perms(0700));
  const fs::path fresh = make_bundle(stage_, "0.1.1");
  EXPECT_FALSE(run(dir_ / "swap.sh", old_.native(), fresh.native()));
  // From here on the script lies in its proper place and one path at a time is wrong: relative
  // old, relative new, then a link as old and a link as new.
  EXPECT_FALSE(run(stage_ / "swap.sh", "install/QD-Vanteq.app", fresh.native()));
  EXPECT_FALSE(run(stage_ / "swap.sh", old_.native(), "QD-Vanteq.app"));
  fs::create_symlink(old_, dir_ / "install" / "Linked.app");
  EXPECT_FALSE(run(stage_ / "swap.sh", (dir_ / "install" / "Linked.app").native(), fresh.native()));
  fs::create_symlink(fresh, stage_ / "Linked.app");
  EXPECT_FALSE(run(stage_ / "swap.sh", old_.native(), (stage_ / "Linked.app").native()));
  EXPECT_EQ(info_value(old_, "version"), "0.1.0");
  // symlink_status does not follow links, so this holds only if the real folder is still there.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(fresh)));
  // Either a swap or a restore would start a bundle, and the old one writes this marker.
  EXPECT_FALSE(fs::exists(dir_ / "marker"));
}

TEST_F(SwapScriptRun, TheNewBundleNeverLandsInsideARecreatedOldFolder) {
  // Another account makes the old name again, as an empty folder, right
  // after the old bundle moved away: an "mv" that does that after moving.
  const fs::path tools = dir_ / "tools";
  const fs::path once = dir_ / "recreated";
  // The full path is needed because a plain "mv" inside the script below would find that script
  // again and never end.
  const std::string real_mv = fs::exists("/usr/bin/mv") ? "/usr/bin/mv" : "/bin/mv";
  // The first call moves, notes that in `once` and makes the old name again as an empty folder.
  // Later calls find `once` and only move.
  write_text(tools / "mv",
             "#!/bin/sh\n" + real_mv + " \"$@\" || exit 1\n[ -e '" + once.native() + "' ] || { : > '" +
                 once.native() + "'; mkdir '" + old_.native() + "'; }\n",
             fs::perms(0755));
  const fs::path fresh = make_bundle(stage_, "0.1.1", "echo new > '" + (dir_ / "marker").native() + "'");
  EXPECT_TRUE(command_succeeds("/usr/bin/env", {"PATH=" + tools.native() + ":/usr/bin:/bin", "/bin/sh",
                                                (stage_ / "swap.sh").native(), std::to_string(pid_), old_.native(),
                                                fresh.native()}));
  // Shows that the script did use this mv; without it the checks below would prove nothing.
  ASSERT_TRUE(fs::exists(once));
  ASSERT_TRUE(eventually([&] { return fs::exists(dir_ / "marker"); }));
  EXPECT_EQ(read_text(dir_ / "marker"), "new\n");
  EXPECT_EQ(info_value(old_, "version"), "0.1.1");
  // A plain mv onto an existing folder moves the source into it, which would leave
  // install/QD-Vanteq.app/QD-Vanteq.app.
  EXPECT_FALSE(fs::exists(old_ / "QD-Vanteq.app"));
}

}  // namespace
}  // namespace qd_vanteq_lib::update
