// The program's side of a download: start brelvane-fetch, hand it the request, read its
// answer, end it. libcurl is never loaded here.
#include "platform/net/httpget.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

#include "platform/core/deadline.h"
#include "platform/core/helperprogram.h"
#include "platform/net/fetchwire.h"

namespace morvik {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kHelperName = "brelvane-fetch";
constexpr const char* kHelperEnv = "BRELVANE_FETCH";
// How long the helper may take beyond the request's own time-out (its start, its answer)
// before it is killed; the helper ends the transfer itself at the time-out.
constexpr int kHelperGraceMs = 3000;
// How long a helper that has answered, or closed its output, may take to exit before it is
// killed.
constexpr int kExitGraceMs = 1000;
// The reason text the ad worker's client has always given for a request ended by its time-out.
constexpr const char* kTimeoutReason = "Connection aborted on request";

struct THelperLookup {
  std::string path;
  std::string why;
};

THelperLookup FindHelper() {
  THelperLookup found;
  if (const char* env = std::getenv(kHelperEnv); env && *env) {
    if (IsExecutableFile(env)) {
      found.path = env;
    } else {
      found.why = std::string(kHelperEnv) + " names no executable file: " + env;
    }
    return found;
  }
  found.path = FindHelperProgram(kHelperName, &found.why);
  return found;
}

const THelperLookup& Helper() {
  static std::once_flag once;
  static THelperLookup helper;
  std::call_once(once, [] { helper = FindHelper(); });
  return helper;
}

// The first download of the process asks its helper to say on stderr which sandbox layers
// the kernel refused; later ones keep quiet, so a refusal is told once per run.
std::atomic<bool> sandboxReported{false};

std::string DescribeStatus(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    const char* name = ::sigdescr_np(sig);
    return "killed by signal " + std::to_string(sig) + (name ? std::string(" (") + name + ")" : "");
  }
  return "status " + std::to_string(status);
}

}  // namespace

// One started helper: its pid published to the abort object while it runs, killed if need be
// and always reaped before the object goes.
class THelperProcess {
 public:
  explicit THelperProcess(THttpAbort* abort) : abort_(abort) {}
  THelperProcess(const THelperProcess&) = delete;
  THelperProcess& operator=(const THelperProcess&) = delete;
  ~THelperProcess() {
    if (pid_ > 0) Reap(0);
    if (fd_ >= 0) ::close(fd_);
    if (errFd_ >= 0) ::close(errFd_);
  }

