/*
 * A loopback HTTP/1.0 server for tests. It listens on a port the kernel picks and runs one accept
 * thread plus one thread per connection. Each connection thread reads a request head, records it,
 * and answers with the reply set for its path or the default. A single mutex guards the replies,
 * the recorded requests, the held flag and the thread list. The destructor writes an eventfd that
 * every poll also watches, so the accept loop and all connection threads end before the sockets
 * close.
 */
#include "support/http/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace morvik::test {

namespace {

// No single read or write of a test client waits longer than this; a client
// that stalls cannot keep the server from stopping.
constexpr int kIoWaitMs = 10000;

// Statuses not listed still get the reason "Status", so the status line always has three parts.
const char* ReasonFor(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// Waits until fd has the events or the server stops (or timeoutMs ran out,
// -1: never). True when fd is ready.
bool WaitFor(int fd, short events, int stopFd, int timeoutMs = kIoWaitMs) {
  // Watching stopFd next to fd lets the destructor's eventfd write end any wait at once. A stop
  // wins even when fd is ready in the same poll.
  pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
  for (;;) {
    int n = ::poll(fds, 2, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    // n == 0 is the timeout; a poll error ends the wait the same way.
    if (n <= 0) return false;
    if (fds[1].revents) return false;
    return fds[0].revents != 0;
  }
}

std::string PathOf(const std::string& target) {
  const auto scheme = target.find("://");
  if (scheme == std::string::npos || target.front() == '/') return target;
  const auto slash = target.find('/', scheme + 3);
  return slash == std::string::npos ? "/" : target.substr(slash);
}

// Only the request line is split: the method runs up to the first space and the target up to the
// second space or the line's end. A line with no space leaves method, target and path empty, while
// raw keeps every byte received.
TRecordedRequest Parse(std::string raw) {
  TRecordedRequest r;
  const auto lineEnd = raw.find("\r\n");
  const std::string line = raw.substr(0, lineEnd);
  const auto sp1 = line.find(' ');
  if (sp1 != std::string::npos) {
    r.method = line.substr(0, sp1);
    const auto sp2 = line.find(' ', sp1 + 1);
    r.target = line.substr(sp1 + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp1 - 1);
    r.path = PathOf(r.target);
  }
  r.raw = std::move(raw);
  return r;
}

// False when the client left or the server stops before everything went out.
bool SendAll(int fd, std::string_view bytes, int stopFd) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL keeps a client that closed from raising SIGPIPE. MSG_DONTWAIT leaves the
    // waiting to WaitFor, which also watches stopFd.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(fd, POLLOUT, stopFd)) {
      continue;
    }
    return false;  // the client left (it may stop reading on purpose) or we stop
  }
  return true;
}

// Reads until the client closes, the server stops or (unless timeoutMs is
// -1) a read stalls.
void DrainUntilClosed(int fd, int stopFd, int timeoutMs = kIoWaitMs) {
  char buf[4096];
  while (WaitFor(fd, POLLIN, stopFd, timeoutMs)) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
  }
}

}  // namespace

TReply TReply::Http(int status, std::string body, THeaders headers) {
  std::string s = "HTTP/1.0 " + std::to_string(status) + " " + ReasonFor(status) + "\r\n";
  for (const auto& [name, value] : headers) s += name + ": " + value + "\r\n";
  // Content-Length is always computed from body and written after the caller's headers.
  s += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  s += body;
  return Raw(std::move(s));
}

// The head has no Content-Length: the client sees the end of the fill only when Handle shuts down
// its write side.
TReply TReply::Filler(std::uint64_t size) {
  TReply r = Raw("HTTP/1.0 200 OK\r\n\r\n");
  r.fillBytes = size;
  return r;
}

TReply TReply::Redirect(int status, std::string location) {
  return Http(status, "moved\r\n", {{"Location", std::move(location)}});
}

THttpTestServer::THttpTestServer() : THttpTestServer("127.0.0.1") {}

THttpTestServer::THttpTestServer(const std::string& address)
    : address_(address), defaultReply_(TReply::Http(404, "not found\r\n")) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (listenFd_ < 0 || stopFd_ < 0) throw std::runtime_error("test server: no socket");
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  if (::inet_pton(AF_INET, address_.c_str(), &addr.sin_addr) != 1) {
    throw std::runtime_error("test server: bad address " + address_);
  }
  // Port 0 lets the kernel choose a free port; getsockname reads it back into addr for port_.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 64) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listenFd_);
    ::close(stopFd_);
    throw std::runtime_error(std::string("test server: cannot listen: ") + std::strerror(errno));
  }
  port_ = ntohs(addr.sin_port);
  // The thread starts last, once listenFd_, stopFd_ and port_ are set.
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

