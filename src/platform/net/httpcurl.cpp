#include "platform/net/httpcurl.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/deadline.h"
#include "platform/net/curl_p.h"
#include "platform/net/httpurl.h"

namespace morvik {

using net_detail::CurlApi;
using net_detail::CurlLoadError;
using net_detail::TCurlApi;
using net_detail::TCurlEasy;
using net_detail::TCurlHeaders;
using net_detail::TCurlMulti;
using net_detail::TCurlMultiAttachment;
using Clock = std::chrono::steady_clock;

void CurlHttpInit() {
  CurlApi();
}

const std::string& CurlHttpInitError() {
  return CurlLoadError();
}

namespace {

// What CurlHttpReadFilesNow read; set before the sandbox, read-only after.
struct TReadAhead {
  bool active = false;               // no file may be opened during transfers
  std::string caBundle;              // the CA certificates, PEM
  std::vector<std::string> resolve;  // "host:port:addr,addr" for CURLOPT_RESOLVE
};
TReadAhead& ReadAhead() {
  static TReadAhead readAhead;
  return readAhead;
}

// "host:port:addr,..." with the addresses the resolver gives for host now; empty when none.
std::string ResolveEntry(const std::string& host, const std::string& port) {
  if (host.empty() || AddressScope(host) != TAddressScope::NotAnAddress) return {};
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return {};
  std::string addresses;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    char text[NI_MAXHOST];
    if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) !=
        0)
      continue;
    const std::string one = a->ai_family == AF_INET6 ? "[" + std::string(text) + "]" : text;
    if (("," + addresses + ",").find("," + one + ",") != std::string::npos) continue;
    addresses += (addresses.empty() ? "" : ",") + one;
  }
  ::freeaddrinfo(found);
  return addresses.empty() ? std::string() : host + ":" + port + ":" + addresses;
}

// The reason text the ad worker's client has always given for a request
// ended by its time-out.
constexpr const char* kTimeoutReason = "Connection aborted on request";

// What the callbacks learn about one hop's response. libcurl calls them on
// the HttpGet thread only.
struct THopState {
  int status = 0;            // from the last status line seen; 0 without one
  std::string location;      // value of the last Location header
  bool skipBody = false;     // set at the end of the headers: body not wanted
  bool stoppedBody = false;  // we ended the transfer because of skipBody
  bool tooLarge = false;     // the body went over maxBody
  std::size_t maxBody = kHttpMaxBody;
  std::string body;
};

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    unsigned char a = static_cast<unsigned char>(s[i]);
    unsigned char b = static_cast<unsigned char>(prefix[i]);
    if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// The status counts only from a line beginning "HTTP/1.0" or "HTTP/1.1":
// the three digits after the blanks that follow.
int StatusOf(std::string_view line) {
  if (line.substr(0, 8) != "HTTP/1.0" && line.substr(0, 8) != "HTTP/1.1") return 0;
  std::string_view rest = line.substr(8);
  if (rest.empty() || rest.front() != ' ') return 0;
  rest = Trim(rest);
  if (rest.size() < 3) return 0;
  int status = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (rest[i] < '0' || rest[i] > '9') return 0;
    status = status * 10 + (rest[i] - '0');
  }
  if (rest.size() > 3 && rest[3] != ' ') return 0;
  return status;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& st = *static_cast<THopState*>(user);
  const std::size_t len = size * count;
  const std::string_view line = Trim(std::string_view(data, len));
  if (line.substr(0, 5) == "HTTP/") {
    // A new response begins (after an interim 1xx, the final one).
    const std::size_t maxBody = st.maxBody;
    st = THopState{};
    st.maxBody = maxBody;
    st.status = StatusOf(line);
  } else if (line.empty()) {
    // Neither a response we leave nor a failed one needs its body.
    st.skipBody = !st.location.empty() || st.status >= 400;
  } else if (StartsWithNoCase(line, "location:")) {
    st.location = std::string(Trim(line.substr(9)));
  }
  return len;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& st = *static_cast<THopState*>(user);
  const std::size_t len = size * count;
  if (st.skipBody) {
    st.stoppedBody = true;
    return 0;  // ends the transfer and closes the connection
  }
  if (len > st.maxBody - st.body.size()) {
    st.tooLarge = true;
    return 0;
  }
  st.body.append(data, len);
  return len;
}

