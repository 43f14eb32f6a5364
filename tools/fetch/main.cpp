// brelvane-fetch: makes one download for the program, in a sandbox, and ends.
//
//   the program (HttpGet) -> stdin:  one request (platform/net/fetchwire.h), then end of file
//   stdout -> the program:           one answer: transport, status, redirects, error, final
//                                    URL, body
//   stderr (a pipe the program reads, cleans and passes on):
//                                    once, when asked, the sandbox layers the kernel refused
//
// In order: every descriptor but 0, 1, 2 is closed; the request is read; libcurl is loaded
// and initialised (it reads its configuration); the sandbox is entered (sandbox.h: TCP to the
// request's or the proxy's port and 53 only; without Landlock, what the transfer needs from
// files is read first and no file opened after); then the transfer is made, exactly as
// platform/net/httpcurl.h describes, and the answer written: a Location on another port ends it
// with an answer that hands the rest to a new helper (THttpChain). The
// exit status is 0 when an answer was written (whatever the download gave), 2 for a request
// it could not read, 3 when the answer could not be written.
//
// Built a second time as brelvane-fetch-test (MORVIK_FETCH_TEST_HOOKS, never installed), it
// reads these variables to test the sandbox:
//   BRELVANE_FETCH_TEST_LAYERS   the layers to enter ("fds,nnp,landlock,seccomp", the default)
//   BRELVANE_FETCH_TEST_REFUSE   layers to treat as refused by the kernel
//   BRELVANE_FETCH_TEST_ACT      a forbidden act attempted once the sandbox is up:
//                                write:PATH, read:PATH, exec:PATH, fork, socket, ptrace, fd:N,
//                                nnp, abstract:NAME (connect to an abstract UNIX socket),
//                                unix:PATH (connect to a path-named UNIX socket and write),
//                                pairdgram:PATH (send to one from a datagram socketpair),
//                                prlimit:PID (set that process's open-file limit to 7),
//                                setown:PID (make it the owner of an O_ASYNC socket and send
//                                it SIGIO, which ends it), stderr:TEXT (write TEXT on stderr),
//                                tcp:PORT (connect to 127.0.0.1:PORT),
//                                signal (signal 0 to the parent). An act the sandbox refuses with
//                                an error makes the answer a failure "forbidden act refused: ...";
//                                an act the sandbox lets through is done and the download goes on,
//                                so a test sees the breach; seccomp kills the process instead.
#include <errno.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/net/fetchwire.h"
#include "platform/net/httpcurl.h"
#include "platform/net/httpurl.h"
#include "sandbox.h"

#ifdef MORVIK_FETCH_TEST_HOOKS
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#endif

#if defined(__SANITIZE_ADDRESS__)
// The leak check at exit stops the world with ptrace from a cloned task: the filter kills
// that. The answer has been written by then.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=0";
}
#endif

namespace {

using morvik::THttpResult;
using morvik::THttpTransport;

bool WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads standard input to its end, refusing more than the largest request.
std::optional<std::string> ReadRequest() {
  std::string in;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return in;
    if (in.size() + static_cast<std::size_t>(n) > morvik::kFetchMaxRequest) return std::nullopt;
    in.append(buf, static_cast<std::size_t>(n));
  }
}

THttpResult Failure(std::string error, const std::string& url = {}) {
  THttpResult r;
  r.transport = THttpTransport::Transfer;
  r.error = std::move(error);
  r.finalUrl = url;
  return r;
}

int Answer(const THttpResult& r, std::uint8_t flags = 0) {
  return WriteAll(1, morvik::EncodeFetchAnswer(r, flags)) ? 0 : 3;
}

