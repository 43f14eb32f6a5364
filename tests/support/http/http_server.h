// A real HTTP server on 127.0.0.1 for tests: it listens on a free port,
// records the exact bytes of every request, and answers each path with a
// scripted reply (a well-formed response, raw bytes, an immediate close, or
// no answer at all). Tests wait for the n-th request with a bounded time-out.
//
//   THttpTestServer server;
//   server.Serve("/list.txt", TReply::Http(200, "a\r\nb\r\n"));
//   auto req = server.WaitForRequest(1, std::chrono::seconds(5));  // after the client ran
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace morvik::test {

// What the server does with a request once it has read its head.
struct TReply {
  enum class Kind {
    Send,   // write `bytes`, then close the connection
    Close,  // close at once, writing nothing
    Hang,   // keep the connection open and say nothing until the client
            // leaves or the server stops
  };
  Kind kind = Kind::Send;
  std::string bytes;
  // Send only: this many more bytes of filler text ("x" lines) follow `bytes`,
  // generated while sending, so a test can offer a body of any size.
  std::uint64_t fillBytes = 0;

  using THeaders = std::vector<std::pair<std::string, std::string>>;
  // "HTTP/1.0 <status> <reason>", the headers, "Content-Length", the body.
  static TReply Http(int status, std::string body, THeaders headers = {});
  // A redirect: status (301, 302, ...) with a Location header and a short body.
  static TReply Redirect(int status, std::string location);
  static TReply Raw(std::string bytes) { return {Kind::Send, std::move(bytes)}; }
  static TReply Close() { return {Kind::Close, {}}; }
  static TReply Hang() { return {Kind::Hang, {}}; }
  // "HTTP/1.0 200 OK" and then `size` bytes of filler, with no Content-Length.
  static TReply Filler(std::uint64_t size);
};

struct TRecordedRequest {
  // Every byte received up to and including the empty line that ends the
  // head (and whatever arrived in the same read). When the client closed
  // before the head was complete, what did arrive.
  std::string raw;
  std::string method;  // first word of the request line
  std::string target;  // second word, as sent (a whole URL when we act as a proxy)
  std::string path;    // target without "scheme://authority": the key for replies
};

class THttpTestServer {
 public:
  // Listens on 127.0.0.1 at a free port; throws std::runtime_error if it
  // cannot. Unscripted paths get a 404.
  THttpTestServer();
  // The same on another IPv4 address of this machine ("203.0.113.7" in a test's own network
  // namespace).
  explicit THttpTestServer(const std::string& address);
  THttpTestServer(const THttpTestServer&) = delete;
  THttpTestServer& operator=(const THttpTestServer&) = delete;
  // Stops listening, ends every connection (hanging ones too) and joins.
  ~THttpTestServer();

  std::uint16_t Port() const { return port_; }
  // "http://<address>:<port>" followed by path.
  std::string Url(std::string_view path) const;

  // Scripts the reply for a path (query included, as in the request line);
  // replaces an earlier script for it.
  void Serve(const std::string& path, TReply reply);
  // The reply for every path without a script.
  void ServeDefault(TReply reply);
  // While held, requests are recorded but Send replies wait; releasing lets
  // the waiting ones go out.
  void HoldReplies(bool held);

  // Waits until at least n requests (1-based) have arrived and returns the
  // n-th; nullopt when the time-out ran out first.
  std::optional<TRecordedRequest> WaitForRequest(std::size_t n, std::chrono::milliseconds timeout);
  std::vector<TRecordedRequest> Requests() const;
  std::size_t RequestCount() const;

 private:
  void AcceptLoop();
  void Handle(int fd);
  TReply ReplyFor(const std::string& path) const;
  void Record(TRecordedRequest request);

  std::string address_;  // the IPv4 address it listens on
  int listenFd_ = -1;
  int stopFd_ = -1;  // eventfd, readable once the server stops
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::condition_variable released_;        // HoldReplies(false) or the server stops
  bool held_ = false;                       // guarded by mutex_
  bool stopping_ = false;                   // guarded by mutex_
  std::map<std::string, TReply> replies_;   // guarded by mutex_
  TReply defaultReply_;                     // guarded by mutex_
  std::vector<TRecordedRequest> requests_;  // guarded by mutex_
  std::vector<std::thread> connections_;    // guarded by mutex_; joined by the destructor

  std::thread acceptThread_;
};

}  // namespace morvik::test
