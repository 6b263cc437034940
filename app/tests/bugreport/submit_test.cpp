// "bug_report_submit" against a loopback HTTPS server with a test CA made
// at test time: what counts as received, the reply limit, the time limit,
// redirects, plain http and untrusted certificates.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <fmt/format.h>

#include "bugreport/settings.hpp"
#include "bugreport/upload.hpp"
#include "scoped_env.hpp"
#include "support/harness.hpp"
#include "support/loopback_https.hpp"

namespace qd_vanteq_lib::bugreport {
namespace {

namespace fs = std::filesystem;
using testing::Harness;
using vanteq_test::CountingListener;
using vanteq_test::LoopbackHttps;
using vanteq_test::Route;

shell::Reply error(std::string text) { return shell::Reply(std::unexpected(std::move(text))); }
// A successful reply carries JSON text, so the string is dumped with its quotes. ok_text("") is
// therefore a reply of two quote characters, not an empty one.
shell::Reply ok_text(const std::string& text) { return shell::Reply(nlohmann::json(text).dump()); }

// A report as a user might have left it: extra members, spacing and Thai text.
const std::string kReport =
    "{\n  \"description\": \"ภาพหาย\",\n  \"kind\": \"qd-vanteq-bug-report\",\n  \"schema\": 1,\n  \"x\": [1, 2]\n}";

// Each test talks to its own server, whose certificate is signed by a CA made for that test, and
// reaches it through replaced report settings. Tests differ in the route they set and, where
// needed, in the settings.
class SubmitCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // A proxy from the environment would take loopback requests elsewhere.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
    // The folder is named after the running test and emptied first, so keys and certificates of an
    // earlier run are not picked up.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(VANTEQ_TEST_OUTPUT) / "bugreport" / info->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The server has to exist before use_server runs, because that method reads the CA file from
    // it.
    server_ = std::make_unique<LoopbackHttps>(dir_ / "pki");
    use_server(server_->url(""));
  }
  // The replaced settings live outside the fixture. Without this reset, later tests in the same
  // process would still point at a server that is gone.
  void TearDown() override { replace_settings_for_tests(std::nullopt); }

  // Only the address and the time limit vary here. The CA file is taken from server_ even when the
  // address names something else, so a test that needs another CA must fill in the settings
  // itself.
  void use_server(const std::string& server, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    ReportSettings settings;
    settings.server = server;
    settings.ca_file = server_->ca_file().string();
    settings.upload_timeout = timeout;
    replace_settings_for_tests(settings);
  }

  // Going through the command name covers argument reading and dispatch as well as the upload.
  shell::Reply submit(const std::string& report = kReport) { return h_.invoke("bug_report_submit", {{"report", report}}); }

  fs::path dir_;
  std::unique_ptr<LoopbackHttps> server_;
  Harness h_;
};