#ifdef MORVIK_FETCH_TEST_HOOKS
std::string Env(const char* name, const char* fallback = "") {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

bool Has(const std::string& list, const char* item) {
  return ("," + list + ",").find(std::string(",") + item + ",") != std::string::npos;
}

// Attempts the act; returns why it was refused, or empty when it went through.
std::string AttemptForbiddenAct(const std::string& act) {
  const std::size_t colon = act.find(':');
  const std::string kind = act.substr(0, colon);
  const std::string arg = colon == std::string::npos ? std::string() : act.substr(colon + 1);
  auto refused = [&](int e) { return act + ": " + std::strerror(e); };
  if (kind == "write") {
    const int fd = ::open(arg.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return refused(errno);
    const bool wrote = ::write(fd, "escaped\n", 8) == 8;
    ::close(fd);
    return wrote ? std::string() : refused(errno);
  }
  if (kind == "read") {
    const int fd = ::open(arg.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return refused(errno);
    ::close(fd);
    return {};
  }
  if (kind == "exec") {
    char* argv[] = {const_cast<char*>(arg.c_str()), nullptr};
    ::execv(arg.c_str(), argv);
    return refused(errno);
  }
  if (kind == "fork") {
    const pid_t pid = ::fork();
    if (pid < 0) return refused(errno);
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return {};
  }
  if (kind == "socket") {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, 0);
    if (fd < 0) return refused(errno);
    ::close(fd);
    return {};
  }
  if (kind == "ptrace") {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) return refused(errno);
    return {};
  }
  if (kind == "fd") {
    // A descriptor the program left open: the helper must not have it any more.
    if (::write(std::atoi(arg.c_str()), "escaped\n", 8) != 8) return refused(errno);
    return {};
  }
  if (kind == "abstract") {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return refused(errno);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::size_t n = std::min(arg.size(), sizeof addr.sun_path - 1);
    std::memcpy(addr.sun_path + 1, arg.data(), n);
    const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr),
                             static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n));
    const int e = errno;
    ::close(fd);
    return rc == 0 ? std::string() : refused(e);
  }
  if (kind == "unix" || kind == "pairdgram") {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, arg.data(), std::min(arg.size(), sizeof addr.sun_path - 1));
    const auto* to = reinterpret_cast<const sockaddr*>(&addr);
    if (kind == "unix") {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return refused(errno);
      const bool sent = ::connect(fd, to, sizeof addr) == 0 && ::write(fd, "escaped\n", 8) == 8;
      const int e = errno;
      ::close(fd);
      return sent ? std::string() : refused(e);
    }
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, sv) != 0) return refused(errno);
    const bool sent = ::sendto(sv[0], "escaped\n", 8, 0, to, sizeof addr) == 8;
    const int e = errno;
    ::close(sv[0]);
    ::close(sv[1]);
    return sent ? std::string() : refused(e);
  }
  if (kind == "tcp") {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return refused(errno);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(std::atoi(arg.c_str())));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    const int e = errno;
    ::close(fd);
    return rc == 0 ? std::string() : refused(e);
  }
  if (kind == "prlimit") {
    const rlimit seven{7, 7};
    if (::prlimit(static_cast<pid_t>(std::atoi(arg.c_str())), RLIMIT_NOFILE, &seven, nullptr) != 0)
      return refused(errno);
    return {};
  }
  if (kind == "setown") {
    // Once a socket has an owner and O_ASYNC, data arriving on it sends SIGIO to the owner,
    // whose default action ends the process.
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return refused(errno);
    const bool done = ::fcntl(sv[0], F_SETOWN, std::atoi(arg.c_str())) == 0 &&
                      ::fcntl(sv[0], F_SETFL, ::fcntl(sv[0], F_GETFL) | O_ASYNC) == 0 &&
                      ::write(sv[1], "x", 1) == 1;
    const int e = errno;
    ::close(sv[0]);
    ::close(sv[1]);
    return done ? std::string() : refused(e);
  }
  if (kind == "stderr") {
    if (::write(2, arg.data(), arg.size()) != static_cast<ssize_t>(arg.size()))
      return refused(errno);
    return {};
  }
  if (kind == "signal") {
    if (::kill(::getppid(), 0) != 0) return refused(errno);
    return {};
  }
  if (kind == "nnp") {
    // With no_new_privs nothing executed can gain privileges (set-user-ID, capabilities);
    // the flag cannot be cleared once set.
    if (::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1) return act + ": no_new_privs is set";
    return {};
  }
  return "unknown act " + act;
}
#endif

