// The verified download's file states with a scripted transport, file
// digests and the re-check before installing.
#include "update/download.hpp"

#include <fstream>
#include <functional>
#include <iterator>

#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include "update/crypto.hpp"

namespace qd_vanteq_lib::update {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing archive shows up as a failed
// comparison and not as an exception.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, std::string_view bytes) {
  // Truncating matters when a shorter text replaces a longer one; otherwise the old tail would
  // remain.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 hash;
  hash.update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  return digest_hex(hash.finish());
}

std::string upper(std::string text) {
  for (char& c : text) {
    // The cast to unsigned char is needed because toupper() is undefined for negative values other
    // than EOF.
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return text;
}

// Writes `body` to the destination and answers as told.
class ScriptedTransport final : public UpdateTransport {
 public:
  std::string body;                                  // bytes written to the destination
  // Returned only after the body is written, so a failing transfer leaves a partial file that the
  // caller has to remove.
  std::optional<UpdateError> failure;                // returned after writing, when set
  // Lets the reported count and the bytes on disk disagree, so that each of the two can be tested
  // apart from the other.
  std::optional<std::uint64_t> reported;             // byte count to report instead of the true one
  int calls = 0;                                     // download() calls
  bool destination_existed = false;                  // a file was at the destination when called
  std::uint64_t limit_seen = 0;                      // the limit passed in

  // Nothing is scripted for this call; it fails, so a caller relying on it would be noticed.
  std::expected<std::vector<std::uint8_t>, UpdateError> get(std::string_view, std::uint64_t) override {
    return std::unexpected(UpdateError::Unavailable);
  }
  std::expected<std::uint64_t, UpdateError> download(std::string_view, const fs::path& destination,
                                                     std::uint64_t limit) override {
    ++calls;
    limit_seen = limit;
    // Looked up before the write below, which would otherwise make it true on each call.
    destination_existed = fs::exists(destination);
    write_file(destination, body);
    if (failure) {
      return std::unexpected(*failure);
    }
    return reported.value_or(body.size());
  }
};

class DownloadVerified : public ::testing::Test {
 public:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Each test gets a folder of its own, emptied first, so results of an earlier run cannot
    // influence it.
    root_ = fs::path(VANTEQ_TEST_OUTPUT) / "update-download" / info->name();
    fs::remove_all(root_);
    fs::create_directories(root_);
    // Only the path is set here. Tests create the folder themselves when they need it, since some
    // put something else in its place.
    updates_ = root_ / "data" / "updates";
    reset();
  }

  // A manifest for body_ and a transport that sends it.
  void reset() {
    // Afterwards manifest and transport agree, and a download would succeed. Tests then break one
    // thing at a time.
    manifest_ = Manifest{};
    manifest_.platform = "linux-x86_64";
    manifest_.version = "0.2.0";
    manifest_.url = "https://updates.example/a.tar.gz";
    manifest_.size = body_.size();
    manifest_.sha256 = sha256_hex(body_);
    transport_ = ScriptedTransport{};
    transport_.body = body_;
  }

  // The url above ends in a.tar.gz, so this name can only come from the version and platform.
  [[nodiscard]] fs::path archive() const { return updates_ / "QD-Vanteq-0.2.0-linux.tar.gz"; }
  [[nodiscard]] fs::path partial() const { return updates_ / "QD-Vanteq-0.2.0-linux.tar.gz.part"; }

  fs::path root_;
  fs::path updates_;
  // 70004 bytes, more than 64 KiB, with an ending unlike the rest so that a lost or changed tail
  // alters the digest.
  std::string body_ = std::string(70000, 'a') + "tail";
  Manifest manifest_;
  ScriptedTransport transport_;
};

