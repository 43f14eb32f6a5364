// The sandbox of brelvane-fetch, one layer at a time. The test runs HttpGet with the helper
// built with its test hooks (brelvane-fetch-test, tools/fetch/main.cpp): once its sandbox is
// up it attempts a forbidden act named by BRELVANE_FETCH_TEST_ACT, with the layers named by
// BRELVANE_FETCH_TEST_LAYERS. Each act must fail and the download be reported as failed; the
// same act with its layer left out goes through, so that each test shows it can see a breach.
#include <fcntl.h>
#include <linux/landlock.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/net/httpget.h"
#include "support/http/http_server.h"
#include "support/scoped_env.h"

extern char** environ;

namespace morvik {
namespace {

using test::ScopedEnv;
using test::THttpTestServer;
using test::TReply;
using namespace std::chrono_literals;

constexpr const char* kSigsys = "killed by signal 31";

class FetchSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    server.ServeDefault(TReply::Http(200, "1|Pub|http://a.example/\r\n"));
    dir = std::filesystem::temp_directory_path() /
          ("brelvane-sandbox-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // One download with these layers and this act, the kernel refusing the layers `refused`.
  THttpResult Fetch(const std::string& layers, const std::string& act,
                    const std::string& refused = "") {
    ScopedEnv env;
    env.Set("BRELVANE_FETCH_TEST_LAYERS", layers);
    env.Set("BRELVANE_FETCH_TEST_ACT", act);
    env.Set("BRELVANE_FETCH_TEST_REFUSE", refused);
    requestsBefore = server.RequestCount();
    return HttpGet({.url = server.Url("/adlistfr.txt"), .timeoutMs = 10000});
  }

  static long LandlockAbi() {
    return ::syscall(__NR_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  }
  static bool LandlockAvailable() { return LandlockAbi() >= 1; }

  // Failed, with this text in the reason, and the server never asked.
  void ExpectRefused(const THttpResult& r, const std::string& reason) {
    EXPECT_FALSE(r.Delivered());
    EXPECT_EQ(r.transport, THttpTransport::Transfer);
    EXPECT_NE(r.error.find(reason), std::string::npos) << r.error;
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(server.RequestCount(), requestsBefore) << "a request went out";
  }

  THttpTestServer server;
  std::filesystem::path dir;
  size_t requestsBefore = 0;
};

TEST_F(FetchSandbox, EveryLayerUpTheDownloadStillWorks) {
  const THttpResult r = Fetch("fds,nnp,landlock,seccomp", "");
  EXPECT_TRUE(r.Delivered()) << r.error;
  EXPECT_EQ(r.body, "1|Pub|http://a.example/\r\n");
}

// --- seccomp: the process is killed on the spot -------------------------------------------

TEST_F(FetchSandbox, SeccompKillsTheHelperThatWritesAFileInTmp) {
  const std::string file = (dir / "escaped").string();
  ExpectRefused(Fetch("fds,nnp,landlock,seccomp", "write:" + file), kSigsys);
  // Without Landlock the filter refuses every open, writing or not.
  ExpectRefused(Fetch("seccomp", "write:" + file),
                "forbidden act refused: write:" + file + ": Permission denied");
  EXPECT_FALSE(std::filesystem::exists(file));
  // Without the filter (and without Landlock) the same act goes through: the test sees it.
  const THttpResult breach = Fetch("fds,nnp", "write:" + file);
  EXPECT_TRUE(breach.Delivered()) << breach.error;
  EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(FetchSandbox, SeccompKillsTheHelperThatExecutesAProgram) {
  for (const char* layers : {"fds,nnp,landlock,seccomp", "seccomp"}) {
    SCOPED_TRACE(layers);
    ExpectRefused(Fetch(layers, "exec:/bin/true"), kSigsys);
  }
  // /bin/true takes the helper's place and ends without a word.
  ExpectRefused(Fetch("fds,nnp", "exec:/bin/true"), "ended without an answer (exit status 0)");
}

TEST_F(FetchSandbox, SeccompKillsForkPtraceAndOtherSocketFamilies) {
  for (const char* act : {"fork", "ptrace", "socket"}) {
    SCOPED_TRACE(act);
    ExpectRefused(Fetch("seccomp", act), kSigsys);
    const THttpResult breach = Fetch("", act);
    EXPECT_TRUE(breach.Delivered()) << breach.error;
  }
}

// A path-named UNIX socket (an X server's, the session bus, an ssh agent) cannot be reached:
// socket(AF_UNIX) is refused with an error, and a datagram socket pair, which could send to any
// path, is never made. The test's listeners see nothing.
TEST_F(FetchSandbox, SeccompKeepsTheHelperFromPathNamedUnixSockets) {
  const std::string streamPath = (dir / "stream.sock").string();
  const std::string dgramPath = (dir / "dgram.sock").string();
  const auto listen = [](const std::string& path, int type) {
    const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    if (type == SOCK_STREAM) {
      EXPECT_EQ(::listen(fd, 4), 0);
    }
    return fd;
  };
  const int stream = listen(streamPath, SOCK_STREAM);
  const int dgram = listen(dgramPath, SOCK_DGRAM);
  const auto reached = [&] {
    char buf[16];
    const int peer = ::accept(stream, nullptr, nullptr);
    const bool connected = peer >= 0;
    if (peer >= 0) ::close(peer);
    return connected || ::recv(dgram, buf, sizeof buf, 0) > 0;
  };
  for (const char* layers : {"fds,nnp,landlock,seccomp", "seccomp"}) {
    SCOPED_TRACE(layers);
    ExpectRefused(Fetch(layers, "unix:" + streamPath),
                  "forbidden act refused: unix:" + streamPath + ": Permission denied");
    ExpectRefused(Fetch(layers, "pairdgram:" + dgramPath), kSigsys);
    EXPECT_FALSE(reached());
  }
  // Without the filter both reach their listener (Landlock scopes abstract sockets only).
  for (const std::string& act : {"unix:" + streamPath, "pairdgram:" + dgramPath}) {
    const THttpResult breach = Fetch("nnp,landlock", act);
    EXPECT_TRUE(breach.Delivered()) << breach.error;
    EXPECT_TRUE(reached()) << act;
  }
  ::close(stream);
  ::close(dgram);
}

// Another process's limits and its signals through a socket's owner are out of reach: prlimit
// only on the helper itself, fcntl without F_SETOWN (and without O_ASYNC).
TEST_F(FetchSandbox, SeccompKeepsTheHelperFromOtherProcesses) {
  const auto startSleeper = [] {
    pid_t pid = -1;
    char arg0[] = "sleep", arg1[] = "60";
    char* argv[] = {arg0, arg1, nullptr};
    EXPECT_EQ(::posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
    return pid;
  };
  const auto openFileLimit = [](pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("Max open files", 0) == 0) return line;
    }
    return std::string();
  };
  // Ends the sleeper; true when it was still running until then.
  const auto stop = [](pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  };

  const pid_t target = startSleeper();
  const std::string before = openFileLimit(target);
  for (const std::string& act :
       {"prlimit:" + std::to_string(target), "setown:" + std::to_string(target)}) {
    SCOPED_TRACE(act);
    ExpectRefused(Fetch("fds,nnp,landlock,seccomp", act), kSigsys);
    ExpectRefused(Fetch("seccomp", act), kSigsys);
  }
  EXPECT_EQ(openFileLimit(target), before);
  EXPECT_TRUE(stop(target)) << "the sleeper did not live until the end";

  // Without the filter (and without Landlock's signal scope) both go through.
  const pid_t victim = startSleeper();
  const THttpResult limited = Fetch("nnp", "prlimit:" + std::to_string(victim));
  EXPECT_TRUE(limited.Delivered()) << limited.error;
  EXPECT_NE(openFileLimit(victim).find(" 7 "), std::string::npos) << openFileLimit(victim);
  const THttpResult signalled = Fetch("nnp", "setown:" + std::to_string(victim));
  EXPECT_TRUE(signalled.Delivered()) << signalled.error;
  int status = 0;
  ASSERT_EQ(::waitpid(victim, &status, 0), victim);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGIO) << status;
}

// A kernel without Landlock: the filter then refuses every open, so the user's files, the
// settings store and other processes' environments stay out of reach, and the download still
// works (the helper read what it needs before).
TEST_F(FetchSandbox, WithoutLandlockTheHelperReadsNoFile) {
  const std::filesystem::path home = dir / "home";
  std::filesystem::create_directories(home / ".ssh");
  std::filesystem::create_directories(home / ".config" / "brelvane");
  std::ofstream(home / ".ssh" / "id_ed25519") << "PRIVATE KEY\n";
  std::ofstream(home / ".config" / "brelvane" / "registry.db") << "settings\n";
  ScopedEnv env;
  env.Set("HOME", home.string());
  const std::string rows[] = {(home / ".ssh" / "id_ed25519").string(),
                              (home / ".config" / "brelvane" / "registry.db").string(),
                              "/proc/" + std::to_string(::getpid()) + "/environ"};
  for (const std::string& file : rows) {
    const std::string act = "read:" + file;
    SCOPED_TRACE(act);
    ExpectRefused(Fetch("fds,nnp,landlock,seccomp", act, "landlock"),
                  "forbidden act refused: " + act + ": Permission denied");
    // Without the filter the helper reads it: the test sees a breach.
    const THttpResult breach = Fetch("fds,nnp,landlock", act, "landlock");
    EXPECT_TRUE(breach.Delivered()) << breach.error;
  }
  const THttpResult r = Fetch("fds,nnp,landlock,seccomp", "", "landlock");
  EXPECT_TRUE(r.Delivered()) << r.error;
  EXPECT_EQ(r.body, "1|Pub|http://a.example/\r\n");
}

// --- Landlock: the file system is read-only, limited to /etc, /usr, /lib ------------------

TEST_F(FetchSandbox, LandlockRefusesWritesExecutionAndReadsElsewhere) {
  if (!LandlockAvailable()) GTEST_SKIP() << "the kernel offers no Landlock";
  const std::string file = (dir / "escaped").string();
  const std::string secret = (dir / "secret").string();
  std::ofstream(secret) << "not for the helper\n";
  const struct {
    const char* act;
    std::string arg;
  } rows[] = {{"write:", file}, {"exec:", "/bin/true"}, {"read:", secret}};
  for (const auto& row : rows) {
    const std::string act = row.act + row.arg;
    SCOPED_TRACE(act);
    ExpectRefused(Fetch("nnp,landlock", act),
                  "forbidden act refused: " + act + ": Permission denied");
  }
  EXPECT_FALSE(std::filesystem::exists(file));
  // Reading what name resolution and TLS need stays allowed.
  const THttpResult allowed = Fetch("nnp,landlock", "read:/etc/hosts");
  EXPECT_TRUE(allowed.Delivered()) << allowed.error;
  const THttpResult breach = Fetch("nnp", "read:" + secret);
  EXPECT_TRUE(breach.Delivered()) << breach.error;
}

// Where the kernel's Landlock has scopes (ABI 6): no abstract UNIX socket outside the sandbox
// (an X server listens on one, a session bus may), no signal to another process.
TEST_F(FetchSandbox, LandlockKeepsTheHelperFromAbstractSocketsAndSignals) {
  if (LandlockAbi() < 6) GTEST_SKIP() << "the kernel's Landlock has no scopes";
  const std::string name = "brelvane-sandbox-" + std::to_string(::getpid());
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&addr), len), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  for (const std::string& act : {"abstract:" + name, std::string("signal")}) {
    SCOPED_TRACE(act);
    ExpectRefused(Fetch("nnp,landlock", act),
                  "forbidden act refused: " + act + ": Operation not permitted");
    const THttpResult breach = Fetch("nnp", act);
    EXPECT_TRUE(breach.Delivered()) << breach.error;
  }
  ::close(listener);
}