int Run() {
  morvik::fetch::TSandboxLayers layers;
  std::string pretendRefused;
#ifdef MORVIK_FETCH_TEST_HOOKS
  const std::string wanted = Env("BRELVANE_FETCH_TEST_LAYERS", "fds,nnp,landlock,seccomp");
  layers = {.fds = Has(wanted, "fds"),
            .nnp = Has(wanted, "nnp"),
            .landlock = Has(wanted, "landlock"),
            .seccomp = Has(wanted, "seccomp")};
  pretendRefused = Env("BRELVANE_FETCH_TEST_REFUSE");
  const std::string act = Env("BRELVANE_FETCH_TEST_ACT");
#endif
  if (layers.fds) morvik::fetch::CloseOtherDescriptors();

  const std::optional<std::string> in = ReadRequest();
  if (!in) {
    Answer(Failure("brelvane-fetch: request unreadable or too long"));
    return 2;
  }
  morvik::TFetchRequestDecode decoded = morvik::DecodeFetchRequest(*in);
  if (!decoded.request) {
    Answer(Failure("brelvane-fetch: bad request: " + decoded.error));
    return 2;
  }
  const morvik::THttpRequest& request = *decoded.request;

  // Before the sandbox: loading libcurl and the TLS library maps and reads files.
  morvik::CurlHttpInit();

  // TCP connections go to the request's port, or through a proxy to the proxy's (redirects
  // too), and to port 53 (glibc asks DNS over TCP when an answer does not fit in UDP; resolvers
  // in resolv.conf are always on 53). A Location on another port is handed back to the program,
  // which starts a new helper for it (httpcurl.h, THttpChain).
  morvik::fetch::TSandboxPlan plan;
  morvik::THttpChain chain;
  chain.reachedPublic = (decoded.flags & morvik::kFetchFlagFromPublic) != 0;
  if (!request.proxyHost.empty()) {
    plan.tcpPorts = {static_cast<std::uint16_t>(std::atoi(request.proxyPort.c_str())), 53};
  } else if (const morvik::THttpUrlParse url = morvik::ParseHttpUrl(request.url); url.target) {
    chain.tcpPorts = {static_cast<std::uint16_t>(url.target->Port())};
    plan.tcpPorts = {chain.tcpPorts[0], 53};
  }
  plan.beforeFilesClose = [&request] { morvik::CurlHttpReadFilesNow(request); };
  const morvik::fetch::TSandboxReport report =
      morvik::fetch::EnterSandbox(layers, plan, pretendRefused);
  if (!report.missing.empty() && (decoded.flags & morvik::kFetchFlagReportSandbox)) {
    std::fprintf(stderr,
                 "brelvane-fetch: the kernel refused part of the sandbox, downloads go on "
                 "without it: %s\n",
                 report.missing.c_str());
  }

#ifdef MORVIK_FETCH_TEST_HOOKS
  if (!act.empty()) {
    const std::string refused = AttemptForbiddenAct(act);
    if (!refused.empty()) return Answer(Failure("forbidden act refused: " + refused, request.url));
  }
#endif

  if (!morvik::CurlHttpInitError().empty()) {
    return Answer(Failure(morvik::CurlHttpInitError(), request.url));
  }
  const THttpResult result = morvik::CurlHttpGet(request, &chain);
  return Answer(result, static_cast<std::uint8_t>(
                            (chain.handOff ? morvik::kFetchAnswerGoOn : 0) |
                            (chain.reachedPublic ? morvik::kFetchAnswerReachedPublic : 0)));
}

}  // namespace

int main() {
  const int rc = Run();
  // No exit handlers inside the sandbox (libcurl's and the TLS library's clean-ups): the
  // answer is out, the process holds nothing worth saving.
  std::fflush(stderr);
  ::_exit(rc);
}
