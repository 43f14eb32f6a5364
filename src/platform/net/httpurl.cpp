/*
 * Turns URL text into the parts an HTTP/1.0 request needs, and sorts addresses and host names into
 * local or public for the redirect rule. ParseHttpUrl and ResolveLocation both load text into a
 * libcurl URL handle from CurlApi (a null table makes CurlLoadError the failure) and pass it to
 * FromHandle, which checks the scheme, drops default ports and the fragment, and rebuilds the URL.
 * AddressScope reads numeric addresses with inet_pton; HostScope falls back to the localhost
 * names.
 */
#include "platform/net/httpurl.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include <string>

#include "platform/net/curl_p.h"

namespace morvik {

using net_detail::CurlApi;
using net_detail::CurlLoadError;
using net_detail::TCurlApi;
using net_detail::TCurlUrl;

namespace {

THttpUrlParse Fail(std::string error) {
  THttpUrlParse r;
  r.error = std::move(error);
  return r;
}

// Reads the parts of a parsed URL, refusing every scheme but http and https.
THttpUrlParse FromHandle(const TCurlApi& api, TCurlUrl& u) {
  THttpTarget t;
  if (!u.Get(CURLUPART_SCHEME, t.scheme)) return Fail("URL without a scheme");
  if (t.scheme != "http" && t.scheme != "https") {
    return Fail("scheme not allowed: " + t.scheme);
  }
  if (!u.Get(CURLUPART_HOST, t.host) || t.host.empty()) return Fail("URL without a host");
  std::string port;
  if (u.Get(CURLUPART_PORT, port) && port != (t.scheme == "http" ? "80" : "443")) {
    t.port = port;
  }
  if (!u.Get(CURLUPART_PATH, t.path) || t.path.empty()) t.path = "/";
  std::string query;
  // Appending the query makes path the complete request-line target, as ProxyTarget expects.
  if (u.Get(CURLUPART_QUERY, query)) t.path += "?" + query;
  // A fragment names a place inside the document; it never goes on the wire.
  api.url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0);
  // The fragment must be cleared before this rebuild, or t.url would still carry it.
  if (!u.Get(CURLUPART_URL, t.url)) return Fail("URL cannot be rebuilt");
  THttpUrlParse r;
  r.target = std::move(t);
  return r;
}

// libcurl's own default scheme is https; ours is http. A text counts as
// having a scheme when it starts with one and a ":" that is not a port
// ("host:8080/x" has none, "file:/etc/passwd" has one).
std::string WithScheme(std::string_view url) {
  std::size_t i = 0;
  auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  if (!url.empty() && isAlpha(url[0])) {
    i = 1;
    while (i < url.size() && (isAlpha(url[i]) || isDigit(url[i]) || url[i] == '+' ||
                              url[i] == '-' || url[i] == '.')) {
      ++i;
    }
    // A ':' at the very end also counts as a scheme. "mailto:x" is kept as it is, and FromHandle
    // then refuses it.
    if (i < url.size() && url[i] == ':' && (i + 1 == url.size() || !isDigit(url[i + 1]))) {
      return std::string(url);
    }
  }
  return "http://" + std::string(url);
}

}  // namespace

std::string THttpTarget::ProxyTarget() const {
  std::string s = scheme + "://" + host;
  if (!port.empty()) s += ":" + port;
  return s + path;
}

THttpUrlParse ParseHttpUrl(std::string_view url) {
  if (url.empty()) return Fail("empty URL");
  const TCurlApi* api = CurlApi();
  if (!api) return Fail(CurlLoadError());
  TCurlUrl u(*api);
  if (!u) return Fail("out of memory");
  const std::string text = WithScheme(url);
  // CURLU_PATH_AS_IS keeps "/./" and "/../" segments unchanged, so the path is sent as the user
  // wrote it.
  CURLUcode rc = api->url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_PATH_AS_IS);
  if (rc != CURLUE_OK) return Fail(std::string("bad URL: ") + api->url_strerror(rc));
  return FromHandle(*api, u);
}