  // Starts the helper with its standard input and output on one end of a socket pair and its
  // standard error on a pipe of its own; false with the reason in why. Refuses to start once
  // the abort object is aborted.
  bool Start(const std::string& path, std::string& why, bool& aborted) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
      why = std::string("socketpair: ") + std::strerror(errno);
      return false;
    }
    fd_ = sv[0];
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0) {
      why = std::string("pipe: ") + std::strerror(errno);
      ::close(sv[1]);
      return false;
    }
    // Only our end is non-blocking: the helper's writes wait while the pipe is full.
    ::fcntl(err[0], F_SETFL, O_NONBLOCK);
    errFd_ = err[0];
    // The test build of the helper reads its hooks from these; the installed one never does.
    const THelperLaunch launch{.path = path,
                               .fds = {{sv[1], 0}, {sv[1], 1}, {err[1], 2}},
                               .extraEnvPrefixes = {"BRELVANE_FETCH_TEST_"}};
    THelperStart started;
    {
      // Under the abort mutex: an Abort() either comes before (nothing starts) or finds the
      // pid and kills it.
      std::unique_lock<std::mutex> lock;
      if (abort_) {
        lock = std::unique_lock<std::mutex>(abort_->mutex_);
        if (abort_->Aborted()) aborted = true;
      }
      if (!aborted) {
        started = StartHelperProgram(launch);
        if (started.pid > 0) {
          pid_ = started.pid;
          if (abort_) abort_->pid_ = started.pid;
        }
      }
    }
    ::close(sv[1]);
    ::close(err[1]);
    if (aborted) return false;
    if (started.pid <= 0) {
      why = started.error;
      return false;
    }
    return true;
  }

  int Fd() const { return fd_; }
  int ErrFd() const { return errFd_; }

  // Reads what the helper has written on its standard error so far (the pipe never fills up
  // and stalls it); false once the helper has closed it.
  bool ReadErrors() {
    if (errFd_ < 0) return false;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(errFd_, buf, sizeof buf);
      if (n > 0) {
        errors_.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return true;
      ::close(errFd_);
      errFd_ = -1;
      return false;
    }
  }

  // Passes the helper's standard error on to ours, cleaned: it may come from a process a
  // hostile server took over, and lands in the terminal the program was started from.
  void PassOnErrors() {
    ReadErrors();
    if (errors_.Empty()) return;
    const std::string text = errors_.Text();
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }

  // Writes all of data; false when the helper is gone (no SIGPIPE).
  bool Send(const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    ::shutdown(fd_, SHUT_WR);
    return true;
  }

  // Waits up to graceMs for the helper to exit by itself, kills it if it has not, reaps it
  // and returns how it ended (a wait status), or -1 when someone else reaped it.
  int Reap(int graceMs) {
    const pid_t pid = pid_;
    bool exited = false;
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(graceMs);
    for (;;) {
      siginfo_t info{};
      // WNOWAIT: the process stays unreaped, so its pid cannot be reused while Abort may still
      // signal it.
      if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
        if (info.si_pid == pid) {
          exited = true;
          break;
        }
      } else if (errno != EINTR) {
        break;  // ECHILD: someone else reaped it
      }
      if (Clock::now() >= until) break;
      const timespec nap{0, 2'000'000};
      ::nanosleep(&nap, nullptr);
    }
    if (abort_) {
      std::lock_guard lock(abort_->mutex_);
      abort_->pid_ = 0;
    }
    // Still unreaped here: the pid is ours to signal.
    if (!exited) ::kill(pid, SIGKILL);
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    pid_ = 0;
    return r == pid ? status : -1;
  }

 private:
  THttpAbort* abort_;
  pid_t pid_ = 0;
  int fd_ = -1;
  int errFd_ = -1;  // read end of the helper's standard error; -1 once it is closed
  THelperErrorText errors_;
};

