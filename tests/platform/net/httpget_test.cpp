// HttpGet against a real loopback server: the bytes on the wire, redirects,
// statuses and every kind of transport failure.
#include "platform/net/httpget.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <ostream>
#include <string>
#include <vector>

#include "support/http/http_server.h"
#include "support/scoped_env.h"

namespace morvik {

// Lets failure messages name the transport outcome.
void PrintTo(THttpTransport t, std::ostream* os) {
  *os << ToString(t);
}

namespace {

using test::ScopedEnv;
using test::THttpTestServer;
using test::TReply;
using namespace std::chrono_literals;

// Bounds every wait of these tests; none is expected to come near it.
constexpr auto kWait = 10s;
// Ten seconds per request; only the time-out and abort tests set other values.
constexpr int kRequestTimeoutMs = 10000;

std::string Expected(const std::string& target, const std::string& host) {
  return "GET " + target + " HTTP/1.0\r\nHost: " + host + "\r\nPragma: no-cache\r\n\r\n";
}

THttpResult Get(const std::string& url, int timeoutMs = kRequestTimeoutMs) {
  return HttpGet({.url = url, .timeoutMs = timeoutMs});
}

// The test server plays the proxy here. It records the request line a proxy would see and answers
// it itself.
THttpResult GetVia(const THttpTestServer& proxy, const std::string& url) {
  return HttpGet({.url = url,
                  .proxyHost = "127.0.0.1",
                  .proxyPort = std::to_string(proxy.Port()),
                  .timeoutMs = kRequestTimeoutMs});
}

// A loopback port with nobody listening on it.
std::uint16_t ClosedPort() {
  // Binding to port 0 on loopback lets the kernel pick a free port. getsockname reads the port
  // back, and closing the socket leaves nobody listening there.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  // The port comes back in network order.
  return ntohs(addr.sin_port);
}

TEST(HttpGet, DirectRequestHasExactlyTheseBytes) {
  THttpTestServer server;
  server.ServeDefault(TReply::Http(200, "ok\r\n"));
  const std::string port = std::to_string(server.Port());
  const struct {
    const char* name;
    std::string url;
    const char* target;
    const char* host;
  } rows[] = {
      {"path", server.Url("/adlistfr.txt"), "/adlistfr.txt", "127.0.0.1"},
      {"empty path", server.Url(""), "/", "127.0.0.1"},
      {"query", server.Url("/a/b?x=1&y=2"), "/a/b?x=1&y=2", "127.0.0.1"},
      {"fragment", server.Url("/list.txt#top"), "/list.txt", "127.0.0.1"},
      {"no scheme", "127.0.0.1:" + port + "/list.txt", "/list.txt", "127.0.0.1"},
      {"host name", "http://localhost:" + port + "/list.txt", "/list.txt", "localhost"},
  };
  // The server is shared by all rows, so the n-th row waits for the n-th recorded request.
  std::size_t n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    THttpResult r = Get(row.url);
    EXPECT_TRUE(r.Delivered()) << r.error;
    // The rows show an empty path sent as "/", a fragment dropped, and a URL without a scheme
    // fetched as http.
    auto req = server.WaitForRequest(++n, kWait);
    ASSERT_TRUE(req);
    // Host never carries the port, though the connection went to it.
    EXPECT_EQ(req->raw, Expected(row.target, row.host));
  }
}

TEST(HttpGet, UserInformationAddsOnlyBasicAuthorization) {
  THttpTestServer server;
  server.ServeDefault(TReply::Http(200, "ok\r\n"));
  const std::string url = "http://user:pw@127.0.0.1:" + std::to_string(server.Port()) + "/x";
  EXPECT_TRUE(Get(url).Delivered());
  auto req = server.WaitForRequest(1, kWait);
  ASSERT_TRUE(req);
  EXPECT_EQ(req->raw,
            "GET /x HTTP/1.0\r\nHost: 127.0.0.1\r\nAuthorization: Basic dXNlcjpwdw==\r\n"
            "Pragma: no-cache\r\n\r\n");
}

TEST(HttpGet, ProxiedRequestHasExactlyTheseBytes) {
  THttpTestServer proxy;  // records what a proxy receives
  proxy.ServeDefault(TReply::Http(200, "ok\r\n"));
  const struct {
    const char* url;
    const char* target;
  } rows[] = {
      {"http://ads.example.invalid/adlistfr.txt", "http://ads.example.invalid/adlistfr.txt"},
      {"http://ads.example.invalid", "http://ads.example.invalid/"},
      {"ads.example.invalid/a?b=c", "http://ads.example.invalid/a?b=c"},
      {"http://ads.example.invalid:80/x", "http://ads.example.invalid/x"},
      // Another port must stay in the line, or the proxy asks the wrong server.
      {"http://ads.example.invalid:8080/x", "http://ads.example.invalid:8080/x"},
  };
  std::size_t n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    THttpResult r = GetVia(proxy, row.url);
    EXPECT_TRUE(r.Delivered()) << r.error;
    auto req = proxy.WaitForRequest(++n, kWait);
    ASSERT_TRUE(req);
    EXPECT_EQ(req->raw, Expected(row.target, "ads.example.invalid"));
  }
  // Credentials become the Authorization line here too and never appear in the target.
  EXPECT_TRUE(GetVia(proxy, "http://u:p@ads.example.invalid/x").Delivered());
  auto req = proxy.WaitForRequest(++n, kWait);
  ASSERT_TRUE(req);
  EXPECT_EQ(req->raw,
            "GET http://ads.example.invalid/x HTTP/1.0\r\nHost: ads.example.invalid\r\n"
            "Authorization: Basic dTpw\r\nPragma: no-cache\r\n\r\n");
}

