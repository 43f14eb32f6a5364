#include "ads/desktopproxy.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "platform/core/deadline.h"
#include "platform/core/helperprogram.h"

namespace morvik {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxHelperOutput = 64u * 1024u;
// Without a wake-up descriptor an abort is seen within this much time.
constexpr int kAbortSliceMs = 1000;

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// "host[:port]" of an http URL's authority, credentials dropped; nothing when unusable.
std::optional<std::string> HostPortOf(std::string_view authority) {
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port = "80";
  // An IPv6 literal keeps its brackets: the downloader takes them as they are.
  const size_t close = authority.rfind(']');
  const size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && (close == std::string_view::npos || colon > close)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty() || port.empty() || port.size() > 5) return std::nullopt;
  uint32_t number = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<uint32_t>(c - '0');
  }
  if (number == 0 || number > 65535) return std::nullopt;
  for (const char c : host) {
    if (static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '\\') return std::nullopt;
  }
  return std::string(host) + ":" + std::to_string(number);
}

// Waits until pid has ended or the deadline has passed, leaving it unreaped (so that its
// pid, and the process group named after it, cannot be taken by another process meanwhile).
// False: still running at the deadline or at an abort.
bool WaitForEnd(pid_t pid, Clock::time_point deadline, const TDesktopProxyAbort* abort) {
  for (;;) {
    siginfo_t info{};
    const int r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (r == 0 && info.si_pid == pid) return true;
    if (r < 0 && errno != EINTR) return true;  // nothing left to wait for
    if (Clock::now() >= deadline || (abort && abort->Aborted())) return false;
    const timespec pause{0, 2 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
}

// Kills the helper's process group (the helper leads it; libproxy's own helpers are in it)
// and reaps the helper; its wait status.
int KillAndReap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::optional<std::string> PickDesktopProxy(const std::vector<std::string>& answers) {
  for (const std::string& answer : answers) {
    const std::string_view a(answer);
    if (StartsWith(a, "direct://")) return std::nullopt;
    if (!StartsWith(a, "http://")) continue;
    std::string_view authority = a.substr(7);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (std::optional<std::string> proxy = HostPortOf(authority)) return proxy;
  }
  return std::nullopt;
}

TDesktopProxyAbort::TDesktopProxyAbort() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TDesktopProxyAbort::~TDesktopProxyAbort() {
  if (wake_ >= 0) ::close(wake_);
}

void TDesktopProxyAbort::Abort() {
  aborted_.store(true, std::memory_order_release);
  if (wake_ < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
}

std::string DesktopProxyHelperPath() {
  return FindHelperProgram(kDesktopProxyHelper);
}

TDesktopProxyAnswers AskDesktopProxy(const std::string& helperPath, const std::string& url,
                                     int timeoutMs, TDesktopProxyAbort* abort) {
  if (helperPath.empty() || (abort && abort->Aborted())) return std::nullopt;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;

  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull < 0) {
    ::close(out[0]);
    ::close(out[1]);
    return std::nullopt;
  }
  THelperLaunch launch;
  launch.path = helperPath;
  launch.args = {url};
  // Its three descriptors and no other: stdin empty, stdout the pipe, its stderr not ours.
  launch.fds = {{devNull, STDIN_FILENO}, {out[1], STDOUT_FILENO}, {devNull, STDERR_FILENO}};
  // Every variable (the empty prefix): libproxy reads the proxy variables and the desktop's
  // (the session's kind, where its settings are).
  launch.extraEnvPrefixes = {""};
  // So that a kill reaches libproxy's own helpers too.
  launch.ownProcessGroup = true;
  const THelperStart started = StartHelperProgram(launch);
  ::close(devNull);
  ::close(out[1]);
  if (started.pid < 0) {
    ::close(out[0]);
    return std::nullopt;
  }
  const pid_t pid = started.pid;

  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const int wake = abort ? abort->WakeFd() : -1;
  std::string text;
  bool complete = false;  // end of its output seen
  bool failed = false;    // too much output, the pipe broke, or an abort
  while (!complete && !failed) {
    if (abort && abort->Aborted()) {
      failed = true;
      break;
    }
    if (Clock::now() >= deadline) break;
    pollfd p[2] = {{out[0], POLLIN, 0}, {wake, POLLIN, 0}};
    const int ready = ::poll(p, wake >= 0 ? 2 : 1, std::min(MsLeft(deadline), kAbortSliceMs));
    if (ready < 0) {
      if (errno == EINTR) continue;
      failed = true;
      break;
    }
    if (ready == 0 || p[0].revents == 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      failed = true;
    } else if (n == 0) {
      complete = true;
    } else {
      text.append(buffer, static_cast<size_t>(n));
      failed = text.size() > kMaxHelperOutput;
    }
  }
  ::close(out[0]);

  // Whatever it started and left behind goes with it: after a normal end only libproxy's
  // helpers could be left, and at the time-out everything goes.
  const bool ended = complete && !failed && WaitForEnd(pid, deadline, abort);
  const int status = KillAndReap(pid);
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return Lines(text);
}

}  // namespace morvik