// Where the kernel's Landlock has network rights (ABI 4): TCP connections go to the request's
// port (and 53, for DNS) only, so a local service on another port is out of reach. A redirect
// to another port still works: a new helper, allowed that port, carries the download on.
TEST_F(FetchSandbox, LandlockLimitsTcpConnectionsToTheRequestsPort) {
  if (LandlockAbi() < 4) GTEST_SKIP() << "the kernel's Landlock has no network rights";
  THttpTestServer service;  // another local service
  const std::string act = "tcp:" + std::to_string(service.Port());
  ExpectRefused(Fetch("nnp,landlock", act),
                "forbidden act refused: " + act + ": Permission denied");
  const THttpResult breach = Fetch("nnp", act);
  EXPECT_TRUE(breach.Delivered()) << breach.error;

  THttpTestServer second, third;
  server.Serve("/start", TReply::Redirect(302, second.Url("/next")));
  second.Serve("/next", TReply::Redirect(302, third.Url("/list")));
  third.Serve("/list", TReply::Http(200, "list\r\n"));
  ScopedEnv env;
  env.Set("BRELVANE_FETCH_TEST_ACT", "");
  env.Set("BRELVANE_FETCH_TEST_LAYERS", "fds,nnp,landlock,seccomp");
  const THttpResult r = HttpGet({.url = server.Url("/start"), .timeoutMs = 10000});
  EXPECT_TRUE(r.Delivered()) << r.error;
  EXPECT_EQ(r.body, "list\r\n");
  EXPECT_EQ(r.redirects, 2);
  EXPECT_EQ(r.finalUrl, third.Url("/list"));
  const THttpResult tooMany =
      HttpGet({.url = server.Url("/start"), .timeoutMs = 10000, .maxRedirects = 1});
  EXPECT_EQ(tooMany.transport, THttpTransport::TooManyRedirects) << tooMany.error;
}