TEST(HttpGet, RedirectIsFollowedWithItsOwnRequest) {
  // Any response with a Location is repeated there, whatever its status.
  for (int status : {301, 302, 303, 307, 200, 404}) {
    SCOPED_TRACE(status);
    THttpTestServer server;
    // A relative Location is resolved against the URL that answered.
    server.Serve("/start", TReply::Redirect(status, "/dir/list.txt"));
    server.Serve("/dir/list.txt", TReply::Http(200, "one\r\ntwo\r\n"));
    THttpResult r = Get(server.Url("/start"));
    EXPECT_TRUE(r.Delivered()) << r.error;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "one\r\ntwo\r\n");
    EXPECT_EQ(r.redirects, 1);
    // finalUrl records where the body came from, not where the download started.
    EXPECT_EQ(r.finalUrl, server.Url("/dir/list.txt"));
    // The second request is a fresh GET with the usual bytes, not a repeat of the first.
    auto req = server.WaitForRequest(2, kWait);
    ASSERT_TRUE(req);
    EXPECT_EQ(req->raw, Expected("/dir/list.txt", "127.0.0.1"));
  }
}

TEST(HttpGet, RedirectToAnotherServerConnectsThereWithItsHost) {
  THttpTestServer first;
  THttpTestServer second;
  first.Serve("/start",
              TReply::Redirect(302, "http://localhost:" + std::to_string(second.Port()) + "/list"));
  second.Serve("/list", TReply::Http(200, "moved list\r\n"));
  THttpResult r = Get(first.Url("/start"));
  EXPECT_TRUE(r.Delivered()) << r.error;
  EXPECT_EQ(r.body, "moved list\r\n");
  auto req = second.WaitForRequest(1, kWait);
  ASSERT_TRUE(req);
  // Host follows the new URL and becomes localhost, not the first server's address.
  EXPECT_EQ(req->raw, Expected("/list", "localhost"));
}

