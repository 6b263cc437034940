// The update commands through the dispatcher, against a loopback HTTPS
// update server: status, check, download and install with their replies,
// codes and log lines, and the whole update from 0.1.0 to 0.1.1.
#include "update/commands.hpp"

#include <atomic>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "ai/runtime.hpp"
#include "base/text.hpp"
#include "support/harness.hpp"
#include "support/loopback_https.hpp"
#include "update/bundle.hpp"
#include "update/bundle_fixtures.hpp"
#include "update/download.hpp"
#include "update/runtime.hpp"
#include "update/signature.hpp"
#include "update/test_keys.hpp"

namespace qd_vanteq_lib::update {
namespace {

using namespace testing;  // NOLINT: the fixtures of this folder
using qd_vanteq_lib::testing::Harness;
using qd_vanteq_lib::testing::log_lines;
using shell::Reply;
using vanteq_test::LoopbackHttps;
using vanteq_test::Route;

// The runtime is given the server's root, the channel and the platform separately, so a check
// reaches this route only when it joins them as /channel/platform.json.
constexpr std::string_view kManifestPath = "/production/linux-x86_64.json";
// This path reaches the runtime only inside the manifest's url field, which publish() fills in.
constexpr std::string_view kArchivePath = "/files/QD-Vanteq-0.1.1-linux.tar.gz";

// Success texts are compared as whole strings, so field order and spacing in the JSON replies are
// part of what the tests fix.
Reply ok(std::string text) { return Reply(std::move(text)); }
Reply error(std::string_view code) { return Reply(std::unexpected(std::string(code))); }

class UpdateCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // A proxy set in the environment of the machine running the tests could divert requests away
    // from the loopback server. Both spellings are removed before a test builds its runtime.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      ::unsetenv(name);
    }
    dir_ = fresh_dir("update-commands");
    server_ = std::make_unique<LoopbackHttps>(dir_ / "pki");
    running_ = make_bundle(dir_ / "install", "0.1.0");
    // Signing comes after the bundle is complete, and uses the same key pair that settings() hands
    // to the runtime and serve_new_version() uses for the new bundle.
    ASSERT_TRUE(sign_bundle(running_, "QDTEAM", bundle_key_.seed).has_value());
    // The lambda holds its own share of the counter. `exit_code_` is declared last and so
    // destroyed before `harness_`, which means an exit request arriving during teardown still has
    // valid memory to write to.
    harness_.services().request_exit = [exit_code = exit_code_](int code) { exit_code->store(code); };
  }

  [[nodiscard]] BuildSettings settings() const {
    // Returned by value so that a test can alter one setting without touching the next caller's.
    // The id "k1" must match the key id that publish() writes into its envelope.
    return BuildSettings{.server = server_->url(""),
                         .channel = "production",
                         .manifest_keys = manifest_key_.entry("k1"),
                         .bundle_keys = bundle_key_.entry("b1"),
                         .platform = "linux-x86_64",
                         .ca_file = server_->ca_file().native()};
  }

  // Installs a runtime built from `settings` in place of the built-in one.
  void configure(BuildSettings with, std::optional<InstallTarget> target = std::nullopt) {
    // By default the bundle to replace is `running_` and the process to wait for is the sleeper.
    // The test's own process cannot play that part, because it has to outlive the swap to look at
    // the result.
    if (!target) {
      target = InstallTarget{running_ / "Contents/bin/qd-vanteq", old_app_.pid()};
    }
    // A new runtime starts with no offer pending, so a test must run its check after this call,
    // not before.
    harness_.services().update = std::make_shared<UpdateRuntime>(
        UpdateRuntime::init(harness_.state().data_dir(), RuntimeOptions{std::move(with), target}));
  }

  // Builds, signs (with the bundle-sign tool) and archives the 0.1.1 bundle,
  // whose executable writes the marker file, and serves it.
  void serve_new_version() {
    const fs::path folder = dir_ / "release";
    // The new executable writes `$0`, its own path, into the marker. The marker therefore tells
    // both that the new version was started and from which place.
    const fs::path bundle = make_bundle(folder, "0.1.1", "echo \"$0\" > '" + marker().native() + "'");
    write_text(dir_ / "seed", bundle_key_.seed_hex() + "\n", fs::perms(0600));
    // The tool prints the public key belonging to the seed. Comparing it with the fixture's key
    // ties the signature to the key the runtime will accept; a mismatch stops here instead of
    // showing up later as a puzzling install failure.
    const auto printed = command_stdout(VANTEQ_BUNDLE_SIGN, {(dir_ / "seed").native(), "QDTEAM", bundle.native()});
    ASSERT_EQ(printed, encode_base64url(bundle_key_.public_key));
    const fs::path archive = dir_ / "release.tar.gz";
    make_archive(folder, {"QD-Vanteq.app"}, archive);
    // publish() takes the manifest's size and digest from these two fields, so this method has to
    // run first. Without it the manifest would say size 0 and carry an empty digest.
    archive_bytes_ = read_text(archive);
    archive_sha256_ = *file_sha256(archive);
    server_->set_route(std::string(kArchivePath), Route{200, archive_bytes_, {}});
  }

  // Publishes a manifest for the served archive; `fields` replaces raw
  // values. Returns the envelope served.
  std::string publish(const std::vector<std::pair<std::string, std::string>>& fields = {}, const TestKey* key = nullptr) {
    // Values are raw JSON, so strings bring their own quotes. That lets a caller replace a string
    // with something of another type, such as null.
    std::vector<std::pair<std::string, std::string>> manifest = {
        {"v", "1"},
        {"channel", "\"production\""},
        {"product", "\"QDVQ\""},
        {"platform", "\"linux-x86_64\""},
        {"version", "\"0.1.1\""},
        {"url", "\"" + server_->url(std::string(kArchivePath)) + "\""},
        {"sha256", "\"" + archive_sha256_ + "\""},
        {"size", std::to_string(archive_bytes_.size())},
        {"notes_en", "\"Sharper previews\""},
        {"notes_th", "\"\u0e14\u0e35\u0e02\u0e36\u0e49\u0e19\""},
    };
    std::string text = "{";
    for (auto& [name, value] : manifest) {
      // Overrides go by name and the last one for a name wins. A name that is not in the list
      // above changes nothing, so a new manifest field has to be added there first.
      for (const auto& [override_name, override_value] : fields) {
        if (override_name == name) {
          value = override_value;
        }
      }
      // The value "<absent>" drops the field altogether, which differs from sending null. The
      // comma depends on whether anything follows the opening brace yet, so dropping the first
      // field leaves no stray comma.
      if (value != "<absent>") {
        text += (text.size() > 1 ? "," : "") + ("\"" + name + "\":" + value);
      }
    }
    text += "}";
    // The signature is made after the overrides, so an altered field still arrives correctly
    // signed and the refusal comes from the field itself. With a foreign `key` the envelope still
    // names "k1", which makes the signature fail under a known id.
    std::string envelope = signed_envelope(text, key ? *key : manifest_key_, "\"k1\"");
    server_->set_route(std::string(kManifestPath), Route{200, envelope, {}});
    return envelope;
  }

  std::string info_reply() const {
    // The Thai escapes are resolved by the C++ compiler, so the reply is expected to hold the
    // characters themselves and not JSON escapes.
    return "{\"version\":\"0.1.1\",\"channel\":\"production\",\"size\":" + std::to_string(archive_bytes_.size()) +
           ",\"notesEn\":\"Sharper previews\",\"notesTh\":\"\u0e14\u0e35\u0e02\u0e36\u0e49\u0e19\"}";
  }

  [[nodiscard]] fs::path marker() const { return dir_ / "started-marker"; }
  [[nodiscard]] fs::path updates() const { return fs::path(harness_.state().data_dir()) / "updates"; }
  // The staging folder is named after the process being waited for, not after the version being
  // installed.
  [[nodiscard]] fs::path stage() const { return updates() / ("stage-" + std::to_string(old_app_.pid())); }
  // The name on disk is built from the version and platform; the download tests use a url with a
  // different file name and get the same pattern.
  [[nodiscard]] fs::path archive() const { return updates() / "QD-Vanteq-0.1.1-linux.tar.gz"; }
  [[nodiscard]] std::vector<std::string> update_log() const {
    std::vector<std::string> out;
    // Filtering by tag keeps lines logged by other parts of the application out of the exact
    // comparisons.
    for (const std::string& line : log_lines(harness_.log_text())) {
      if (line.find("[update]") != std::string::npos) {
        out.push_back(line);
      }
    }
    return out;
  }

  Harness harness_;
  fs::path dir_;
  std::unique_ptr<LoopbackHttps> server_;
  fs::path running_;
  // Manifests and bundles are signed with separate pairs, so checking one kind of signature
  // against the other kind's keys would fail these tests.
  TestKey manifest_key_ = TestKey::make();
  TestKey bundle_key_ = TestKey::make();
  // A live process whose end the test controls; stop() is what lets the swap script go on.
  Sleeper old_app_;
  std::string archive_bytes_;
  std::string archive_sha256_;
  // -1 means that no exit was requested, which keeps it apart from a request with code 0.
  std::shared_ptr<std::atomic<int>> exit_code_ = std::make_shared<std::atomic<int>>(-1);
};

