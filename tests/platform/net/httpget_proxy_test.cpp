// HttpGet through a real tinyproxy to a real loopback server.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/net/httpget.h"
#include "support/http/http_server.h"
#include "support/http/tinyproxy.h"
#include "support/scoped_env.h"

namespace morvik {
namespace {

using test::ScopedEnv;
using test::THttpTestServer;
using test::TReply;
using test::TTinyproxy;
using namespace std::chrono_literals;

// Bounds each wait for a test server to record a request.
constexpr auto kWait = 10s;

// One proxy process serves the whole suite. It is started before the first test and stopped after
// the last, so each test makes its own origin servers and never depends on another's.
class HttpGetProxy : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { proxy_ = std::make_unique<TTinyproxy>(); }
  static void TearDownTestSuite() { proxy_.reset(); }

  // Names the proxy explicitly as loopback plus the port the proxy reports. Nothing is taken from
  // the environment.
  static THttpResult GetViaProxy(const std::string& url) {
    return HttpGet({.url = url,
                    .proxyHost = "127.0.0.1",
                    .proxyPort = proxy_->PortText(),
                    .timeoutMs = 10000});
  }
  // tinyproxy names itself in the Via line it adds to what it forwards.
  static bool CameThroughProxy(const test::TRecordedRequest& r) {
    // Searches the whole recorded request, so the name counts wherever the proxy puts it.
    return r.raw.find("tinyproxy") != std::string::npos;
  }

  static std::unique_ptr<TTinyproxy> proxy_;
};

// The static member needs this one definition outside the class.
std::unique_ptr<TTinyproxy> HttpGetProxy::proxy_;

TEST_F(HttpGetProxy, ListIsDeliveredThroughTheProxy) {
  THttpTestServer server;
  server.Serve("/adlistfr.txt", TReply::Http(200, "ad one\r\nad two\r\n"));
  THttpResult r = GetViaProxy(server.Url("/adlistfr.txt"));
  // The proxy's log is printed on failure to show what it did with the request.
  EXPECT_TRUE(r.Delivered()) << r.error << "\n" << proxy_->Log();
  EXPECT_EQ(r.body, "ad one\r\nad two\r\n");
  auto req = server.WaitForRequest(1, kWait);
  ASSERT_TRUE(req);
  EXPECT_TRUE(CameThroughProxy(*req)) << req->raw;
  EXPECT_EQ(req->path, "/adlistfr.txt");
}

// Both hops must go through the proxy; only the second server's request is checked for the proxy's
// mark.
TEST_F(HttpGetProxy, RedirectToAnotherServerGoesThroughTheProxy) {
  THttpTestServer first;
  THttpTestServer second;
  first.Serve("/start", TReply::Redirect(301, second.Url("/list")));
  second.Serve("/list", TReply::Http(200, "moved\r\n"));
  THttpResult r = GetViaProxy(first.Url("/start"));
  EXPECT_TRUE(r.Delivered()) << r.error;
  EXPECT_EQ(r.body, "moved\r\n");
  // The redirect was followed by HttpGet itself, not by the proxy, so it is counted here.
  EXPECT_EQ(r.redirects, 1);
  auto req = second.WaitForRequest(1, kWait);
  ASSERT_TRUE(req);
  EXPECT_TRUE(CameThroughProxy(*req));
}

TEST_F(HttpGetProxy, FailuresBehindTheProxyAreFailures) {
  THttpTestServer server;
  server.Serve("/missing", TReply::Http(404, "no\r\n"));
  // The origin's 404 passes through the proxy unchanged and is not delivered.
  EXPECT_FALSE(GetViaProxy(server.Url("/missing")).Delivered());
  // Nobody listens on the origin port any more: tinyproxy answers an error.
  std::string gone;
  {
    // Leaving the block destroys the server, so its port is no longer listened on while its URL
    // remains usable.
    THttpTestServer closed;
    gone = closed.Url("/x");
  }
  THttpResult r = GetViaProxy(gone);
  // The connection to the proxy succeeded. The failure shows up only as the proxy's error status.
  EXPECT_TRUE(r.TransportOk()) << r.error;
  EXPECT_GE(r.status, 400);
  EXPECT_FALSE(r.Delivered());
}

// The environment names the same proxy for everything and exempts 127.0.0.1. Both must be ignored:
// no proxy given means direct, and a proxy given is used even for an exempt host.
TEST_F(HttpGetProxy, EnvironmentNeitherAddsNorRemovesTheProxy) {
  THttpTestServer server;
  server.ServeDefault(TReply::Http(200, "ok\r\n"));
  ScopedEnv env;
  const std::string proxyUrl = "http://127.0.0.1:" + proxy_->PortText();
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
    env.Set(name, proxyUrl);
  }
  env.Set("no_proxy", "127.0.0.1");
  env.Set("NO_PROXY", "127.0.0.1");

  EXPECT_TRUE(HttpGet({.url = server.Url("/direct"), .timeoutMs = 10000}).Delivered());
  auto direct = server.WaitForRequest(1, kWait);
  ASSERT_TRUE(direct);
  EXPECT_FALSE(CameThroughProxy(*direct)) << direct->raw;

  EXPECT_TRUE(GetViaProxy(server.Url("/proxied")).Delivered());
  // The second request recorded by the same server is the proxied one.
  auto proxied = server.WaitForRequest(2, kWait);
  ASSERT_TRUE(proxied);
  EXPECT_TRUE(CameThroughProxy(*proxied)) << proxied->raw;
}

}  // namespace
}  // namespace morvik