TEST(HttpGet, ProxiedRedirectNamesTheNewLocation) {
  THttpTestServer proxy;
  proxy.Serve("/start", TReply::Redirect(302, "http://other.example.invalid/next?x=1"));
  proxy.Serve("/next?x=1", TReply::Http(200, "list\r\n"));
  THttpResult r = GetVia(proxy, "http://ads.example.invalid/start");
  EXPECT_TRUE(r.Delivered()) << r.error;
  EXPECT_EQ(r.body, "list\r\n");
  auto req = proxy.WaitForRequest(2, kWait);
  ASSERT_TRUE(req);
  // The follow-up goes to the same proxy, with the new location as its absolute target and its own
  // host in the Host line.
  EXPECT_EQ(req->raw, Expected("http://other.example.invalid/next?x=1", "other.example.invalid"));
}

// Through a proxy the proxy resolves names: the URL's host is what can be judged. A server
// reached by name counts as public, so its redirect to a local address or "localhost" is
// refused before the proxy is asked again.
TEST(HttpGet, ProxiedRedirectFromANamedServerToALocalHostIsRefused) {
  // Loopback by number and by name, IPv6 link-local and a private IPv4 address are all refused in
  // the same way.
  for (const char* location : {"http://127.0.0.1:631/admin", "http://localhost/admin",
                               "http://[fe80::1]/", "http://192.168.1.1/setup"}) {
    SCOPED_TRACE(location);
    THttpTestServer proxy;
    proxy.Serve("/start", TReply::Redirect(302, location));
    proxy.ServeDefault(TReply::Http(200, "local secret\r\n"));
    const THttpResult r = GetVia(proxy, "http://ads.example.invalid/start");
    EXPECT_FALSE(r.Delivered());
    // The refusal is reported as a connect failure, with its reason in the error text.
    EXPECT_EQ(r.transport, THttpTransport::Connect);
    EXPECT_NE(r.error.find("redirect from a public address to a local one refused"),
              std::string::npos)
        << r.error;
    // Only the first request reached the proxy, so the local address was never asked for.
    EXPECT_EQ(proxy.RequestCount(), 1u);
  }
}

// An https URL through a proxy opens a CONNECT tunnel to host:443. The Close reply ends the
// tunnel, so nothing is delivered.
TEST(HttpGet, HttpsThroughAProxyTunnelsWithoutOurHeaders) {
  THttpTestServer proxy;
  proxy.ServeDefault(TReply::Close());
  THttpResult r = GetVia(proxy, "https://ads.example.invalid/list.txt");
  EXPECT_FALSE(r.Delivered());
  auto req = proxy.WaitForRequest(1, kWait);
  ASSERT_TRUE(req);
  // The proxy never sees the document's path, nor the lines meant for the server.
  EXPECT_EQ(req->method, "CONNECT");
  EXPECT_EQ(req->target, "ads.example.invalid:443");
  EXPECT_EQ(req->raw.find("list.txt"), std::string::npos) << req->raw;
  EXPECT_EQ(req->raw.find("Pragma"), std::string::npos) << req->raw;
}

TEST(HttpGet, RedirectWithoutLocationIsTheFinalResponse) {
  THttpTestServer server;
  // Without a Location header, 302 is an ordinary final answer, and its status is below 400.
  server.Serve("/x", TReply::Http(302, "stay\r\nhere\r\n"));
  THttpResult r = Get(server.Url("/x"));
  EXPECT_TRUE(r.Delivered());
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.body, "stay\r\nhere\r\n");
  EXPECT_EQ(r.redirects, 0);
}

