// The HTTPS client against a loopback server with a test CA: body limits,
// statuses, redirects, refused schemes and certificates.
#include "net/https_client.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "support/loopback_https.hpp"

namespace qd_vanteq_lib::net {
namespace {

namespace fs = std::filesystem;
using vanteq_test::CountingListener;
using vanteq_test::LoopbackHttps;
using vanteq_test::Route;

// Fixture that gives each test its own folder, named after the test, and its own loopback server.
// A test sets routes on server_ and sends requests through client(), which accepts certificates of
// that server's CA. Nothing is removed at the end, so the files of a finished test stay until its
// next run.
class HttpsClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A proxy from the environment would take loopback requests elsewhere.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      ::unsetenv(name);
    }
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(VANTEQ_TEST_OUTPUT) / "net" / info->name();
    // A file left from an earlier run would make download() fail, because it refuses a path that
    // exists.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Made last, because its certificates go under dir_, which remove_all would otherwise erase.
    server_ = std::make_unique<LoopbackHttps>(dir_ / "pki");
  }

  // Builds a new client object at each call, so the tests do not rely on one object serving
  // several requests. It reads server_, so it works only after SetUp.
  [[nodiscard]] HttpsClient client() const {
    ClientSettings settings;
    settings.ca_file = server_->ca_file();
    settings.user_agent = "QDVanteq/0.1.0";
    settings.total_timeout = std::chrono::seconds(20);
    return HttpsClient(settings);
  }

  // Binary mode keeps the bytes as they are. A missing file reads as an empty string, so compare
  // the result with non-empty text or check separately that the file exists.
  static std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
  std::unique_ptr<LoopbackHttps> server_;
};

TEST_F(HttpsClientTest, GetKeepsBodiesUpToTheLimit) {
  struct Row {
    std::size_t body_bytes;
    bool accepted;
  };
  // The limit is inclusive: 65535 bytes are accepted, 65536 are one too many, and 200000 is well
  // beyond it.
  constexpr std::uint64_t kLimit = 65535;
  for (const Row row : {Row{0, true}, Row{65535, true}, Row{65536, false}, Row{200000, false}}) {
    server_->set_route("/body", Route{200, std::string(row.body_bytes, 'm'), {}});
    const auto response = client().get(server_->url("/body"), kLimit);
    SCOPED_TRACE(row.body_bytes);
    // Has to stop the test on a mismatch, since the branches below read either the value or the
    // error.
    ASSERT_EQ(response.has_value(), row.accepted);
    if (row.accepted) {
      EXPECT_EQ(response->status, 200);
      EXPECT_EQ(response->body.size(), row.body_bytes);
    } else {
      EXPECT_EQ(response.error().kind, ErrorKind::TooLarge);
    }
  }
}

// For get() a status such as 500 is still a successful result, so callers must look at the status
// themselves. An error means that no usable response came back.
TEST_F(HttpsClientTest, GetReturnsEveryStatusAndSendsTheUserAgent) {
  for (const int status : {204, 304, 500, 404}) {
    server_->set_route("/status", Route{status, status == 500 ? "oops" : "", {}});
    const auto response = client().get(server_->url("/status"), 1000);
    ASSERT_TRUE(response.has_value()) << status;
    EXPECT_EQ(response->status, status);
  }
  ASSERT_FALSE(server_->requests().empty());
  // The closing line break in the search text proves that nothing follows the version in the
  // header.
  EXPECT_NE(server_->requests().front().head.find("User-Agent: QDVanteq/0.1.0\r\n"), std::string::npos);
}

TEST_F(HttpsClientTest, FollowsTenRedirectsButNotEleven) {
  server_->set_route("/final", Route{200, "arrived", {}});
  server_->set_redirects("/ten", 10, "/final");
  const auto ten = client().get(server_->url("/ten"), 1000);
  ASSERT_TRUE(ten.has_value());
  EXPECT_EQ(ten->body, "arrived");
  EXPECT_EQ(server_->request_count(), 11u);  // ten redirects and the final answer

  // The eleventh redirect is the one refused, so /final is not asked again and its count stays at
  // 1.
  server_->set_redirects("/eleven", 11, "/final");
  const auto eleven = client().get(server_->url("/eleven"), 1000);
  ASSERT_FALSE(eleven.has_value());
  EXPECT_EQ(eleven.error().kind, ErrorKind::Request);
  EXPECT_EQ(server_->request_count("/final"), 1u);  // only from the first chain
}

TEST_F(HttpsClientTest, SpeaksOnlyHttpsAlsoAcrossRedirects) {
  CountingListener plain;
  const std::string plain_url = "http://127.0.0.1:" + std::to_string(plain.port()) + "/archive";
  // The server answers over HTTPS but points to a plain HTTP listener. That listener counts
  // connections, so even one opened and dropped without a request would show.
  server_->set_route("/to-http", Route{302, "", {{"Location", plain_url}}});

  const auto redirected = client().get(server_->url("/to-http"), 1000);
  ASSERT_FALSE(redirected.has_value());
  // The kind tells the two cases apart: Request when a redirect leads away from HTTPS, NotHttps
  // when the caller's own URL is refused.
  EXPECT_EQ(redirected.error().kind, ErrorKind::Request);

  const auto direct = client().get(plain_url, 1000);
  ASSERT_FALSE(direct.has_value());
  EXPECT_EQ(direct.error().kind, ErrorKind::NotHttps);
  // The scheme must be in lower case. NotHttps, and not Request, shows that the URL was refused
  // for its scheme and not for a failed connection to port 1.
  const auto upper = client().download("HTTPS://127.0.0.1:1/x", dir_ / "never", 10);
  ASSERT_FALSE(upper.has_value());
  EXPECT_EQ(upper.error().kind, ErrorKind::NotHttps);
  EXPECT_FALSE(fs::exists(dir_ / "never"));

  EXPECT_EQ(plain.connections(), 0u);
  EXPECT_EQ(server_->request_count(), 1u);  // the redirect itself
}