TEST_F(UpdateCommands, UpdatesTheInstalledBundleEndToEnd) {
  configure(settings());
  serve_new_version();
  publish();

  EXPECT_EQ(harness_.invoke("update_status", {}),
            ok(R"({"configured":true,"channel":"production","currentVersion":"0.1.0"})"));
  // The check stores the offer that the download needs, and the download stores the archive that
  // the install needs. Leaving out a step makes the next one reply update_bad_manifest.
  EXPECT_EQ(harness_.invoke("update_check", {}), ok(info_reply()));
  EXPECT_EQ(harness_.invoke("update_download", {}), ok("null"));
  EXPECT_EQ(read_text(archive()), archive_bytes_);
  EXPECT_EQ(harness_.invoke("update_install", {}), ok("null"));

  // The script waits for the old process; nothing is swapped while it lives.
  EXPECT_TRUE(fs::exists(stage() / "swap.sh"));
  EXPECT_EQ(info_value(running_, "version"), "0.1.0");
  old_app_.stop();
  // Both conditions are awaited together: the marker shows that the new executable ran, the
  // vanished stage that the script has cleaned up. Waiting for only one would let the checks below
  // race with the script.
  ASSERT_TRUE(eventually([&] { return fs::exists(marker()) && !fs::exists(stage()); }));
  // The path is the installed one and not that of the release folder, so the bundle was already in
  // place when it was started.
  EXPECT_EQ(read_text(marker()), (running_ / "Contents/bin/qd-vanteq").native() + "\n");
  EXPECT_EQ(info_value(running_, "version"), "0.1.1");
  // The previous bundle, set aside under this name, must be gone after a successful swap.
  EXPECT_FALSE(fs::exists(dir_ / "install" / "QD-Vanteq.app.update-old"));
  EXPECT_TRUE(fs::exists(archive()));  // the archive stays until a later download replaces it

  // Polled so that the test does not depend on the exit request coming before the install reply.
  ASSERT_TRUE(eventually([&] { return exit_code_->load() == 0; }));
  EXPECT_EQ(update_log(), (std::vector<std::string>{
                              "INFO  [update] available version=0.1.1 channel=production",
                              "INFO  [update] downloaded and verified",
                              "INFO  [update] installer started, closing app",
                          }));
  // One request each for the whole run: the install works from the archive on disk and does not
  // fetch anything again.
  EXPECT_EQ(server_->request_count(std::string(kManifestPath)), 1u);
  EXPECT_EQ(server_->request_count(std::string(kArchivePath)), 1u);
  const auto requests = server_->requests();
  ASSERT_FALSE(requests.empty());
  // The agent carries the version of the running bundle, not the one on offer.
  EXPECT_NE(requests[0].head.find("User-Agent: QDVanteq/0.1.0\r\n"), std::string::npos);
}