TEST(HttpGet, RedirectsAreFollowedTenTimesAtMost) {
  // A chain of ten Location headers still delivers; an eleventh fails the download at once,
  // long before the time-out, with eleven requests made in all.
  THttpTestServer server;
  for (int i = 0; i < 10; ++i)
    server.Serve("/hop" + std::to_string(i), TReply::Redirect(302, "/hop" + std::to_string(i + 1)));
  server.Serve("/hop10", TReply::Http(200, "end\r\n"));
  // Ten hops: the ten Location headers take the chain from /hop0 to /hop10.
  THttpResult chain = Get(server.Url("/hop0"));
  EXPECT_TRUE(chain.Delivered()) << chain.error;
  EXPECT_EQ(chain.body, "end\r\n");
  EXPECT_EQ(chain.redirects, 10);

  THttpTestServer looping;
  looping.Serve("/loop", TReply::Redirect(302, "/loop"));
  const auto start = std::chrono::steady_clock::now();
  // The 60 s time-out is twice the 30 s bound below, so only the redirect cap can end the download
  // in time.
  THttpResult r = Get(looping.Url("/loop"), 60000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "ended by the cap, not the time-out";
  EXPECT_EQ(r.transport, THttpTransport::TooManyRedirects);
  EXPECT_FALSE(r.Delivered());
  EXPECT_EQ(r.StatusCode(), 404);
  EXPECT_EQ(r.redirects, 10);
  // Eleven requests: the first plus ten followed redirects. The eleventh Location is refused
  // without a request.
  EXPECT_EQ(looping.RequestCount(), 11u);
}

// 399 delivers and 400 does not: the boundary is 400. Each row serves /x anew on the same server.
TEST(HttpGet, StatusDecidesDelivery) {
  const struct {
    int status;
    std::string body;
    bool delivered;
  } rows[] = {
      {200, "a\r\nb\r\n", true},
      {200, "", true},
      {204, "", true},
      {399, "x", true},
      {400, "x", false},
      {404, "not here", false},
      {500, "oops", false},
      // A failed response's body is never read, however large.
      {404, std::string(kHttpMaxBody + 1, 'x'), false},
  };
  THttpTestServer server;
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.status) + " with " + std::to_string(row.body.size()));
    server.Serve("/x", TReply::Http(row.status, row.body));
    THttpResult r = Get(server.Url("/x"));
    EXPECT_TRUE(r.TransportOk()) << r.error;
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.StatusCode(), row.status);
    EXPECT_EQ(r.Delivered(), row.delivered);
    // A body is kept only when the status delivers.
    EXPECT_EQ(r.body, row.delivered ? row.body : "");
  }
}

// Only an HTTP/1.0 or 1.1 status line sets the status; otherwise it stays 0. Without any status
// line the whole reply is the body. An HTTP/2 line gives status 0 but its header block is still
// skipped. A body shorter than its Content-Length is a transfer failure with no status and no
// body.
TEST(HttpGet, StatusComesOnlyFromAnHttp10Or11StatusLine) {
  const struct {
    const char* name;
    const char* reply;
    THttpTransport transport;
    int status;
    const char* body;
  } rows[] = {
      {"1.1", "HTTP/1.1 200 OK\r\n\r\nbody", THttpTransport::Ok, 200, "body"},
      {"1.0 without reason", "HTTP/1.0 404\r\n\r\n", THttpTransport::Ok, 404, ""},
      {"no status line", "line one\r\nline two\r\n", THttpTransport::Ok, 0,
       "line one\r\nline two\r\n"},
      {"HTTP/2", "HTTP/2 200\r\n\r\nbody", THttpTransport::Ok, 0, "body"},
      {"body shorter than announced", "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc",
       THttpTransport::Transfer, 0, ""},
  };
  THttpTestServer server;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    server.Serve("/x", TReply::Raw(row.reply));
    THttpResult r = Get(server.Url("/x"));
    EXPECT_EQ(r.transport, row.transport) << r.error;
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.body, row.body);
  }
}

// An empty reply counts as delivered, because status 0 is below 400 and the transport succeeded.
TEST(HttpGet, ConnectionClosedWithoutReplyIsSuccess) {
  THttpTestServer server;
  server.Serve("/x", TReply::Close());
  THttpResult r = Get(server.Url("/x"));
  EXPECT_TRUE(r.TransportOk()) << r.error;
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.Delivered());
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(server.RequestCount(), 1u);
}