TEST_F(DownloadVerified, FileStatesForEverySituation) {
  struct Row {
    std::string name;
    std::function<void(DownloadVerified&)> arrange;  // runs after a fresh older archive is in place
    std::optional<UpdateError> error;                // none: success
    // Read only when `error` is set; the successful rows replace the older archive.
    bool older_archive_kept;                         // for failures: the older archive is still there
  };
  // The row with one byte fewer on disk reports the full 70004 while writing 70003, so the file's
  // real size must be checked as well as the count. The wrong digest row keeps the length and
  // changes the last byte. A digest cut to 63 characters must count as a mismatch.
  const std::vector<Row> rows = {
      {"verified", [](auto&) {}, std::nullopt, false},
      {"digest in upper case", [](auto& t) { t.manifest_.sha256 = upper(t.manifest_.sha256); }, std::nullopt, false},
      {"transport fails", [](auto& t) { t.transport_.failure = UpdateError::DownloadFailed; },
       UpdateError::DownloadFailed, true},
      {"transport's own error passes unchanged", [](auto& t) { t.transport_.failure = UpdateError::IoError; },
       UpdateError::IoError, true},
      {"one byte fewer reported", [](auto& t) { t.transport_.reported = t.body_.size() - 1; },
       UpdateError::DownloadFailed, true},
      {"one byte more reported", [](auto& t) { t.transport_.reported = t.body_.size() + 1; },
       UpdateError::DownloadFailed, true},
      {"one byte fewer on disk",
       [](auto& t) {
         t.transport_.body.pop_back();
         t.transport_.reported = t.body_.size();
       },
       UpdateError::DownloadFailed, true},
      {"wrong digest", [](auto& t) { t.transport_.body.back() = 'X'; }, UpdateError::IntegrityFailed, true},
      {"digest of another length", [](auto& t) { t.manifest_.sha256.pop_back(); }, UpdateError::IntegrityFailed,
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Has to come before arrange(), which changes the manifest or the transport; otherwise one
    // row's fault would carry over into the next.
    reset();
    fs::remove_all(updates_);
    fs::create_directories(updates_);
    write_file(archive(), "older archive");
    write_file(partial(), "left by an interrupted run");
    row.arrange(*this);

    const auto result = download_verified(transport_, manifest_, updates_);
    EXPECT_EQ(transport_.calls, 1);
    EXPECT_FALSE(transport_.destination_existed);  // the stale partial file went first
    // The manifest's size is passed on as the limit, so the transport can stop a body that grows
    // beyond it.
    EXPECT_EQ(transport_.limit_seen, manifest_.size);
    EXPECT_FALSE(fs::exists(partial()));
    if (!row.error) {
      ASSERT_TRUE(result.has_value()) << code_string(result.error());
      EXPECT_EQ(*result, archive());
      EXPECT_EQ(read_file(archive()), body_);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *row.error) << code_string(result.error());
      // A failure must leave the earlier archive untouched, which works only if new bytes stay
      // under the partial name until they are verified.
      EXPECT_EQ(read_file(archive()), row.older_archive_kept ? "older archive" : body_);
    }
  }
}

TEST_F(DownloadVerified, OnlyAFolderOfItsOwnIsUsed) {
  struct Row {
    std::string name;
    std::function<void(const fs::path&)> arrange;  // given the updates folder's path
  };
  std::vector<Row> rows = {
      {"a plain file", [](const fs::path& updates) { write_file(updates, "not a folder"); }},
      {"a link to a folder",
       [this](const fs::path& updates) {
         // The link's target is an ordinary folder, so it is the link itself that gets refused.
         fs::create_directories(root_ / "elsewhere");
         fs::create_symlink(root_ / "elsewhere", updates);
       }},
  };
  // Giving a folder to another account needs root, so this row runs only then.
  if (::geteuid() == 0) {
    rows.push_back({"another account's folder", [](const fs::path& updates) {
                      fs::create_directories(updates);
                      ASSERT_EQ(::chown(updates.c_str(), 65534, 65534), 0);
                    }});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // remove_all() deletes a link and does not follow it, so the folder it pointed to stays. Only
    // the parent is made again, which leaves the name free for arrange().
    fs::remove_all(updates_);
    fs::create_directories(updates_.parent_path());
    row.arrange(updates_);
    // The transport is not reset in this test, so the count is cleared by hand. It must still be
    // zero afterwards: the folder is judged before anything is fetched.
    transport_.calls = 0;
    const auto result = download_verified(transport_, manifest_, updates_);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), UpdateError::IoError);
    EXPECT_EQ(transport_.calls, 0);
  }
  // A folder it makes, or finds loose, is the user's alone afterwards.
  fs::remove_all(updates_);
  fs::create_directories(updates_);
  // Permissions are set explicitly because the process's umask would narrow those of a newly made
  // folder. The download must tighten 0777 to 0700.
  fs::permissions(updates_, fs::perms(0777));
  ASSERT_TRUE(download_verified(transport_, manifest_, updates_).has_value());
  EXPECT_EQ(fs::status(updates_).permissions(), fs::perms(0700));
}

