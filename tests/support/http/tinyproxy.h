// A real tinyproxy on a free loopback port, with a generated configuration,
// for tests that go through an HTTP proxy. Started by the constructor, which
// returns only once the proxy accepts connections; stopped by the destructor.
//
//   TTinyproxy proxy;                       // throws if it does not come up
//   TTinyproxy chained("Upstream http 127.0.0.1:" + std::to_string(server.Port()) + "\n");
//   HttpGet({.url = url, .proxyHost = "127.0.0.1", .proxyPort = proxy.PortText()});
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace morvik::test {

class TTinyproxy {
 public:
  // Throws std::runtime_error (with the proxy's log) when tinyproxy is not
  // listening within the time-out.
  explicit TTinyproxy(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The same with lines of its own added to the configuration, for instance
  // "Upstream http 127.0.0.1:8080" to send every request on to another proxy.
  explicit TTinyproxy(std::string extraConfig,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));
  TTinyproxy(const TTinyproxy&) = delete;
  TTinyproxy& operator=(const TTinyproxy&) = delete;
  // SIGTERM, a bounded wait, SIGKILL if needed; removes its files.
  ~TTinyproxy();

  std::uint16_t Port() const { return port_; }
  std::string PortText() const { return std::to_string(port_); }
  // What tinyproxy has written to its log so far.
  std::string Log() const;

 private:
  bool StartOn(std::uint16_t port, std::chrono::steady_clock::time_point deadline);
  void Stop();

  std::string extraConfig_;  // appended to the generated configuration
  std::string dir_;          // temporary directory with the configuration and the log
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace morvik::test