THttpUrlParse ResolveLocation(const THttpTarget& base, std::string_view location) {
  const TCurlApi* api = CurlApi();
  if (!api) return Fail(CurlLoadError());
  TCurlUrl u(*api);
  if (!u) return Fail("out of memory");
  if (api->url_set(u.get(), CURLUPART_URL, base.url.c_str(), 0) != CURLUE_OK) {
    return Fail("bad base URL");
  }
  // With a URL already set, libcurl resolves a relative reference against it.
  const std::string text(location);
  // The same handle is reused on purpose; a fresh handle would refuse a relative Location such as
  // "/next".
  CURLUcode rc = api->url_set(u.get(), CURLUPART_URL, text.c_str(), 0);
  if (rc != CURLUE_OK) return Fail(std::string("bad Location: ") + api->url_strerror(rc));
  return FromHandle(*api, u);
}

// Returns 0 for a non-digit or out-of-range port. Checking n before each multiply stops overflow:
// for "9999999", the scan stops at 0 once n passes 65535. For "65536", the final check gives 0.
int THttpTarget::Port() const {
  if (port.empty()) return scheme == "https" ? 443 : 80;
  int n = 0;
  for (char c : port) {
    if (c < '0' || c > '9' || n > 65535) return 0;
    n = n * 10 + (c - '0');
  }
  return n <= 65535 ? n : 0;
}

namespace {

TAddressScope ScopeOf4(const unsigned char* a) {
  // (a[1] & 0xF0) == 16 matches 172.16 to 172.31, and (a[1] & 0xC0) == 64 matches 100.64 to
  // 100.127.
  const bool local = a[0] == 127 || a[0] == 0 || a[0] == 10 || (a[0] == 169 && a[1] == 254) ||
                     (a[0] == 172 && (a[1] & 0xF0) == 16) || (a[0] == 192 && a[1] == 168) ||
                     (a[0] == 100 && (a[1] & 0xC0) == 64);
  return local ? TAddressScope::Local : TAddressScope::Public;
}

TAddressScope ScopeOf6(const unsigned char* a) {
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(a, kMapped, 12) == 0) return ScopeOf4(a + 12);
  bool zeroHead = true;
  for (int i = 0; i < 15; ++i) zeroHead = zeroHead && a[i] == 0;
  // Fifteen zero bytes followed by a last byte of 0 or 1 gives "::" or "::1".
  const bool loopbackOrAny = zeroHead && (a[15] == 0 || a[15] == 1);
  const bool linkLocal = a[0] == 0xFE && (a[1] & 0xC0) == 0x80;
  // Masking off the low bit matches both fc00::/8 and fd00::/8.
  const bool uniqueLocal = (a[0] & 0xFE) == 0xFC;
  return loopbackOrAny || linkLocal || uniqueLocal ? TAddressScope::Local : TAddressScope::Public;
}

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    const char c = s[s.size() - suffix.size() + i];
    if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != suffix[i]) return false;
  }
  return true;
}

}  // namespace

TAddressScope AddressScope(std::string_view text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
  }
  // The length cap bounds the copy; no text this long parses as an address anyway.
  if (text.empty() || text.size() > 64) return TAddressScope::NotAnAddress;
  const std::string s(text);
  unsigned char a[16];
  if (::inet_pton(AF_INET, s.c_str(), a) == 1) return ScopeOf4(a);
  if (::inet_pton(AF_INET6, s.c_str(), a) == 1) return ScopeOf6(a);
  return TAddressScope::NotAnAddress;
}

TAddressScope AddressScope(const sockaddr* addr) {
  if (!addr) return TAddressScope::NotAnAddress;
  if (addr->sa_family == AF_INET) {
    sockaddr_in in{};
    // Copying into a typed struct avoids reading through a misaligned cast. The caller must pass
    // storage at least as large as that family's struct.
    std::memcpy(&in, addr, sizeof in);
    return ScopeOf4(reinterpret_cast<const unsigned char*>(&in.sin_addr));
  }
  if (addr->sa_family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, addr, sizeof in6);
    return ScopeOf6(in6.sin6_addr.s6_addr);
  }
  return TAddressScope::NotAnAddress;
}

TAddressScope HostScope(std::string_view host) {
  const TAddressScope scope = AddressScope(host);
  if (scope != TAddressScope::NotAnAddress) return scope;
  // "localhost." is treated like "localhost". The size-9 test makes the first case match
  // "LocalHost" in any case but not "xlocalhost".
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  return (host.size() == 9 && EndsWithNoCase(host, "localhost")) ||
                 EndsWithNoCase(host, ".localhost")
             ? TAddressScope::Local
             : TAddressScope::Public;
}

}  // namespace morvik
