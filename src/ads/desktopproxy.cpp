#include "ads/desktopproxy.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "platform/core/helperprogram.h"

extern char** environ;

namespace morvik {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxHelperOutput = 64u * 1024u;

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

int MsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<int64_t>(left, 0, 1000));
}

// Waits until pid has ended or the deadline has passed, leaving it unreaped (so that its
// pid, and the process group named after it, cannot be taken by another process meanwhile).
// False: still running.
bool WaitForEnd(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    siginfo_t info{};
    const int r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (r == 0 && info.si_pid == pid) return true;
    if (r < 0 && errno != EINTR) return true;  // nothing left to wait for
    if (Clock::now() >= deadline) return false;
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

class TSpawnSetup {
 public:
  TSpawnSetup() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attr);
  }
  ~TSpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
  }
  TSpawnSetup(const TSpawnSetup&) = delete;
  TSpawnSetup& operator=(const TSpawnSetup&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
};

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

std::string DesktopProxyHelperPath() {
  return FindHelperProgram(kDesktopProxyHelper);
}

std::optional<std::vector<std::string>> AskDesktopProxy(const std::string& helperPath,
                                                        const std::string& url, int timeoutMs) {
  if (helperPath.empty()) return std::nullopt;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;

  TSpawnSetup setup;
  ::posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&setup.actions, out[1], STDOUT_FILENO);
  ::posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Its own process group, so that a kill reaches libproxy's helpers too; the signals the
  // program blocks or ignores are not the helper's business.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (const int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&defaults, sig);
  ::posix_spawnattr_setpgroup(&setup.attr, 0);
  ::posix_spawnattr_setsigmask(&setup.attr, &none);
  ::posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  ::posix_spawnattr_setflags(
      &setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string program = helperPath;
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = -1;
  const int spawned =
      ::posix_spawn(&pid, helperPath.c_str(), &setup.actions, &setup.attr, argv, environ);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return std::nullopt;
  }

  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string text;
  bool complete = false;  // end of its output seen
  bool failed = false;    // too much output, or the pipe broke
  while (!complete && !failed) {
    if (Clock::now() >= deadline) break;
    pollfd p{out[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, MsLeft(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      failed = true;
      break;
    }
    if (ready == 0) continue;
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
  const bool ended = complete && !failed && WaitForEnd(pid, deadline);
  const int status = KillAndReap(pid);
  if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return Lines(text);
}

}  // namespace morvik