TEST_F(UpdateCommands, WithoutConfigurationNothingIsAskedOfTheNetwork) {
  // The harness's runtime comes from this build's settings, which are empty.
  EXPECT_EQ(harness_.invoke("update_status", {}),
            ok(R"({"configured":false,"channel":"","currentVersion":"0.1.0"})"));
  // The codes differ on purpose of the caller's next step: a check reports the lack of
  // configuration, while download and install stop at the empty pending slot and report
  // update_bad_manifest.
  EXPECT_EQ(harness_.invoke("update_check", {}), error("update_not_configured"));
  EXPECT_EQ(harness_.invoke("update_download", {}), error("update_bad_manifest"));
  EXPECT_EQ(harness_.invoke("update_install", {}), error("update_bad_manifest"));
  EXPECT_EQ(update_log(), (std::vector<std::string>{
                              "WARN  [update] check failed code=update_not_configured",
                              "WARN  [update] download failed code=update_bad_manifest",
                              "WARN  [update] install refused code=update_bad_manifest",
                          }));
}

TEST_F(UpdateCommands, OnlyACompleteConfigurationCounts) {
  struct Row {
    std::string name;
    std::function<void(BuildSettings&)> change;
    bool configured;
  };
  const TestKey other = TestKey::make();
  // Each row changes one setting. Manifest keys made of separators alone parse to an empty set and
  // do not count, yet an empty bundle key list is accepted. A single malformed entry spoils either
  // list: "AAAA" decodes to 3 bytes where a key needs 32.
  const std::vector<Row> rows = {
      {"as built for the tests", [](auto&) {}, true},
      {"staging", [](auto& s) { s.channel = "staging"; }, true},
      {"channel with white space", [](auto& s) { s.channel = " production\n"; }, true},
      {"another channel", [](auto& s) { s.channel = "beta"; }, false},
      {"channel in capitals", [](auto& s) { s.channel = "Production"; }, false},
      {"no manifest key", [](auto& s) { s.manifest_keys = " ; "; }, false},
      {"a broken manifest key", [](auto& s) { s.manifest_keys += ";broken"; }, false},
      {"a broken bundle key", [](auto& s) { s.bundle_keys = "b1=AAAA"; }, false},
      {"no bundle key", [](auto& s) { s.bundle_keys = ""; }, true},
      {"plain http", [](auto& s) { s.server = "http://127.0.0.1:1"; }, false},
      {"no server", [](auto& s) { s.server = ""; }, false},
      {"two manifest keys", [&](auto& s) { s.manifest_keys += ";" + other.entry("k2"); }, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Settings are taken afresh for each row, so changes do not add up.
    BuildSettings with = settings();
    row.change(with);
    configure(with);
    // The reply shows the trimmed channel, so " production\n" comes back as "production". An
    // incomplete configuration reports an empty channel even when the channel itself was fine.
    const std::string expected_channel = row.configured ? std::string(vanteq_core::text::trim_white_space(with.channel)) : "";
    EXPECT_EQ(harness_.invoke("update_status", {}),
              ok(std::string(R"({"configured":)") + (row.configured ? "true" : "false") + R"(,"channel":")" +
                 expected_channel + R"(","currentVersion":"0.1.0"})"));
    if (!row.configured) {
      EXPECT_EQ(harness_.invoke("update_check", {}), error("update_not_configured"));
    }
  }
  // Checks ran only for the refused rows, so a count of zero shows that they were turned away
  // before any connection was made.
  EXPECT_EQ(server_->request_count(), 0u);
}