void THttpAbort::Abort() {
  std::lock_guard lock(mutex_);
  aborted_.store(true, std::memory_order_release);
  // Under the mutex the pid is that of an unreaped helper: it cannot belong to anyone else.
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

void HttpInit() {
  Helper();
}

std::string FetchHelperPath(std::string* why) {
  const THelperLookup& h = Helper();
  if (why) *why = h.why;
  return h.path;
}

namespace {

THttpResult Failure(const std::string& url, THttpTransport transport, std::string error) {
  THttpResult result;
  result.finalUrl = url;
  result.transport = transport;
  result.error = std::move(error);
  return result;
}

// One helper: starts it with the request, reads its answer (and its flags) until the deadline,
// ends it.
THttpResult RunHelper(const std::string& path, const THttpRequest& request, std::uint8_t flags,
                      THttpAbort* abort, Clock::time_point deadline, std::uint8_t& answerFlags) {
  THttpResult result;
  result.finalUrl = request.url;
  auto fail = [&request](THttpTransport transport, std::string error) {
    return Failure(request.url, transport, std::move(error));
  };
  const std::string encoded = EncodeFetchRequest(request, flags);

  THelperProcess process(abort);
  std::string why;
  bool aborted = false;
  if (!process.Start(path, why, aborted)) {
    return aborted ? fail(THttpTransport::Aborted, "aborted") : fail(THttpTransport::Transfer, why);
  }
  // A helper that dies before it has read the request is seen below, as an answer cut short.
  process.Send(encoded);

  TFetchAnswerReader reader(
      {.maxBody = request.maxBody, .maxRedirects = std::max(request.maxRedirects, 0)});
  std::string chunk(64 * 1024, '\0');
  bool timedOut = false;
  bool eof = false;
  while (reader.State() == TFetchAnswerReader::TState::NeedMore) {
    const long left = MsLeft(deadline);
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd p[2] = {{process.Fd(), POLLIN, 0}, {process.ErrFd(), POLLIN, 0}};
    const int ready =
        ::poll(p, process.ErrFd() >= 0 ? 2 : 1, static_cast<int>(std::min<long>(left, 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (p[1].revents != 0) process.ReadErrors();
    if (p[0].revents == 0) continue;
    const ssize_t n = ::recv(process.Fd(), chunk.data(), chunk.size(), 0);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;  // a reset: the helper is gone
    }
    if (n == 0) {
      eof = true;
      break;
    }
    reader.Feed(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
  }
  // One more read tells a complete answer from one followed by more bytes; the helper
  // closes its end as it exits.
  if (reader.State() == TFetchAnswerReader::TState::Done && !eof) {
    pollfd p{process.Fd(), POLLIN, 0};
    if (::poll(&p, 1, kExitGraceMs) > 0) {
      const ssize_t n = ::recv(process.Fd(), chunk.data(), chunk.size(), 0);
      if (n > 0) reader.Feed(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
    }
  }
  std::string().swap(chunk);
  const bool complete = reader.State() == TFetchAnswerReader::TState::Done;
  const int status = process.Reap(complete || eof ? kExitGraceMs : 0);
  process.PassOnErrors();

  if (abort && abort->Aborted()) return fail(THttpTransport::Aborted, "aborted");
  if (timedOut) return fail(THttpTransport::Timeout, kTimeoutReason);
  if (!complete) {
    reader.Finish();
    std::string error = reader.Error();
    if (status != -1 && reader.BytesRead() == 0) {
      error =
          std::string(kHelperName) + " ended without an answer (" + DescribeStatus(status) + ")";
    } else if (status != -1) {
      error += " (" + DescribeStatus(status) + ")";
    }
    return fail(THttpTransport::Transfer, error);
  }
  answerFlags = reader.Flags();
  result = reader.TakeResult();
  return result;
}

}  // namespace

THttpResult HttpGet(const THttpRequest& request, THttpAbort* abort) {
  const Clock::time_point start = Clock::now();
  if (abort && abort->Aborted()) return Failure(request.url, THttpTransport::Aborted, "aborted");
  const THelperLookup& helper = Helper();
  if (helper.path.empty()) return Failure(request.url, THttpTransport::Transfer, helper.why);

  const std::int64_t timeoutMs = std::max(request.timeoutMs, 0);
  const Clock::time_point deadline = start + std::chrono::milliseconds(timeoutMs + kHelperGraceMs);
  std::uint8_t flags = sandboxReported.exchange(true) ? 0 : kFetchFlagReportSandbox;
  THttpRequest hop = request;
  int redirects = 0;
  // Each helper follows what redirects it can; one that hands the download on (a Location on a
  // port its sandbox does not reach) has counted that redirect, so this ends.
  for (;;) {
    std::uint8_t answerFlags = 0;
    THttpResult result = RunHelper(helper.path, hop, flags, abort, deadline, answerFlags);
    if (!result.TransportOk() || (answerFlags & kFetchAnswerGoOn) == 0) {
      if (result.TransportOk()) result.redirects += redirects;
      return result;
    }
    redirects += result.redirects;
    const std::int64_t elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    if (elapsed >= timeoutMs)
      return Failure(result.finalUrl, THttpTransport::Timeout, kTimeoutReason);
    hop.url = result.finalUrl;
    hop.timeoutMs = static_cast<int>(timeoutMs - elapsed);
    hop.maxRedirects = request.maxRedirects - redirects;
    flags = (answerFlags & kFetchAnswerReachedPublic) ? kFetchFlagFromPublic : 0;
  }
}

}  // namespace morvik
