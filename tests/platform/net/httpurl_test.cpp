/*
 * Checks the HTTP URL parser, the redirect resolver and the address classifiers against fixed
 * tables, looping over rows so that one test covers many inputs. ParseHttpUrl either fills target,
 * whose fields and ProxyTarget() text are compared, or leaves it empty with a non-empty error.
 * ResolveLocation takes a parsed target as its base and gives back a parse of the same kind.
 * AddressScope classifies literal IPv4 and IPv6 text only, while HostScope also accepts host names
 * as the tables show.
 */
#include "platform/net/httpurl.h"

#include <gtest/gtest.h>

#include <string>

namespace morvik {
namespace {

// One expected split. An empty port means the URL had no port or gave the scheme's default, which
// is then dropped.
struct TUrlRow {
  const char* name;
  const char* url;
  const char* host;
  const char* port;
  const char* path;
  const char* proxyTarget;
};

// As the rows show, a missing scheme becomes http, the scheme is lowercased, ports 80 for http and
// 443 for https disappear, user information and fragment are removed, and the query and dot
// segments stay as written.
TEST(HttpUrl, SplitsHostPathAndProxyTarget) {
  const TUrlRow rows[] = {
      {"plain", "http://ads.example.com/adlistfr.txt", "ads.example.com", "", "/adlistfr.txt",
       "http://ads.example.com/adlistfr.txt"},
      {"empty path", "http://ads.example.com", "ads.example.com", "", "/",
       "http://ads.example.com/"},
      {"query kept", "http://h/a/b?x=1&y=2", "h", "", "/a/b?x=1&y=2", "http://h/a/b?x=1&y=2"},
      {"fragment dropped", "http://h/list.txt#top", "h", "", "/list.txt", "http://h/list.txt"},
      {"no scheme is http", "h/list.txt", "h", "", "/list.txt", "http://h/list.txt"},
      {"no scheme with port", "h:8080/x", "h", "8080", "/x", "http://h:8080/x"},
      {"scheme in capitals", "HTTP://h/x", "h", "", "/x", "http://h/x"},
      {"default port hidden", "http://h:80/x", "h", "", "/x", "http://h/x"},
      {"other port kept", "http://h:8080/x", "h", "8080", "/x", "http://h:8080/x"},
      {"user information left out", "http://u:p@h/x", "h", "", "/x", "http://h/x"},
      {"https default port", "https://h:443/x", "h", "", "/x", "https://h/x"},
      {"ipv6 literal", "http://[::1]:81/x", "[::1]", "81", "/x", "http://[::1]:81/x"},
      {"dot segments as written", "http://h/a/../b", "h", "", "/a/../b", "http://h/a/../b"},
  };
  for (const auto& row : rows) {
    // Names the row in any failure message, since every row runs in the same test.
    SCOPED_TRACE(row.name);
    THttpUrlParse p = ParseHttpUrl(row.url);
    // A fatal failure here ends the whole test, not just this row, so the dereferences below never
    // see an empty target.
    ASSERT_TRUE(p.target) << p.error;
    EXPECT_EQ(p.target->host, row.host);
    EXPECT_EQ(p.target->port, row.port);
    EXPECT_EQ(p.target->path, row.path);
    EXPECT_EQ(p.target->ProxyTarget(), row.proxyTarget);
    // Even the stored url never keeps a fragment, not only the path.
    EXPECT_EQ(p.target->url.find('#'), std::string::npos);
  }
}

// Besides foreign schemes, this covers empty text, a scheme with no host, and opaque forms with no
// "//".
TEST(HttpUrl, RefusesEverythingButHttpAndHttps) {
  const char* rows[] = {"",        "file:///etc/passwd", "ftp://h/x",  "gopher://h/x",
                        "http://", "file:/etc/passwd",   "mailto:a@b", "ldap://h/x"};
  for (const char* url : rows) {
    SCOPED_TRACE(url);
    THttpUrlParse p = ParseHttpUrl(url);
    EXPECT_FALSE(p.target);
    // A refusal must always explain itself, so target and error never both end up empty.
    EXPECT_FALSE(p.error.empty());
  }
}

TEST(HttpUrl, ResolvesLocationAgainstTheCurrentUrl) {
  // The base has a non-default port and a query, so each row shows which parts a Location keeps.
  // The base parse must succeed, because target is dereferenced unchecked.
  const THttpTarget base = *ParseHttpUrl("http://h:81/dir/list.txt?q=1").target;
  const struct {
    const char* location;
    const char* url;
  } rows[] = {
      {"next.txt", "http://h:81/dir/next.txt"},   {"/top.txt", "http://h:81/top.txt"},
      {"?q=2", "http://h:81/dir/list.txt?q=2"},   {"//other/p", "http://other/p"},
      {"http://other:82/p", "http://other:82/p"}, {"https://secure/p", "https://secure/p"},
  };
  // A relative name replaces the last path segment and drops the query, and "?q=2" keeps the path.
  // "//other/p" keeps the scheme but not the base port, and an absolute URL may switch to https.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.location);
    THttpUrlParse p = ResolveLocation(base, row.location);
    ASSERT_TRUE(p.target) << p.error;
    EXPECT_EQ(p.target->url, row.url);
  }
  // Redirects to other schemes are refused just like direct URLs.
  for (const char* bad : {"file:///etc/passwd", "ftp://h/x"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ResolveLocation(base, bad).target);
  }
}

// Rows sit on both sides of each range edge: 172.15 and 172.32 around 172.16–172.31, 192.169 after
// 192.168, 100.128 after 100.64, and febf against fec0. Mapped IPv4 takes the scope of its
// embedded address. Short forms such as "127.1" and names are NotAnAddress.
TEST(AddressScope, LocalRangesAndEveryOtherAddress) {
  const struct {
    const char* text;
    TAddressScope scope;
  } rows[] = {
      {"127.0.0.1", TAddressScope::Local},
      {"127.255.0.9", TAddressScope::Local},
      {"0.0.0.0", TAddressScope::Local},
      {"10.20.30.40", TAddressScope::Local},
      {"172.16.0.1", TAddressScope::Local},
      {"172.31.255.255", TAddressScope::Local},
      {"172.32.0.1", TAddressScope::Public},
      {"172.15.0.1", TAddressScope::Public},
      {"192.168.0.1", TAddressScope::Local},
      {"192.169.0.1", TAddressScope::Public},
      {"169.254.169.254", TAddressScope::Local},
      {"100.64.0.1", TAddressScope::Local},
      {"100.128.0.1", TAddressScope::Public},
      {"8.8.8.8", TAddressScope::Public},
      {"203.0.113.7", TAddressScope::Public},
      {"::1", TAddressScope::Local},
      {"[::1]", TAddressScope::Local},
      {"::", TAddressScope::Local},
      {"fe80::1", TAddressScope::Local},
      {"febf::1", TAddressScope::Local},
      {"fec0::1", TAddressScope::Public},
      {"fd12:3456::1", TAddressScope::Local},
      {"fc00::1", TAddressScope::Local},
      {"2001:db8::1", TAddressScope::Public},
      {"::ffff:127.0.0.1", TAddressScope::Local},
      {"::ffff:8.8.8.8", TAddressScope::Public},
      {"localhost", TAddressScope::NotAnAddress},
      {"", TAddressScope::NotAnAddress},
      {"127.1", TAddressScope::NotAnAddress},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(AddressScope(row.text), row.scope);
  }
}

// localhost matches in any case, with a trailing dot, and as the parent of subdomains. Bracketed
// and plain literals go through the address rules.
TEST(AddressScope, HostsAsAProxySeesThem) {
  for (const char* local :
       {"localhost", "LOCALHOST", "localhost.", "printer.localhost", "127.0.0.1", "[fd00::1]"}) {
    EXPECT_EQ(HostScope(local), TAddressScope::Local) << local;
  }
  // Any name that is not a localhost form is Public, never NotAnAddress. "notlocalhost" and
  // "localhost.example.com" show that the match needs a label boundary and must sit at the end.
  for (const char* pub : {"ads.example.com", "notlocalhost", "localhost.example.com", "8.8.4.4"}) {
    EXPECT_EQ(HostScope(pub), TAddressScope::Public) << pub;
  }
}

}  // namespace
}  // namespace morvik