TEST_F(UpdateCommands, TheManifestMustBeAnOkAnswerBelow64KiB) {
  configure(settings());
  serve_new_version();
  const std::string envelope = publish();
  struct Row {
    int status;
    std::size_t body_bytes;  // the envelope padded with trailing white space
    Reply reply;
  };
  // 65535 bytes is the largest body accepted and 65536, exactly 64 KiB, is refused. The 500 row
  // carries a complete, correctly signed envelope, so only its status can be the reason for the
  // refusal.
  const Row rows[] = {
      {200, 65535, ok(info_reply())},
      {200, 65536, error("update_unavailable")},
      {204, 0, error("update_unavailable")},
      {304, 0, error("update_unavailable")},
      {500, envelope.size(), error("update_unavailable")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.status) + " " + std::to_string(row.body_bytes));
    // The subtraction is unsigned, so a nonzero `body_bytes` must not be smaller than the
    // envelope. The 500 row asks for exactly its size and gets no padding.
    const std::string body = row.body_bytes == 0 ? "" : envelope + std::string(row.body_bytes - envelope.size(), ' ');
    server_->set_route(std::string(kManifestPath), Route{row.status, body, {}});
    EXPECT_EQ(harness_.invoke("update_check", {}), row.reply);
  }
}

TEST_F(UpdateCommands, RefusalsOfTheServedManifestKeepTheirCodes) {
  configure(settings());
  serve_new_version();
  const TestKey stranger = TestKey::make();
  // The envelope names "k1" but is signed by a key the runtime does not know.
  publish({}, &stranger);
  EXPECT_EQ(harness_.invoke("update_check", {}), error("update_bad_signature"));
  // publish() starts from the default fields each time, so this change is gone again at the next
  // call and each refusal has a single cause.
  publish({{"channel", "\"staging\""}});
  EXPECT_EQ(harness_.invoke("update_check", {}), error("update_wrong_channel"));
  publish({{"platform", "\"linux-aarch64\""}});
  EXPECT_EQ(harness_.invoke("update_check", {}), error("update_wrong_platform"));
  publish({{"url", "\"http://127.0.0.1/a.tar.gz\""}});
  EXPECT_EQ(harness_.invoke("update_check", {}), error("update_bad_manifest"));
  EXPECT_EQ(update_log().back(), "WARN  [update] check failed code=update_bad_manifest");
}