bool ValidProxyHost(std::string_view h) {
  if (h.empty()) return false;
  if (h.front() == '[') {
    if (h.size() < 3 || h.back() != ']') return false;
    return std::all_of(h.begin() + 1, h.end() - 1, [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
             c == ':' || c == '.';
    });
  }
  return std::all_of(h.begin(), h.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
           c == '.' || c == '_';
  });
}

// 1..65535 written in decimal digits only, else 0.
long PortNumber(std::string_view s) {
  if (s.empty() || s.size() > 5) return 0;
  long n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n <= 65535 ? n : 0;
}

struct THopEnd {
  THttpTransport transport = THttpTransport::Ok;
  std::string error;
};

THopEnd HopFailure(THttpTransport t, std::string error) {
  return THopEnd{t, std::move(error)};
}

constexpr const char* kLocalRefused = "redirect from a public address to a local one refused";

// The redirect rule over a whole chain of hops; see httpcurl.h.
struct TChainGuard {
  bool reachedPublic = false;  // an earlier hop reached a public address
  bool viaProxy = false;       // then addresses are the proxy's, not the server's
  std::string refused;         // the local address a connection was refused to, this hop
};

// libcurl's open-socket callback: opens the socket libcurl asks for unless it would lead from
// a public address to a local one.
curl_socket_t OnOpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto& guard = *static_cast<TChainGuard*>(user);
  if (purpose == CURLSOCKTYPE_IPCXN && !guard.viaProxy && guard.reachedPublic &&
      AddressScope(&address->addr) == TAddressScope::Local) {
    char text[NI_MAXHOST] = "?";
    ::getnameinfo(&address->addr, address->addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
    guard.refused = text;
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// One request and its response. Fills st; the returned value says how the
// transport went.
THopEnd RunHop(const TCurlApi& api, const THttpTarget& target, const THttpRequest& request,
               const TCurlMulti& multi, Clock::time_point deadline, THopState& st,
               TChainGuard& guard) {
  const long left = MsLeft(deadline);
  if (left <= 0) return HopFailure(THttpTransport::Timeout, kTimeoutReason);
  guard.refused.clear();
  if (guard.viaProxy && guard.reachedPublic && HostScope(target.host) == TAddressScope::Local) {
    return HopFailure(THttpTransport::Connect,
                      std::string(kLocalRefused) + " (" + target.host + ")");
  }

  TCurlEasy easy(api);
  if (!easy) return HopFailure(THttpTransport::Transfer, "out of memory");
  CURL* e = easy.get();
  const bool viaProxy = !request.proxyHost.empty();

  TCurlHeaders headers(api);
  // Empty values remove libcurl's own "Accept" and "Proxy-Connection" lines.
  if (!headers.Append("Host: " + target.host) || !headers.Append("Pragma: no-cache") ||
      !headers.Append("Accept:") || !headers.Append("Proxy-Connection:")) {
    return HopFailure(THttpTransport::Transfer, "out of memory");
  }
  easy.SetHeaders(std::move(headers));

  // Through a plain proxy an http request names the whole URL; an https one
  // goes through a CONNECT tunnel and names the path, as direct requests do.
  const std::string requestTarget =
      viaProxy && target.scheme == "http" ? target.ProxyTarget() : target.path;
  const std::string proxy =
      viaProxy ? "http://" + request.proxyHost + ":" + request.proxyPort : std::string();

  api.easy_setopt(e, CURLOPT_URL, target.url.c_str());
  api.easy_setopt(e, CURLOPT_REQUEST_TARGET, requestTarget.c_str());
  api.easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  api.easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  api.easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  api.easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  api.easy_setopt(e, CURLOPT_HTTP09_ALLOWED, 1L);
  // Only the proxy given here, never one from the environment.
  api.easy_setopt(e, CURLOPT_PROXY, proxy.c_str());
  api.easy_setopt(e, CURLOPT_NOPROXY, "");
  api.easy_setopt(e, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
  api.easy_setopt(e, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
  api.easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  api.easy_setopt(e, CURLOPT_TIMEOUT_MS, left);
  api.easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
  api.easy_setopt(e, CURLOPT_HEADERDATA, &st);
  api.easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
  api.easy_setopt(e, CURLOPT_WRITEDATA, &st);
  api.easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &OnOpenSocket);
  api.easy_setopt(e, CURLOPT_OPENSOCKETDATA, &guard);
  const TReadAhead& readAhead = ReadAhead();
  TCurlHeaders resolve(api);
  if (readAhead.active) {
    // No file may be opened now: the certificates come from memory, never from a folder.
    curl_blob blob{const_cast<char*>(readAhead.caBundle.data()), readAhead.caBundle.size(),
                   CURL_BLOB_NOCOPY};
    api.easy_setopt(e, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    api.easy_setopt(e, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    api.easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
    for (const std::string& entry : readAhead.resolve) {
      if (!resolve.Append(entry)) return HopFailure(THttpTransport::Transfer, "out of memory");
    }
    api.easy_setopt(e, CURLOPT_RESOLVE, resolve.get());
  }

  TCurlMultiAttachment attached(api, multi, easy);
  if (!attached.Added()) return HopFailure(THttpTransport::Transfer, "cannot start transfer");

  for (;;) {
    int running = 0;
    CURLMcode mc = api.multi_perform(multi.get(), &running);
    if (mc != CURLM_OK) return HopFailure(THttpTransport::Transfer, api.multi_strerror(mc));
    if (running == 0) break;
    const long wait = MsLeft(deadline);
    if (wait <= 0) return HopFailure(THttpTransport::Timeout, kTimeoutReason);
    // libcurl's own time-out ends the transfer on time; ours is the backstop.
    mc = api.multi_poll(multi.get(), nullptr, 0,
                        static_cast<int>(std::min<long>(wait + 1, std::numeric_limits<int>::max())),
                        nullptr);
    if (mc != CURLM_OK) return HopFailure(THttpTransport::Transfer, api.multi_strerror(mc));
  }

  CURLcode rc = CURLE_OK;
  int queued = 0;
  while (CURLMsg* msg = api.multi_info_read(multi.get(), &queued)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) rc = msg->data.result;
  }
  if (!guard.refused.empty()) {
    return HopFailure(THttpTransport::Connect,
                      std::string(kLocalRefused) + " (" + guard.refused + ")");
  }
  // The address this hop reached decides for the hops after it.
  if (rc == CURLE_OK || rc == CURLE_GOT_NOTHING || rc == CURLE_WRITE_ERROR) {
    const char* ip = nullptr;
    if (guard.viaProxy) {
      guard.reachedPublic = guard.reachedPublic || HostScope(target.host) == TAddressScope::Public;
    } else if (api.easy_getinfo(e, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip && *ip) {
      guard.reachedPublic = guard.reachedPublic || AddressScope(ip) == TAddressScope::Public;
    }
  }
  const std::string detail = easy.ErrorText()[0] ? easy.ErrorText() : api.easy_strerror(rc);
  switch (rc) {
    case CURLE_OK:
      return {};
    case CURLE_GOT_NOTHING:
      // Connection closed without a single byte: no status line, status 0.
      return {};
    case CURLE_WRITE_ERROR:
      if (st.stoppedBody) return {};
      if (st.tooLarge) {
        return HopFailure(THttpTransport::TooLarge,
                          "body over " + std::to_string(st.maxBody) + " bytes");
      }
      return HopFailure(THttpTransport::Transfer, detail);
    case CURLE_OPERATION_TIMEDOUT:
      return HopFailure(THttpTransport::Timeout, kTimeoutReason);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return HopFailure(THttpTransport::Connect, detail);
    default:
      return HopFailure(THttpTransport::Transfer, detail);
  }
}

}  // namespace

void CurlHttpReadFilesNow(const THttpRequest& request) {
  TReadAhead& readAhead = ReadAhead();
  readAhead = TReadAhead{};
  readAhead.active = true;
  const TCurlApi* api = CurlApi();
  if (api) {
    const curl_version_info_data* info = api->version_info(CURLVERSION_NOW);
    if (info && info->age >= CURLVERSION_EIGHTH && info->cainfo) {
      std::ifstream in(info->cainfo, std::ios::binary);
      std::ostringstream pem;
      pem << in.rdbuf();
      readAhead.caBundle = pem.str();
    }
  }
  if (THttpUrlParse parsed = ParseHttpUrl(request.url); parsed.target) {
    const THttpTarget& t = *parsed.target;
    const std::string port = !t.port.empty() ? t.port : t.scheme == "https" ? "443" : "80";
    std::string host = t.host;
    if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    if (std::string entry = ResolveEntry(host, port); !entry.empty()) {
      readAhead.resolve.push_back(std::move(entry));
    }
  }
  if (std::string entry = ResolveEntry(request.proxyHost, request.proxyPort); !entry.empty()) {
    readAhead.resolve.push_back(std::move(entry));
  }
}

THttpResult CurlHttpGet(const THttpRequest& request, THttpChain* chain) {
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(std::max(request.timeoutMs, 0));
  THttpResult result;
  auto fail = [&result](THttpTransport transport, std::string error) {
    result.transport = transport;
    result.error = std::move(error);
    result.status = 0;
    result.body.clear();
    return result;
  };

  result.finalUrl = request.url;
  // The first download loads libcurl; without it every download fails the same way.
  const TCurlApi* api = CurlApi();
  if (!api) return fail(THttpTransport::Transfer, CurlLoadError());
  THttpUrlParse parsed = ParseHttpUrl(request.url);
  if (!parsed.target) return fail(THttpTransport::BadUrl, parsed.error);
  if (!request.proxyHost.empty()) {
    if (!ValidProxyHost(request.proxyHost)) {
      return fail(THttpTransport::BadProxy, "bad proxy host: " + request.proxyHost);
    }
    if (PortNumber(request.proxyPort) == 0) {
      return fail(THttpTransport::BadProxy, "bad proxy port: " + request.proxyPort);
    }
  }

  TCurlMulti multi(*api);
  if (!multi) return fail(THttpTransport::Transfer, "out of memory");

  THttpTarget target = std::move(*parsed.target);
  TChainGuard guard;
  guard.viaProxy = !request.proxyHost.empty();
  guard.reachedPublic = chain && chain->reachedPublic;
  // Copies what the chain learnt back on every path out.
  struct TChainOut {
    THttpChain* chain;
    const TChainGuard& guard;
    ~TChainOut() {
      if (chain) chain->reachedPublic = guard.reachedPublic;
    }
  } chainOut{chain, guard};
  for (;;) {
    result.finalUrl = target.url;
    THopState st;
    st.maxBody = request.maxBody;
    THopEnd end = RunHop(*api, target, request, multi, deadline, st, guard);
    if (end.transport != THttpTransport::Ok) return fail(end.transport, std::move(end.error));
    if (st.location.empty()) {
      result.status = st.status;
      if (st.status < 400) result.body = std::move(st.body);
      return result;
    }
    if (result.redirects >= request.maxRedirects) {
      return fail(THttpTransport::TooManyRedirects,
                  "more than " + std::to_string(request.maxRedirects) + " redirects");
    }
    THttpUrlParse next = ResolveLocation(target, st.location);
    if (!next.target) return fail(THttpTransport::BadUrl, next.error);
    target = std::move(*next.target);
    ++result.redirects;
    const bool portAllowed = !chain || guard.viaProxy || chain->tcpPorts.empty() ||
                             std::find(chain->tcpPorts.begin(), chain->tcpPorts.end(),
                                       target.Port()) != chain->tcpPorts.end();
    if (!portAllowed) {
      result.finalUrl = target.url;
      result.status = st.status;
      chain->handOff = true;
      return result;
    }
  }
}

}  // namespace morvik