TEST_F(SubmitCommand, PostsTheReportUnchangedAndRepliesTheServersId) {
  server_->set_route("/report", Route{200, R"({"received":true,"id":"BR-2041"})", {}});
  EXPECT_EQ(submit(), ok_text("BR-2041"));
  const auto requests = server_->requests();
  // This stops the test before requests[0] is read from an empty list.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/report");
  // The line ends on both sides make sure that a whole header line matches, not part of a longer
  // one.
  EXPECT_NE(requests[0].head.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << requests[0].head;
  // The body is compared byte for byte. The report has its own spacing and an extra member, so
  // parsing it and writing it out again would not pass.
  EXPECT_EQ(requests[0].body, kReport);
}

TEST_F(SubmitCommand, OnlyAConfirmedReceiptCounts) {
  std::string thai_id;
  for (int i = 0; i < 50; ++i) thai_id += "ก";
  struct Row {
    int status;
    std::string body;
    shell::Reply reply;
  };
  // A receipt needs a success status and an object whose "received" is the boolean true; "yes" and
  // 1 do not count. The id is optional: a missing or numeric one gives an empty text, and a long
  // one is cut to 40 characters, which is 120 bytes in the Thai row. One invalid UTF-8 byte spoils
  // the whole reply.
  const std::vector<Row> rows = {
      {200, R"({"received":true})", ok_text("")},
      {200, R"({"id":7,"received":true})", ok_text("")},
      {201, R"({"received":true,"id":"r"})", ok_text("r")},
      {200, fmt::format(R"({{"received":true,"id":"{}"}})", std::string(50, 'a')), ok_text(std::string(40, 'a'))},
      {200, fmt::format(R"({{"received":true,"id":"{}"}})", thai_id), ok_text(thai_id.substr(0, 40 * 3))},
      {200, R"({"received":false,"id":"r"})", error("bug_send_failed")},
      {200, R"({"received":"yes","id":"r"})", error("bug_send_failed")},
      {200, R"({"received":1})", error("bug_send_failed")},
      {200, R"({"id":"r"})", error("bug_send_failed")},
      {200, R"([{"received":true}])", error("bug_send_failed")},
      {200, "received", error("bug_send_failed")},
      {200, "", error("bug_send_failed")},
      {200, "{\"received\":true,\"id\":\"\xFF\"}", error("bug_send_failed")},
      {204, "", error("bug_send_failed")},
      {500, R"({"received":true,"id":"r"})", error("bug_send_failed")},
      {404, R"({"received":true,"id":"r"})", error("bug_send_failed")},
  };
  for (const Row& row : rows) {
    server_->set_route("/report", Route{row.status, row.body, {}});
    EXPECT_EQ(submit(), row.reply) << row.status << " " << row.body;
  }
}

TEST_F(SubmitCommand, RepliesLongerThanTheLimitAreNotReceived) {
  const std::string confirmed = R"({"received":true,"id":"r"})";
  // Trailing spaces keep the JSON valid, so only the length can make this reply fail. The second
  // reply is exactly kMaxReplyBytes long and passes, which makes the limit inclusive.
  server_->set_route("/report", Route{200, confirmed + std::string(20'000 - confirmed.size(), ' '), {}});
  EXPECT_EQ(submit(), error("bug_send_failed"));
  server_->set_route("/report", Route{200, confirmed + std::string(kMaxReplyBytes - confirmed.size(), ' '), {}});
  EXPECT_EQ(submit(), ok_text("r"));
}

TEST_F(SubmitCommand, AServerThatStallsPastTheTimeLimitFails) {
  use_server(server_->url(""), std::chrono::milliseconds(300));
  server_->set_route("/report", Route{200, R"({"received":true,"id":"late"})", {}, std::chrono::milliseconds(2000)});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(submit(), error("bug_send_failed"));
  // The bound lies between the 300 ms limit and the server's 2000 ms delay. A client that waited
  // for the late answer and then failed would not pass.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1800));
}

TEST_F(SubmitCommand, RedirectsAreNotFollowed) {
  // The target would confirm the receipt, so following the redirect would show up as the id
  // "elsewhere" and as a request counted on /final.
  server_->set_route("/final", Route{200, R"({"received":true,"id":"elsewhere"})", {}});
  server_->set_route("/report", Route{302, "", {{"Location", server_->url("/final")}}});
  EXPECT_EQ(submit(), error("bug_send_failed"));
  EXPECT_EQ(server_->request_count("/report"), 1u);
  EXPECT_EQ(server_->request_count("/final"), 0u);
}

TEST_F(SubmitCommand, PlainHttpAndUntrustedCertificatesAreRefused) {
  CountingListener plain;
  use_server(fmt::format("http://127.0.0.1:{}", plain.port()));
  EXPECT_EQ(h_.invoke("bug_report_config", {}), shell::Reply(R"({"endpoint":false,"supportEmail":""})"));
  EXPECT_EQ(submit(), error("bug_send_failed"));
  // No connection at all means the address is refused before anything is sent, not after a failed
  // exchange.
  EXPECT_EQ(plain.connections(), 0u);

  // A server whose certificate another CA signed.
  server_->set_route("/report", Route{200, R"({"received":true,"id":"r"})", {}});
  // The server stays the same and only the trusted CA changes. The handshake fails, so the report
  // never reaches the route that would have confirmed it.
  LoopbackHttps other(dir_ / "other-pki");
  ReportSettings settings;
  settings.server = server_->url("");
  settings.ca_file = other.ca_file().string();
  replace_settings_for_tests(settings);
  EXPECT_EQ(submit(), error("bug_send_failed"));
  EXPECT_EQ(server_->request_count("/report"), 0u);
}

TEST_F(SubmitCommand, OtherTextsAndAnUnconfiguredServerSendNothing) {
  // The route would confirm any report, so the zero request count at the end shows that each case
  // stopped before sending. Foreign text gives "bug_invalid", a bad argument gives the reader's
  // text, and an empty server address gives "bug_send_failed" even for a valid report.
  server_->set_route("/report", Route{200, R"({"received":true,"id":"r"})", {}});
  EXPECT_EQ(submit(R"({"kind":"qd-vanteq-bug-report","schema":1.0})"), error("bug_invalid"));
  EXPECT_EQ(submit("not json"), error("bug_invalid"));
  EXPECT_EQ(h_.invoke("bug_report_submit", {{"report", nullptr}}),
            error("invalid args `report` for command `bug_report_submit`: invalid type: null, expected a string"));
  EXPECT_EQ(h_.invoke("bug_report_submit", nlohmann::json::object()),
            error("invalid args `report` for command `bug_report_submit`: command bug_report_submit missing required key report"));
  use_server("");
  EXPECT_EQ(submit(), error("bug_send_failed"));
  EXPECT_EQ(server_->request_count(), 0u);
}

}  // namespace
}  // namespace qd_vanteq_lib::bugreport