TEST_F(UpdateCommands, AManifestWithoutNotesRepliesEmptyTexts) {
  configure(settings());
  serve_new_version();
  // One note is left out and the other is null; both must end up as an empty text.
  publish({{"notes_en", "<absent>"}, {"notes_th", "null"}});
  EXPECT_EQ(harness_.invoke("update_check", {}),
            ok("{\"version\":\"0.1.1\",\"channel\":\"production\",\"size\":" + std::to_string(archive_bytes_.size()) +
               ",\"notesEn\":\"\",\"notesTh\":\"\"}"));
}

TEST_F(UpdateCommands, DownloadNeedsAPendingUpdateAndAnOkArchive) {
  configure(settings());
  serve_new_version();
  // With no check made yet there is no offer, and the refusal must come without a request to the
  // server.
  EXPECT_EQ(harness_.invoke("update_download", {}), error("update_bad_manifest"));
  EXPECT_EQ(server_->request_count(), 0u);

  // The offered version equals the running one, so the check succeeds with "null" and leaves
  // nothing to download.
  publish({{"version", "\"0.1.0\""}});
  EXPECT_EQ(harness_.invoke("update_check", {}), ok("null"));
  EXPECT_EQ(harness_.invoke("update_download", {}), error("update_bad_manifest"));
  EXPECT_EQ(server_->request_count(std::string(kArchivePath)), 0u);

  publish();
  EXPECT_EQ(harness_.invoke("update_check", {}), ok(info_reply()));
  struct Row {
    int status;
    std::string body;
  };
  // The 500 row sends the right bytes, so it fails on status alone. The two 200 rows fail on size
  // alone.
  const Row rows[] = {
      {204, ""},
      {304, ""},
      {500, archive_bytes_},
      {200, archive_bytes_ + "!"},              // one byte more than the manifest's size
      {200, archive_bytes_.substr(1)},          // one byte fewer
  };
  // The one check above serves all rows. A failed download has to leave the offer pending, or the
  // second row would get update_bad_manifest.
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.status) + " " + std::to_string(row.body.size()));
    server_->set_route(std::string(kArchivePath), Route{row.status, row.body, {}});
    EXPECT_EQ(harness_.invoke("update_download", {}), error("update_download_failed"));
    EXPECT_FALSE(fs::exists(archive()));
    EXPECT_FALSE(fs::exists(fs::path(archive().native() + ".part")));
  }
  // Replacing one byte keeps the length, so the size test passes and the digest has to catch it.
  // The copy is needed because replace() changes its string in place.
  server_->set_route(std::string(kArchivePath), Route{200, std::string(archive_bytes_).replace(100, 1, "?"), {}});
  EXPECT_EQ(harness_.invoke("update_download", {}), error("update_integrity_failed"));
  EXPECT_EQ(update_log().back(), "WARN  [update] download failed code=update_integrity_failed");
}