TEST(HttpGet, ServerThatNeverAnswersFailsAtTheTimeOut) {
  THttpTestServer server;
  server.Serve("/x", TReply::Hang());
  const auto start = std::chrono::steady_clock::now();
  // A 300 ms time-out.
  THttpResult r = Get(server.Url("/x"), 300);
  // libcurl's timer may fire a millisecond before ours would.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
  EXPECT_EQ(r.transport, THttpTransport::Timeout);
  EXPECT_EQ(r.error, "Connection aborted on request");
  // A time-out maps to 404, like every transport failure in these tests.
  EXPECT_EQ(r.StatusCode(), 404);
  EXPECT_FALSE(r.Delivered());
  // The request did arrive; only the answer was missing.
  EXPECT_TRUE(server.WaitForRequest(1, kWait));
}

// kHttpMaxBody bytes exactly are delivered. One more byte fails as TooLarge, whether or not
// Content-Length announced it and even without a status line.
TEST(HttpGet, BodyOverFourMebibytesFails) {
  const std::string exact(kHttpMaxBody, 'a');
  const std::string over(kHttpMaxBody + 1, 'a');
  const struct {
    const char* name;
    TReply reply;
    THttpTransport transport;
  } rows[] = {
      {"exactly the limit", TReply::Http(200, exact), THttpTransport::Ok},
      {"one byte over, announced", TReply::Http(200, over), THttpTransport::TooLarge},
      {"one byte over, unannounced", TReply::Raw("HTTP/1.0 200 OK\r\n\r\n" + over),
       THttpTransport::TooLarge},
      {"over without a status line", TReply::Raw(over), THttpTransport::TooLarge},
  };
  THttpTestServer server;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    server.Serve("/x", row.reply);
    THttpResult r = Get(server.Url("/x"));
    EXPECT_EQ(r.transport, row.transport) << r.error;
    EXPECT_EQ(r.Delivered(), row.transport == THttpTransport::Ok);
    // A delivered body is exactly the cap; a failed one keeps nothing.
    EXPECT_EQ(r.body.size(), r.Delivered() ? kHttpMaxBody : 0u);
  }
}

TEST(HttpGet, RefusedConnectionIsAConnectFailure) {
  // Direct to a closed port and through a proxy on a closed port both fail at connect.
  THttpResult direct = Get("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x");
  EXPECT_EQ(direct.transport, THttpTransport::Connect);
  EXPECT_EQ(direct.StatusCode(), 404);
  THttpResult proxied = HttpGet({.url = "http://ads.example.invalid/x",
                                 .proxyHost = "127.0.0.1",
                                 .proxyPort = std::to_string(ClosedPort()),
                                 .timeoutMs = kRequestTimeoutMs});
  EXPECT_EQ(proxied.transport, THttpTransport::Connect);
  EXPECT_FALSE(proxied.Delivered());
}

TEST(HttpGet, OnlyHttpAndHttpsUrlsAreFetched) {
  THttpTestServer server;
  const std::string port = std::to_string(server.Port());
  for (const std::string& url :
       {std::string(), std::string("file:///etc/passwd"), "ftp://127.0.0.1:" + port + "/x",
        std::string("http://"), "telnet://127.0.0.1:" + port}) {
    SCOPED_TRACE(url);
    THttpResult r = Get(url);
    EXPECT_EQ(r.transport, THttpTransport::BadUrl);
    EXPECT_EQ(r.StatusCode(), 404);
    EXPECT_EQ(r.body, "");
  }
}

// Schemes are checked on every hop, not only on the first URL.
TEST(HttpGet, RedirectToALocalFileIsRefused) {
  THttpTestServer server;
  server.Serve("/x", TReply::Redirect(302, "file:///etc/passwd"));
  THttpResult r = Get(server.Url("/x"));
  EXPECT_EQ(r.transport, THttpTransport::BadUrl);
  EXPECT_FALSE(r.Delivered());
  EXPECT_EQ(r.body, "");
}