TEST_F(HttpsClientTest, RefusesAServerOutsideTheTrustStore) {
  LoopbackHttps stranger(dir_ / "stranger-pki");  // its own CA, not trusted by client()
  stranger.set_route("/x", Route{200, "hello", {}});
  const auto response = client().get(stranger.url("/x"), 1000);
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind, ErrorKind::Request);
  EXPECT_EQ(stranger.request_count(), 0u);  // refused during the handshake
}

TEST_F(HttpsClientTest, DownloadWritesExactlyTheLimitAndStopsBeyondIt) {
  const std::string body(150000, 'z');
  server_->set_route("/archive", Route{200, body, {}});
  const fs::path file = dir_ / "archive.part";

  const auto exact = client().download(server_->url("/archive"), file, body.size());
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(*exact, body.size());
  EXPECT_EQ(read_file(file), body);

  // Without this the second download would fail with ErrorKind::File, as the path would be taken,
  // and the limit would not be tested.
  fs::remove(file);
  const auto short_limit = client().download(server_->url("/archive"), file, body.size() - 1);
  ASSERT_FALSE(short_limit.has_value());
  EXPECT_EQ(short_limit.error().kind, ErrorKind::TooLarge);
  // file_size throws for a missing file, so this also shows that a download stopped by the limit
  // leaves its partial file behind. The caller has to remove it before trying the same path again.
  EXPECT_LT(fs::file_size(file), body.size());  // the chunk that passed the limit was not written
}

// Unlike get(), download() turns a status other than 200 into an error and passes the number on in
// error().status. All rounds share one path, which works because no refused answer creates the
// file.
TEST_F(HttpsClientTest, DownloadRefusesEveryStatusButOkBeforeTouchingTheFile) {
  const fs::path file = dir_ / "archive.part";
  for (const int status : {204, 304, 500}) {
    server_->set_route("/archive", Route{status, status == 500 ? "server error page" : "", {}});
    const auto written = client().download(server_->url("/archive"), file, 1000);
    ASSERT_FALSE(written.has_value()) << status;
    EXPECT_EQ(written.error().kind, ErrorKind::Status);
    EXPECT_EQ(written.error().status, status);
    EXPECT_FALSE(fs::exists(file));
  }
  server_->set_route("/empty", Route{200, "", {}});
  const auto empty = client().download(server_->url("/empty"), file, 1000);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, 0u);
  EXPECT_TRUE(fs::exists(file));  // an empty body still makes the file
}

TEST_F(HttpsClientTest, DownloadNeverWritesOverWhatIsAlreadyThere) {
  server_->set_route("/archive", Route{200, "data", {}});
  const fs::path victim = dir_ / "victim";
  std::ofstream(victim) << "kept";
  const fs::path file = dir_ / "archive.part";
  // The link comes first. In the next round fs::remove deletes the link itself and not its target,
  // so victim is still there to be checked.
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "a link" : "a file");
    fs::remove(file);
    if (link) {
      fs::create_symlink(victim, file);
    } else {
      std::ofstream(file) << "kept";
    }
    const auto written = client().download(server_->url("/archive"), file, 1000);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind, ErrorKind::File);
    EXPECT_EQ(read_file(victim), "kept");
    // In the link round this reads victim through the link; in the file round it reads the plain
    // file.
    EXPECT_EQ(read_file(file), "kept");
  }
}

// download() does not create parent folders; the caller must do so first.
TEST_F(HttpsClientTest, DownloadIntoAMissingFolderIsAFileError) {
  server_->set_route("/archive", Route{200, "data", {}});
  const auto written = client().download(server_->url("/archive"), dir_ / "missing" / "a.part", 1000);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind, ErrorKind::File);
}

TEST_F(HttpsClientTest, PostSendsJsonAndReadsABoundedReply) {
  server_->set_route("/report", Route{200, R"({"received":true,"id":"R-1"})", {}});
  const std::string report = R"({"kind":"qd-vanteq-bug-report","schema":1})";
  const auto reply = client().post_json(server_->url("/report"), report, 16384);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, R"({"received":true,"id":"R-1"})");
  // Taken before the second post, so exactly one request is expected.
  const auto seen = server_->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, report);
  EXPECT_NE(seen[0].head.find("Content-Type: application/json\r\n"), std::string::npos);

  // The reply limit holds for posts too: 20000 bytes are more than 16384, even with status 200.
  server_->set_route("/report", Route{200, std::string(20000, ' '), {}});
  const auto long_reply = client().post_json(server_->url("/report"), report, 16384);
  ASSERT_FALSE(long_reply.has_value());
  EXPECT_EQ(long_reply.error().kind, ErrorKind::TooLarge);
}

}  // namespace
}  // namespace qd_vanteq_lib::net
