// What a URL decides in one HTTP/1.0 request: where to connect, the Host
// line and the request-line target, direct or through a proxy.
//
//   THttpUrlParse p = ParseHttpUrl("www.example.com/list.txt?x=1#top");
//   p.target->host == "www.example.com";  p.target->path == "/list.txt?x=1";
//   p.target->ProxyTarget() == "http://www.example.com/list.txt?x=1";
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct sockaddr;

namespace morvik {

struct THttpTarget {
  // Complete URL libcurl connects to: scheme always present, fragment gone,
  // user information kept (libcurl turns it into "Authorization: Basic").
  std::string url;
  std::string scheme;  // "http" or "https", lower case
  std::string host;    // as in the URL (IPv6 in brackets): the Host line
  std::string port;    // explicit port unless it is the scheme's default, else ""
  std::string path;    // from the first "/" after the host, query included; "/" if empty

  // Request-line target through a plain proxy: scheme, "://", host, the port
  // when it is not the default one (the proxy must reach the right server),
  // path. Never the user information.
  std::string ProxyTarget() const;
  // The TCP port it connects to: the explicit one, else 80 or 443 by the scheme.
  int Port() const;
};

struct THttpUrlParse {
  std::optional<THttpTarget> target;
  std::string error;  // why there is no target
};

// Accepts http and https only, so a URL can never make us read local files
// or speak another protocol; no scheme means http.
THttpUrlParse ParseHttpUrl(std::string_view url);

// Resolves a Location header's value against the URL it came from (relative
// references allowed), with the same restrictions as ParseHttpUrl.
THttpUrlParse ResolveLocation(const THttpTarget& base, std::string_view location);

// Where an address leads, for the redirect rule (a public server must not send the program to
// a service of the user's own machine or network).
//   Local:  loopback (127.0.0.0/8, ::1, and 0.0.0.0/8 and :: which reach this machine too),
//           link-local (169.254.0.0/16, fe80::/10), private (10.0.0.0/8, 172.16.0.0/12,
//           192.168.0.0/16, the shared 100.64.0.0/10, fc00::/7); an IPv4-mapped IPv6 address
//           by its IPv4 address.
//   Public: every other address.
enum class TAddressScope { Public, Local, NotAnAddress };

// Of an address in text ("10.0.0.1", "::1", "[::1]").
TAddressScope AddressScope(std::string_view text);
// Of a socket address (AF_INET or AF_INET6); NotAnAddress for other families.
TAddressScope AddressScope(const ::sockaddr* addr);
// Of a URL's host as a proxy would see it: an address by its scope, "localhost" and names
// ending in ".localhost" Local, every other name Public.
TAddressScope HostScope(std::string_view host);

}  // namespace morvik
