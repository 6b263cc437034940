// HttpTransport's error values over a loopback server, and addresses that
// must never be reached.
#include "update/http_transport.hpp"

#include <gtest/gtest.h>

#include "support/loopback_https.hpp"
#include "update/bundle_fixtures.hpp"

namespace qd_vanteq_lib::update {
namespace {

using namespace testing;  // NOLINT: the fixtures of this folder
using vanteq_test::CountingListener;
using vanteq_test::LoopbackHttps;
using vanteq_test::Route;

// One server and one transport carry the whole test, and the steps depend on each other: routes
// set early are used again later, and each download relies on whether a.part exists at that point.
TEST(HttpTransport, TurnsEveryFailureIntoItsUpdateError) {
  // A proxy from the user's environment could take the loopback requests away from the test
  // server, so these go before the transport is made.
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    ::unsetenv(name);
  }
  const fs::path dir = fresh_dir("update-transport");
  LoopbackHttps server(dir / "pki");
  CountingListener plain;
  const std::string plain_url = "http://127.0.0.1:" + std::to_string(plain.port()) + "/m.json";
  HttpTransport transport(server.ca_file());

  server.set_route("/m.json", Route{200, "manifest", {}});
  EXPECT_EQ(transport.get(server.url("/m.json"), 65536), (std::vector<std::uint8_t>{'m', 'a', 'n', 'i', 'f', 'e', 's', 't'}));
  // The body is exactly as long as the limit and is still refused, so get needs a body shorter
  // than its limit. Download differs: below, 7 bytes pass with a limit of 7.
  server.set_route("/big.json", Route{200, std::string(65536, ' '), {}});
  EXPECT_EQ(transport.get(server.url("/big.json"), 65536), std::unexpected(UpdateError::Unavailable));
  server.set_route("/gone.json", Route{404, "not here", {}});
  EXPECT_EQ(transport.get(server.url("/gone.json"), 65536), std::unexpected(UpdateError::Unavailable));
  EXPECT_EQ(transport.get("https://127.0.0.1:1/closed", 65536), std::unexpected(UpdateError::Unavailable));
  EXPECT_EQ(transport.get(plain_url, 65536), std::unexpected(UpdateError::NotConfigured));
  EXPECT_EQ(transport.get("https:/", 65536), std::unexpected(UpdateError::NotConfigured));

  server.set_route("/a.tar.gz", Route{200, "archive", {}});
  EXPECT_EQ(transport.download(server.url("/a.tar.gz"), dir / "a.part", 7), 7u);
  EXPECT_EQ(transport.download(server.url("/a.tar.gz"), dir / "a.part", 7),
            std::unexpected(UpdateError::IoError));  // a file is there already
  fs::remove(dir / "a.part");
  // "archive" has 7 bytes, one more than this limit. The part file had to go first, or the answer
  // would be IoError again.
  EXPECT_EQ(transport.download(server.url("/a.tar.gz"), dir / "a.part", 6), std::unexpected(UpdateError::DownloadFailed));
  fs::remove(dir / "a.part");
  EXPECT_EQ(transport.download(server.url("/gone.json"), dir / "a.part", 100),
            std::unexpected(UpdateError::DownloadFailed));
  EXPECT_EQ(transport.download(server.url("/a.tar.gz"), dir / "missing" / "a.part", 100),
            std::unexpected(UpdateError::IoError));
  // The same plain address that gives NotConfigured from get gives BadManifest here.
  EXPECT_EQ(transport.download(plain_url, dir / "a.part", 100), std::unexpected(UpdateError::BadManifest));
  // The error values alone would not show that no connection was tried; the listener's count does.
  EXPECT_EQ(plain.connections(), 0u);
}

}  // namespace
}  // namespace qd_vanteq_lib::update
