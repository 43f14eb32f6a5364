// The redirect rule for addresses: once a download has reached a public address, a Location may
// not lead it to a loopback, link-local or private one (a service of the user's own machine or
// network). A "public" server needs an address outside those ranges: the suite runs in a network
// namespace of its own whose loopback also holds 203.0.113.7 (a documentation range, public by
// the rule), so nothing leaves the machine. Where no namespace can be made the suite is skipped
// and says why.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/net/httpget.h"
#include "support/http/http_server.h"

namespace morvik {
namespace {

using test::THttpTestServer;
using test::TReply;

constexpr const char* kPublic = "203.0.113.7";

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  return static_cast<bool>(out.flush());
}

// Moves this process (single-threaded still) into a network namespace of its own, in a user
// namespace of its own first when it lacks the right; brings its loopback up and adds
// kPublic to it. Empty when done, else why not.
std::string EnterOwnNetwork() {
  if (::unshare(CLONE_NEWNET) != 0) {
    const int direct = errno;
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
      return std::string("no network namespace: unshare(CLONE_NEWNET): ") + std::strerror(direct) +
             ", with a user namespace: " + std::strerror(errno);
    }
    WriteFile("/proc/self/setgroups", "deny");
    WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  }
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::string("socket: ") + std::strerror(errno);
  std::string why;
  ifreq lo{};
  std::strcpy(lo.ifr_name, "lo");
  if (::ioctl(fd, SIOCGIFFLAGS, &lo) != 0) why = "SIOCGIFFLAGS lo";
  lo.ifr_flags = static_cast<short>(lo.ifr_flags | IFF_UP);
  if (why.empty() && ::ioctl(fd, SIOCSIFFLAGS, &lo) != 0) why = "SIOCSIFFLAGS lo";
  ifreq alias{};
  std::strcpy(alias.ifr_name, "lo:1");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  ::inet_pton(AF_INET, kPublic, &addr.sin_addr);
  std::memcpy(&alias.ifr_addr, &addr, sizeof addr);
  if (why.empty() && ::ioctl(fd, SIOCSIFADDR, &alias) != 0) why = "SIOCSIFADDR lo:1";
  const int e = errno;
  ::close(fd);
  return why.empty() ? std::string() : why + ": " + std::strerror(e);
}

class RedirectFromPublic : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { whyNot = new std::string(EnterOwnNetwork()); }
  static void TearDownTestSuite() {
    delete whyNot;
    whyNot = nullptr;
  }
  void SetUp() override {
    if (!whyNot->empty()) GTEST_SKIP() << "cannot stand in a public address: " << *whyNot;
  }
  static std::string* whyNot;
};
std::string* RedirectFromPublic::whyNot = nullptr;

TEST_F(RedirectFromPublic, ToALocalAddressIsRefusedWhateverNamesIt) {
  THttpTestServer local;  // 127.0.0.1: a service of the user's machine
  local.ServeDefault(TReply::Http(200, "local secret\r\n"));
  THttpTestServer outside(kPublic);
  const std::string port = std::to_string(local.Port());
  const struct {
    const char* name;
    std::string location;
    std::string refused;
  } rows[] = {
      {"loopback address", "http://127.0.0.1:" + port + "/admin", "127.0.0.1"},
      // The name is looked up by the helper: the address it connects to is what counts.
      {"name of a loopback address", "http://localhost:" + port + "/admin", "127.0.0.1|::1"},
      {"the unspecified address, which reaches this machine", "http://0.0.0.0:" + port + "/",
       "0.0.0.0"},
      {"IPv4-mapped IPv6 loopback", "http://[::ffff:127.0.0.1]:" + port + "/", "::ffff:127.0.0.1"},
      {"link-local (cloud metadata)", "http://169.254.169.254/latest/meta-data/",
       "169.254.169.254"},
      {"private", "http://10.1.2.3:8080/", "10.1.2.3"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    outside.Serve("/list", TReply::Redirect(302, row.location));
    const THttpResult r = HttpGet({.url = outside.Url("/list"), .timeoutMs = 10000});
    EXPECT_FALSE(r.Delivered());
    EXPECT_EQ(r.transport, THttpTransport::Connect);
    EXPECT_NE(r.error.find("redirect from a public address to a local one refused"),
              std::string::npos)
        << r.error;
    // The address refused is named (one of those the row allows, "a|b").
    bool named = false;
    for (std::size_t at = 0; at <= row.refused.size();) {
      const std::size_t bar = std::min(row.refused.find('|', at), row.refused.size());
      named =
          named || r.error.find("(" + row.refused.substr(at, bar - at) + ")") != std::string::npos;
      at = bar + 1;
    }
    EXPECT_TRUE(named) << r.error;
    EXPECT_EQ(r.body, "");
  }
  EXPECT_EQ(local.RequestCount(), 0u);
}

// A redirect to another port goes on in a new helper: what the first one learnt (a public
// address was reached) goes with it.
TEST_F(RedirectFromPublic, IsRefusedAfterAHopToAnotherPort) {
  THttpTestServer local;
  THttpTestServer outside(kPublic), elsewhere(kPublic);
  outside.Serve("/list", TReply::Redirect(302, elsewhere.Url("/list")));
  elsewhere.Serve("/list", TReply::Redirect(302, local.Url("/admin")));
  const THttpResult r = HttpGet({.url = outside.Url("/list"), .timeoutMs = 10000});
  EXPECT_FALSE(r.Delivered());
  EXPECT_NE(r.error.find("redirect from a public address to a local one refused (127.0.0.1)"),
            std::string::npos)
      << r.error;
  EXPECT_EQ(elsewhere.RequestCount(), 1u);
  EXPECT_EQ(local.RequestCount(), 0u);
}

TEST_F(RedirectFromPublic, ToAPublicAddressAndWithinLoopbackIsFollowed) {
  THttpTestServer outside(kPublic);
  outside.Serve("/list", TReply::Redirect(302, "/moved"));
  outside.Serve("/moved", TReply::Http(200, "1|Pub|http://a.example/\r\n"));
  const THttpResult r = HttpGet({.url = outside.Url("/list"), .timeoutMs = 10000});
  EXPECT_TRUE(r.Delivered()) << r.error;
  EXPECT_EQ(r.body, "1|Pub|http://a.example/\r\n");
  EXPECT_EQ(r.redirects, 1);

  // A list on loopback may send the download to loopback again, as the tests' servers do.
  THttpTestServer first, second;
  first.Serve("/list", TReply::Redirect(302, second.Url("/list")));
  second.Serve("/list", TReply::Http(200, "ok\r\n"));
  const THttpResult local = HttpGet({.url = first.Url("/list"), .timeoutMs = 10000});
  EXPECT_TRUE(local.Delivered()) << local.error;
  EXPECT_EQ(local.body, "ok\r\n");
}

}  // namespace
}  // namespace morvik