// Refused settings: an empty or non-numeric port, 0, 70000 (over 65535), a negative port, and a
// host with a space, a scheme, user information or an unclosed bracket.
TEST(HttpGet, BadProxySettingsFail) {
  const struct {
    const char* host;
    const char* port;
  } rows[] = {{"127.0.0.1", ""},      {"127.0.0.1", "abc"}, {"127.0.0.1", "0"},
              {"127.0.0.1", "70000"}, {"127.0.0.1", "-1"},  {"proxy host", "80"},
              {"http://proxy", "80"}, {"user@proxy", "80"}, {"[::1", "80"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.host) + " : " + row.port);
    THttpResult r = HttpGet({.url = "http://ads.example.invalid/x",
                             .proxyHost = row.host,
                             .proxyPort = row.port,
                             .timeoutMs = kRequestTimeoutMs});
    EXPECT_EQ(r.transport, THttpTransport::BadProxy);
    EXPECT_FALSE(r.Delivered());
  }
}

// The environment points every proxy variable at the decoy and exempts all hosts. Both direct and
// proxied fetches must ignore this, and the decoy must never be asked.
TEST(HttpGet, ProxyEnvironmentIsIgnored) {
  THttpTestServer server;
  THttpTestServer decoy;  // what the environment names
  THttpTestServer proxy;  // what the caller names
  server.ServeDefault(TReply::Http(200, "direct\r\n"));
  decoy.ServeDefault(TReply::Http(200, "decoy\r\n"));
  proxy.ServeDefault(TReply::Http(200, "proxied\r\n"));
  ScopedEnv env;
  const std::string decoyUrl = decoy.Url("");
  for (const char* name :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    env.Set(name, decoyUrl);
  }
  env.Set("no_proxy", "*");
  env.Set("NO_PROXY", "*");

  THttpResult direct = Get(server.Url("/list"));
  EXPECT_EQ(direct.body, "direct\r\n") << direct.error;
  THttpResult proxied = GetVia(proxy, "http://ads.example.invalid/list");
  EXPECT_EQ(proxied.body, "proxied\r\n") << proxied.error;
  auto req = proxy.WaitForRequest(1, kWait);
  ASSERT_TRUE(req);
  EXPECT_EQ(req->target, "http://ads.example.invalid/list");
  EXPECT_EQ(decoy.RequestCount(), 0u);
}

TEST(HttpGet, AbortEndsARunningTransferAtOnce) {
  THttpTestServer server;
  server.Serve("/x", TReply::Hang());
  // The abort object is shared with the thread that runs the transfer.
  THttpAbort abort;
  auto result = std::async(std::launch::async, [&] {
    return HttpGet({.url = server.Url("/x")}, &abort);  // the default 60 s time-out
  });
  // Waiting until the server has the request ensures the abort hits a transfer already in
  // progress.
  ASSERT_TRUE(server.WaitForRequest(1, kWait));
  abort.Abort();
  // The 10 s wait is far below the 60 s time-out, so readiness here comes from the abort.
  ASSERT_EQ(result.wait_for(kWait), std::future_status::ready);
  THttpResult r = result.get();
  EXPECT_EQ(r.transport, THttpTransport::Aborted);
  EXPECT_FALSE(r.Delivered());
}

// An abort set before the call still reports Aborted, stays set, and no request reaches the
// server.
TEST(HttpGet, AbortBeforeTheStartMakesNoRequest) {
  THttpTestServer server;
  THttpAbort abort;
  abort.Abort();
  THttpResult r = HttpGet({.url = server.Url("/x")}, &abort);
  EXPECT_EQ(r.transport, THttpTransport::Aborted);
  EXPECT_TRUE(abort.Aborted());
  EXPECT_EQ(server.RequestCount(), 0u);
}

}  // namespace
}  // namespace morvik
