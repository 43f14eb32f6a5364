// One blocking HTTP GET, the way the ad-list worker needs it: an HTTP/1.0
// request with exactly a request line, "Host: <host>" (never a port),
// "Pragma: no-cache" and the empty line, sent directly or through a plain
// HTTP proxy, with Location headers followed by our own loop under one
// overall time-out. Any thread may run it; another thread may end it at once.
//
//   THttpResult r = HttpGet({.url = "http://host/adlistfr.txt"});
//   if (r.Delivered()) LoadLines(r.body);
//
// The transfer runs in a process of its own: HttpGet starts the helper
// brelvane-fetch (StartHelperProgram: its own descriptors only, a small
// environment), writes it the request and reads its answer in the framed
// format of fetchwire.h, and the helper makes the request with
// libcurl (httpcurl.h) inside a sandbox. libcurl and the TLS library are never
// loaded into the calling process; a hostile server can at worst crash or hang
// a process that holds nothing, and THttpAbort kills it. What the helper writes
// on its standard error comes through a pipe of its own, bounded, and is
// passed on to the program's cleaned of control characters and escape
// sequences (CleanHelperText). The helper is looked
// for (once per process) in this order:
//   1. the file named by the environment variable BRELVANE_FETCH (the tests
//      point it at the one in the build tree),
//   2. "brelvane-fetch" beside the running program (/proc/self/exe),
//   3. the install's libexec folder: <program's folder>/../libexec/brelvane/brelvane-fetch
//      (the relative path from the configured bin to libexec/brelvane folders), then the
//      configured absolute libexec/brelvane folder.
// A helper that cannot be found or started, that ends without a complete
// answer or whose answer is malformed gives transport Transfer, with the
// reason in `error`.
//
// How the ad worker's status rules map onto THttpResult:
//   - The status is the three-digit number of a status line that begins
//     "HTTP/1.0" or "HTTP/1.1"; it starts at 0, so a reply without a status
//     line (HTTP/0.9 style, the whole reply is the body) and a connection
//     closed without any reply both give transport Ok, status 0: success.
//   - A response carrying a Location header is repeated at that location
//     (resolved against the current URL), whatever its status, up to
//     kHttpMaxRedirects times within the overall time-out; the final response
//     decides. Its body is not read. A 3xx without a Location is a final
//     response like any other. One more Location fails the download. A helper
//     may connect to its request's port only: a Location on another port is
//     carried on by a new helper, within the same limits. Once a public address
//     has been reached, a Location leading to a loopback, link-local or private
//     one fails the download with transport Connect (httpcurl.h).
//   - Status 400 or more: the body is not read; a failure.
//   - Every transport failure (bad URL, name lookup, refused or failed
//     connection, time-out, abort, oversized or broken reply) is what the
//     worker's client has always reported as status 404: StatusCode()
//     returns 404 then.
//   - So the worker posts 1 exactly when Delivered() (StatusCode() < 400),
//     and then `body` is the document.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

namespace morvik {

// Largest body accepted; one byte more fails the download with TooLarge.
inline constexpr std::size_t kHttpMaxBody = 4u * 1024u * 1024u;

// Location headers followed per download at most, as common clients do: a server that
// redirects to itself fails the download instead of being asked again and again until the
// time-out.
inline constexpr int kHttpMaxRedirects = 10;

// The ad worker's time-out, counted from the start of the request.
inline constexpr int kHttpDefaultTimeoutMs = 60000;

struct THttpRequest {
  // http or https; a URL without a scheme is taken as http. User
  // information in it ("user:pass@") becomes an "Authorization: Basic" line.
  std::string url{};
  // Empty: direct connection. Otherwise a host name or address (IPv6 in
  // brackets) of a plain HTTP proxy; proxy environment variables are never
  // read.
  std::string proxyHost{};
  // The port as text, the way the proxy setting stores it; it must be a
  // number from 1 to 65535 when proxyHost is set.
  std::string proxyPort = "80";
  // Overall limit for all hops together.
  int timeoutMs = kHttpDefaultTimeoutMs;
  // Location headers followed at most, and the largest body accepted.
  int maxRedirects = kHttpMaxRedirects;
  std::size_t maxBody = kHttpMaxBody;
};

// How the transport went, kept apart from the HTTP status.
enum class THttpTransport {
  Ok,                // a reply (or a closed connection without one) arrived
  BadUrl,            // empty, no host, unparseable, or a scheme other than http/https
                     // (also when a Location leads there)
  BadProxy,          // proxy host or port unusable
  Connect,           // name lookup failed, connection refused or failed (proxy too)
  Timeout,           // the overall time-out ran out
  Aborted,           // THttpAbort::Abort was called
  TooLarge,          // body over maxBody
  TooManyRedirects,  // a Location header after maxRedirects followed ones
  Transfer,          // anything else: reset, body shorter than announced, TLS, a reply
                     // libcurl cannot read, a helper that failed or answered nonsense
};

const char* ToString(THttpTransport t);

struct THttpResult {
  THttpTransport transport = THttpTransport::Ok;
  // Status of the final response by the rule above; 0 when it had no
  // status line or there was no reply. Meaningless unless transport is Ok.
  int status = 0;
  // Body of the final response; empty on any failure and for status >= 400.
  std::string body;
  // Why the transport failed, for people; empty when it did not.
  std::string error;
  // URL of the last request made (after redirects).
  std::string finalUrl;
  // Number of Location headers followed.
  int redirects = 0;

  bool TransportOk() const { return transport == THttpTransport::Ok; }
  // The status as the worker judges it: 404 for every transport failure.
  int StatusCode() const { return TransportOk() ? status : 404; }
  // "List delivered": body holds the document.
  bool Delivered() const { return StatusCode() < 400; }
};

// Ends a running HttpGet from another thread at once; once aborted it stays
// aborted, and every HttpGet given it returns Aborted without starting a helper.
// It must outlive the HttpGet calls it is given to, and serves one running
// HttpGet at a time. Abort kills the running helper (SIGKILL); the HttpGet
// that started it reaps it before it returns, so no helper outlives it.
//
//   THttpAbort stop;                       // shared with the worker
//   worker: HttpGet(request, &stop);
//   shutdown: stop.Abort();                // the worker's HttpGet returns now
class THttpAbort {
 public:
  THttpAbort() = default;
  THttpAbort(const THttpAbort&) = delete;
  THttpAbort& operator=(const THttpAbort&) = delete;

  // Quick and safe from any thread: takes a mutex that is held only briefly.
  void Abort();
  bool Aborted() const { return aborted_.load(std::memory_order_acquire); }

 private:
  friend class THelperProcess;
  std::atomic<bool> aborted_{false};
  std::mutex mutex_;
  // The helper process of the running HttpGet, not yet reaped; 0 when none. Guarded by
  // mutex_, set and cleared only by the running HttpGet, which clears it before it reaps the
  // process, so Abort never signals a pid that may have been reused.
  pid_t pid_ = 0;
};

// Finds the helper (see above) once per process; later calls do nothing. HttpGet does it itself.
void HttpInit();

// The helper's path as found, or empty when there is none; the reason in `why`.
std::string FetchHelperPath(std::string* why = nullptr);

// Blocks until the final response is complete, the transport failed, the
// time-out ran out or abort was called. Never throws for network reasons.
THttpResult HttpGet(const THttpRequest& request, THttpAbort* abort = nullptr);

}  // namespace morvik