// Setting stopping_ and notifying released_ frees handlers held by HoldReplies, and the eventfd
// write wakes every poll. The accept thread is joined before connections_ is swapped out, so no
// new thread can be added after the swap. The fds close only once no thread polls them.
THttpTestServer::~THttpTestServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  released_.notify_all();
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(stopFd_, &one, sizeof one);
  acceptThread_.join();
  // No new connection threads start once the accept loop has ended.
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
  }
  for (auto& t : connections) t.join();
  ::close(listenFd_);
  ::close(stopFd_);
}

std::string THttpTestServer::Url(std::string_view path) const {
  return "http://" + address_ + ":" + std::to_string(port_) + std::string(path);
}

void THttpTestServer::Serve(const std::string& path, TReply reply) {
  std::lock_guard lock(mutex_);
  replies_[path] = std::move(reply);
}

void THttpTestServer::ServeDefault(TReply reply) {
  std::lock_guard lock(mutex_);
  defaultReply_ = std::move(reply);
}

void THttpTestServer::HoldReplies(bool held) {
  {
    std::lock_guard lock(mutex_);
    held_ = held;
  }
  if (!held) released_.notify_all();
}

std::optional<TRecordedRequest> THttpTestServer::WaitForRequest(std::size_t n,
                                                                std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // n counts from 1: WaitForRequest(1) waits for the first request, and 0 never matches.
  if (n == 0) return std::nullopt;
  if (!arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= n; })) {
    return std::nullopt;
  }
  return requests_[n - 1];
}

std::vector<TRecordedRequest> THttpTestServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t THttpTestServer::RequestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

void THttpTestServer::AcceptLoop() {
  pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
  for (;;) {
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || fds[1].revents) return;
    // A failed accept is skipped and the loop polls again.
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    // Connection threads are kept here and joined only in the destructor.
    connections_.emplace_back([this, fd] { Handle(fd); });
  }
}

// Returns a copy so Handle can send it without holding the mutex.
TReply THttpTestServer::ReplyFor(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = replies_.find(path);
  return it != replies_.end() ? it->second : defaultReply_;
}

void THttpTestServer::Record(TRecordedRequest request) {
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
  }
  arrived_.notify_all();
}

void THttpTestServer::Handle(int fd) {
  std::string raw;
  char buf[4096];
  bool complete = false;
  // Reads until the blank line that ends the headers. Body bytes that arrive in the same reads
  // stay in raw, but no body is waited for.
  while (!complete && WaitFor(fd, POLLIN, stopFd_)) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    raw.append(buf, static_cast<std::size_t>(n));
    complete = raw.find("\r\n\r\n") != std::string::npos;
  }
  if (raw.empty()) {
    ::close(fd);
    return;
  }
  TRecordedRequest request = Parse(std::move(raw));
  const TReply reply = ReplyFor(request.path);
  // A request is recorded even when its head is incomplete (the client closed or the server is
  // stopping), but only a complete head gets a reply.
  Record(std::move(request));
  if (complete) {
    switch (reply.kind) {
      case TReply::Kind::Send: {
        std::unique_lock lock(mutex_);
        // held_ delays sending but not recording, so a test can see the request arrive while the
        // client still waits.
        released_.wait(lock, [this] { return !held_ || stopping_; });
        lock.unlock();
        if (!SendAll(fd, reply.bytes, stopFd_)) {
          ::close(fd);
          return;
        }
        // 64-byte lines of 'x' fill a 65536-byte chunk. A fill of 100000 bytes goes out as 65536
        // bytes, then 34464.
        const std::string line = std::string(63, 'x') + "\n";
        std::string chunk;
        while (chunk.size() < 64 * 1024) chunk += line;
        for (std::uint64_t left = reply.fillBytes; left > 0;) {
          const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
          if (!SendAll(fd, std::string_view(chunk).substr(0, n), stopFd_)) break;
          left -= n;
        }
        ::shutdown(fd, SHUT_WR);
        DrainUntilClosed(fd, stopFd_);
        break;
      }
      // Close sends nothing; the socket is closed at once.
      case TReply::Kind::Close:
        break;
      // Hang sends nothing and waits, with no timeout, until the client closes or the server
      // stops.
      case TReply::Kind::Hang:
        DrainUntilClosed(fd, stopFd_, -1);
        break;
    }
  }
  ::close(fd);
}

}  // namespace morvik::test