TEST_F(DownloadVerified, AFailedRenameKeepsWhatIsAtTheFinalName) {
  // This creates a folder under the archive's final name. The transfer and its verification
  // succeed, so the error comes from the last step, and the partial file must be removed even
  // then.
  fs::create_directories(archive() / "in-the-way");  // a non-empty folder cannot be renamed over
  const auto result = download_verified(transport_, manifest_, updates_);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), UpdateError::IoError);
  EXPECT_FALSE(fs::exists(partial()));
  EXPECT_TRUE(fs::is_directory(archive() / "in-the-way"));
}

TEST_F(DownloadVerified, FileDigestsMatchOneShotHashes) {
  fs::create_directories(updates_);
  // Empty, exactly 64 KiB and one byte more: the lengths where a hash fed in pieces could lose or
  // repeat data.
  const std::string sizes[] = {"", std::string(65536, 'q'), std::string(65537, 'q')};
  for (const std::string& bytes : sizes) {
    write_file(updates_ / "f", bytes);
    std::array<std::uint8_t, 32> one_shot{};
    // The expected value comes straight from libsodium in a single call, independent of the
    // reading loop under test.
    crypto_hash_sha256(one_shot.data(), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const auto digest = file_sha256(updates_ / "f");
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(*digest, digest_hex(one_shot));
  }
  write_file(updates_ / "empty", "");
  // A fixed text for a file of zero bytes, so this case does not depend on another hashing call.
  EXPECT_EQ(file_sha256(updates_ / "empty").value_or(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(file_sha256(updates_ / "missing").error(), UpdateError::IoError);
  EXPECT_EQ(file_sha256(updates_).error(), UpdateError::IoError);  // a folder cannot be read
}

TEST_F(DownloadVerified, ReverifyChangesNothingWhateverItFinds) {
  fs::create_directories(updates_);
  struct Row {
    std::string name;
    std::optional<std::string> contents;  // none: no file
    std::string digest;
    std::optional<UpdateError> error;
  };
  // The rows copy the digest now, so assigning to the manifest inside the loop does not affect
  // later rows. The changed byte keeps the length and is caught by the digest; the appended one
  // makes 70005 bytes against 70004.
  const std::vector<Row> rows = {
      {"intact", body_, manifest_.sha256, std::nullopt},
      {"intact, upper-case digest", body_, upper(manifest_.sha256), std::nullopt},
      {"missing", std::nullopt, manifest_.sha256, UpdateError::IoError},
      {"one byte changed", std::string(body_).replace(5, 1, "b"), manifest_.sha256, UpdateError::IntegrityFailed},
      {"one byte appended", body_ + "!", "not even a digest", UpdateError::IntegrityFailed},  // refused by size
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Removing a file that does not exist is not an error, so this also works for the first row.
    fs::remove(archive());
    if (row.contents) {
      write_file(archive(), *row.contents);
    }
    manifest_.sha256 = row.digest;
    const auto result = reverify(archive(), manifest_);
    EXPECT_EQ(result.has_value(), !row.error);
    if (row.error) {
      EXPECT_EQ(result.error(), *row.error);
    }
    // The file must stay even when it is refused; deleting it is left to the caller, as the
    // install does after a failed recheck.
    EXPECT_EQ(fs::exists(archive()), row.contents.has_value());
    if (row.contents) {
      EXPECT_EQ(read_file(archive()), *row.contents);
    }
  }
}

}  // namespace
}  // namespace qd_vanteq_lib::update