// --- no_new_privs -------------------------------------------------------------------------

// The test runs as whoever runs it (often root), so gaining privileges through a set-user-ID
// program cannot be shown here; the act checks the kernel's flag that forbids it.
TEST_F(FetchSandbox, NoNewPrivsIsSetBeforeTheTransfer) {
  ExpectRefused(Fetch("nnp", "nnp"), "forbidden act refused: nnp: no_new_privs is set");
  const THttpResult breach = Fetch("", "nnp");
  EXPECT_TRUE(breach.Delivered()) << breach.error;
}

// --- closed descriptors ---------------------------------------------------------------------

// Two walls: the program starts the helper with its own descriptors only, and the helper
// closes every other one it may have got all the same.
TEST_F(FetchSandbox, DescriptorsTheProgramLeftOpenAreNotInherited) {
  const std::string file = (dir / "inherited").string();
  // No O_CLOEXEC: a helper started with posix_spawn alone would inherit it.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 3);
  const std::string act = "fd:" + std::to_string(fd);
  for (const char* layers : {"fds", ""}) {
    SCOPED_TRACE(layers);
    ExpectRefused(Fetch(layers, act), "forbidden act refused: " + act + ": Bad file descriptor");
  }
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
  ::close(fd);
}

// --- a layer the kernel refuses -------------------------------------------------------------