TEST_F(UpdateCommands, WhatAFailedOrUpToDateCheckLeavesForInstall) {
  // A target outside any bundle: an install that gets past the pending
  // update fails with update_io_error instead of update_bad_manifest.
  configure(settings(), InstallTarget{dir_ / "bin" / "qd-vanteq", old_app_.pid()});
  serve_new_version();
  publish();
  EXPECT_EQ(harness_.invoke("update_check", {}), ok(info_reply()));
  EXPECT_EQ(harness_.invoke("update_install", {}), error("update_bad_manifest"));  // nothing downloaded yet
  EXPECT_EQ(harness_.invoke("update_download", {}), ok("null"));

  // A check that fails says nothing about the offer already held, so it must not discard a
  // verified download.
  server_->set_route(std::string(kManifestPath), Route{500, "", {}});
  EXPECT_EQ(harness_.invoke("update_check", {}), error("update_unavailable"));
  EXPECT_EQ(harness_.invoke("update_install", {}), error("update_io_error"));  // the download was kept

  // A successful check with nothing newer is different: it withdraws the old offer together with
  // its download.
  publish({{"version", "\"0.1.0\""}});
  EXPECT_EQ(harness_.invoke("update_check", {}), ok("null"));
  EXPECT_EQ(harness_.invoke("update_install", {}), error("update_bad_manifest"));  // the slot was emptied
  EXPECT_EQ(update_log().back(), "WARN  [update] install refused code=update_bad_manifest");
  // None of the refused installs may ask the application to close.
  EXPECT_EQ(exit_code_->load(), -1);
}

TEST_F(UpdateCommands, InstallWaitsForRunningJobs) {
  configure(settings());
  serve_new_version();
  publish();
  EXPECT_EQ(harness_.invoke("update_check", {}), ok(info_reply()));
  EXPECT_EQ(harness_.invoke("update_download", {}), ok("null"));
  // The job does no work; being registered is enough to block the install until it is unregistered
  // below.
  const std::uint64_t job = harness_.state().take_job_id();
  (void)harness_.state().register_job(job);
  EXPECT_EQ(harness_.invoke("update_install", {}), error("update_io_error"));
  // The refusal comes before anything is unpacked, so no staging folder is left to clean up.
  EXPECT_FALSE(fs::exists(stage()));
  EXPECT_EQ(update_log().back(), "WARN  [update] install refused code=update_io_error");
  harness_.state().unregister_job(job);

  // The registration is released when this object is reset. It blocks an install with the same
  // code as a running job does.
  auto removal = harness_.services().ai->try_register();  // a background removal in progress
  ASSERT_TRUE(removal.has_value());
  EXPECT_EQ(harness_.invoke("update_install", {}), error("update_io_error"));
  removal.reset();
  EXPECT_FALSE(fs::exists(stage()));
  EXPECT_EQ(info_value(running_, "version"), "0.1.0");
}

