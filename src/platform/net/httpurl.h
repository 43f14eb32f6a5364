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

}  // namespace morvik