// What the program writes on its standard error while `run` runs.
std::string CapturedStderr(const std::function<void()>& run) {
  const std::string log =
      (std::filesystem::temp_directory_path() / ("brelvane-stderr-" + std::to_string(::getpid())))
          .string();
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(out, 0);
  ::dup2(out, 2);
  ::close(out);
  run();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  std::filesystem::remove(log);
  return text.str();
}

// Runs in a process of its own (CMake): the first download of a process asks its helper to
// tell which layers are missing, later ones do not.
TEST(FetchSandboxReport, RefusedLayerIsToldOnceAndTheDownloadsGoOn) {
  THttpTestServer server;
  server.ServeDefault(TReply::Http(200, "ok\r\n"));
  ScopedEnv env;
  env.Set("BRELVANE_FETCH_TEST_REFUSE", "landlock");
  env.Set("BRELVANE_FETCH_TEST_ACT", "");
  bool delivered = true;
  const std::string text = CapturedStderr([&] {
    for (int i = 0; i < 3; ++i)
      delivered = HttpGet({.url = server.Url("/x"), .timeoutMs = 10000}).Delivered() && delivered;
  });
  EXPECT_TRUE(delivered);
  EXPECT_EQ(text,
            "brelvane-fetch: the kernel refused part of the sandbox, downloads go on without it: "
            "landlock (refused (test))\n");
}

// A hijacked helper's standard error reaches the terminal only cleaned and bounded: no escape
// sequence (a title, a cleared screen), no control character, no flood.
TEST(FetchSandboxReport, TheHelpersStderrIsCleanedAndBounded) {
  THttpTestServer server;
  server.ServeDefault(TReply::Http(200, "ok\r\n"));
  ScopedEnv env;
  env.Set(
      "BRELVANE_FETCH_TEST_ACT",
      "stderr:\x1b]0;owned\x07\x1b[2Jhello\r\x1b[31mworld\x1b[0m\x07" + std::string(10000, 'x'));
  bool delivered = false;
  const std::string text = CapturedStderr(
      [&] { delivered = HttpGet({.url = server.Url("/x"), .timeoutMs = 10000}).Delivered(); });
  EXPECT_TRUE(delivered);
  EXPECT_EQ(text.substr(0, 13), "hello?world?x") << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_LT(text.size(), 4200u);
  EXPECT_NE(text.find("more bytes left out)\n"), std::string::npos) << text.substr(4000);
}

// Runs in a process of its own (CMake) whose BRELVANE_FETCH names nothing.
TEST(FetchHelperMissing, EveryDownloadFailsAndSaysWhy) {
  THttpTestServer server;
  const THttpResult r = HttpGet({.url = server.Url("/x"), .timeoutMs = 10000});
  EXPECT_FALSE(r.Delivered());
  EXPECT_EQ(r.transport, THttpTransport::Transfer);
  EXPECT_NE(r.error.find("BRELVANE_FETCH names no executable file"), std::string::npos) << r.error;
  EXPECT_EQ(server.RequestCount(), 0u);
}

}  // namespace
}  // namespace morvik