TEST_F(UpdateCommands, AnArchiveThatFailsTheRecheckIsDeleted) {
  configure(settings());
  serve_new_version();
  publish();
  EXPECT_EQ(harness_.invoke("update_check", {}), ok(info_reply()));
  EXPECT_EQ(harness_.invoke("update_download", {}), ok("null"));
  std::string changed = read_text(archive());
  // XOR with a nonzero value is certain to change the byte, and the length stays the same, so it
  // is the digest that must notice.
  changed[changed.size() / 2] ^= 0x20;
  write_text(archive(), changed);
  EXPECT_EQ(harness_.invoke("update_install", {}), error("update_integrity_failed"));
  // The install deletes the archive itself; reverify() leaves the file as it found it.
  EXPECT_FALSE(fs::exists(archive()));
  // The failed recheck also cleared the record of the download, so a second attempt needs a new
  // download first.
  EXPECT_EQ(harness_.invoke("update_install", {}), error("update_bad_manifest"));
  EXPECT_EQ(info_value(running_, "version"), "0.1.0");
  EXPECT_EQ(exit_code_->load(), -1);
}

// The runtime itself, with a slow archive: downloads one at a time, a
// download that a newer check overtook belongs to no offer, and no install
// while a download runs.
TEST_F(UpdateCommands, DownloadsRunOneAtATimeAndBelongToTheirOffer) {
  configure(settings());
  serve_new_version();
  publish();
  // The runtime is called directly, so errors come back as enum values and several threads can use
  // the same object.
  const auto runtime = harness_.services().update;
  ASSERT_TRUE(runtime->check().has_value());
  // The delay keeps the archive on its way long enough for the install attempt below to meet a
  // running download.
  server_->set_route(std::string(kArchivePath), Route{200, archive_bytes_, {}, std::chrono::milliseconds(300)});

  // Each thread writes its own result, which is read only after join(), so no lock is needed.
  std::expected<void, UpdateError> first;
  std::expected<void, UpdateError> second;
  std::thread one([&] { first = runtime->download(); });
  std::thread two([&] { second = runtime->download(); });
  // A request seen by the server proves that one of the threads is inside its download.
  ASSERT_TRUE(eventually([&] { return server_->request_count(std::string(kArchivePath)) >= 1; }));
  EXPECT_EQ(runtime->launch_installer(), std::unexpected(UpdateError::IoError));  // a download is running
  one.join();
  two.join();
  EXPECT_TRUE(first.has_value());  // both succeed: they did not share the partial file
  EXPECT_TRUE(second.has_value());
  // The second download asks the server again instead of reusing the file the first one left.
  EXPECT_EQ(server_->request_count(std::string(kArchivePath)), 2u);
  EXPECT_EQ(read_text(archive()), archive_bytes_);
  EXPECT_FALSE(fs::exists(fs::path(archive().native() + ".part")));

  // Long enough for the check below to finish while the archive is on its way.
  server_->set_route(std::string(kArchivePath), Route{200, archive_bytes_, {}, std::chrono::milliseconds(1500)});
  std::expected<void, UpdateError> overtaken;
  std::thread three([&] { overtaken = runtime->download(); });
  // The new offer must be published only once the third request is under way, otherwise the
  // download could start from the new offer and not be overtaken.
  ASSERT_TRUE(eventually([&] { return server_->request_count(std::string(kArchivePath)) == 3; }));
  // Only the version differs; the archive, its size and its digest stay valid. The refusal below
  // is therefore about which offer the download belongs to, not about its bytes.
  publish({{"version", "\"0.1.2\""}});
  // The check finishes while the archive is still arriving, so checks must not wait for a running
  // download.
  ASSERT_TRUE(runtime->check().has_value());
  three.join();
  EXPECT_EQ(overtaken, std::unexpected(UpdateError::BadManifest));
  EXPECT_EQ(runtime->launch_installer(), std::unexpected(UpdateError::BadManifest));  // nothing downloaded for 0.1.2
  EXPECT_EQ(info_value(running_, "version"), "0.1.0");
}

}  // namespace
}  // namespace qd_vanteq_lib::update
