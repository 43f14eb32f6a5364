// How the program starts its download helper: what the helper sees of the program's
// environment, read from /proc while a download hangs, and how its standard error is
// cleaned before it reaches the program's.
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/helperprogram.h"
#include "platform/net/httpget.h"
#include "support/http/http_server.h"
#include "support/scoped_env.h"

namespace morvik {
namespace {

using test::ScopedEnv;
using test::THttpTestServer;
using test::TReply;
using namespace std::chrono_literals;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The pids of this process's children.
std::vector<pid_t> Children() {
  std::vector<pid_t> found;
  DIR* d = ::opendir("/proc");
  if (!d) return found;
  while (dirent* e = ::readdir(d)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // "pid (comm) state ppid ...": comm may hold spaces, the last ')' ends it.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == ::getpid()) found.push_back(pid);
  }
  ::closedir(d);
  return found;
}

TEST(FetchHelperStart, TheHelperSeesNoneOfTheDesktopsVariables) {
  THttpTestServer server;
  server.Serve("/hang", TReply::Hang());
  ScopedEnv env;
  const std::vector<std::pair<std::string, std::string>> secret = {
      {"DISPLAY", ":97"},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"},
      {"SSH_AUTH_SOCK", "/tmp/ssh-agent.sock"},
      {"XAUTHORITY", "/home/u/.Xauthority"},
      {"XDG_RUNTIME_DIR", "/run/user/1000"},
      {"http_proxy", "http://user:password@proxy.example:3128/"},
      {"HTTPS_PROXY", "http://user:password@proxy.example:3128/"}};
  for (const auto& [name, value] : secret) env.Set(name, value);
  env.Set("LANG", "fr_FR.UTF-8");
  env.Set("TZ", "Europe/Paris");

  THttpAbort stop;
  auto download = std::async(std::launch::async, [&] {
    return HttpGet({.url = server.Url("/hang"), .timeoutMs = 20000}, &stop);
  });
  ASSERT_TRUE(server.WaitForRequest(1, 10s)) << "the helper never asked";
  const std::vector<pid_t> children = Children();
  ASSERT_EQ(children.size(), 1u);
  const std::string raw = ReadFile("/proc/" + std::to_string(children[0]) + "/environ");
  stop.Abort();
  EXPECT_EQ(download.get().transport, THttpTransport::Aborted);

  std::vector<std::string> names;
  for (std::size_t at = 0; at < raw.size();) {
    const std::size_t end = raw.find('\0', at);
    const std::string entry = raw.substr(at, end - at);
    names.push_back(entry.substr(0, entry.find('=')));
    at = end == std::string::npos ? raw.size() : end + 1;
  }
  for (const auto& [name, value] : secret) {
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << name << " reached the helper";
    EXPECT_EQ(raw.find(value), std::string::npos) << value;
  }
  // What the transfer needs is still there.
  EXPECT_NE(raw.find(std::string("LANG=fr_FR.UTF-8") + '\0'), std::string::npos);
  EXPECT_NE(raw.find(std::string("TZ=Europe/Paris") + '\0'), std::string::npos);
  EXPECT_EQ(std::count(names.begin(), names.end(), "PATH"), std::getenv("PATH") ? 1 : 0);
}

TEST(HelperEnvironment, KeepsOnlyTheListedNamesAndTheGivenPrefixes) {
  const char* const env[] = {"PATH=/usr/bin",
                             "LD_LIBRARY_PATH=/opt/curl/lib",
                             "LD_PRELOAD=/tmp/hook.so",
                             "LC_TIME=fr_FR.UTF-8",
                             "LC_ALL=C",
                             "SSL_CERT_FILE=/etc/ssl/x.pem",
                             "BRELVANE_FETCH_TEST_ACT=fork",
                             "BRELVANE_FETCH=/tmp/evil",
                             "PATHX=1",
                             "DISPLAY=:0",
                             "no_proxy=*",
                             "=odd",
                             "NOEQUALS",
                             nullptr};
  const std::vector<std::string> expected = {
      "PATH=/usr/bin", "LD_LIBRARY_PATH=/opt/curl/lib", "LC_TIME=fr_FR.UTF-8",
      "LC_ALL=C",      "SSL_CERT_FILE=/etc/ssl/x.pem",  "BRELVANE_FETCH_TEST_ACT=fork"};
  EXPECT_EQ(HelperEnvironment(env, {"BRELVANE_FETCH_TEST_"}), expected);
  EXPECT_EQ(HelperEnvironment(env).size(), expected.size() - 1);
}

TEST(HelperText, IsCleanedBeforeItIsShown) {
  const struct {
    const char* name;
    std::string raw;
    std::size_t max;
    std::string clean;
  } rows[] = {
      {"plain line", "brelvane-fetch: ok\n", 100, "brelvane-fetch: ok\n"},
      {"line break added", "no end", 100, "no end\n"},
      {"colour sequence dropped", "a\x1b[1;31mred\x1b[0m b\n", 100, "ared b\n"},
      {"title sequence dropped", "x\x1b]0;owned\x07y\n", 100, "xy\n"},
      {"title ended by ST", "x\x1b]2;t\x1b\\y\n", 100, "xy\n"},
      {"two-byte escape dropped",
       "x\x1b"
       "cy\n",
       100, "xy\n"},
      {"controls replaced", std::string("a\rb\bc\0d\x7f", 8), 100, "a?b?c?d?\n"},
      {"tab is a space", "a\tb", 100, "a b\n"},
      {"UTF-8 kept", "d\xc3\xa9j\xc3\xa0\n", 100, "d\xc3\xa9j\xc3\xa0\n"},
      {"C1 CSI replaced",
       "a\xc2\x9b"
       "31mb\n",
       100, "a?31mb\n"},
      {"raw 8-bit CSI replaced",
       "a\x9b"
       "2Jb\n",
       100, "a?2Jb\n"},
      {"direction override replaced",
       "a\xe2\x80\xae"
       "b\n",
       100, "a?b\n"},
      {"overlong encoding replaced",
       "a\xc0\xaf"
       "b\n",
       100, "a??b\n"},
      {"cut at the cap", "abcdefgh", 4, "abcd\n"},
      {"cut before a whole character", "ab\xc3\xa9", 3, "ab\n"},
      {"empty", "", 100, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CleanHelperText(row.raw, row.max), row.clean);
  }
}

TEST(HelperText, KeepsTheFirstBytesAndCountsTheRest) {
  THelperErrorText text(8);
  EXPECT_TRUE(text.Empty());
  text.Feed("0123");
  text.Feed("4567xyz");
  text.Feed("more");
  EXPECT_EQ(text.Text(), "01234567\n(7 more bytes left out)\n");
}

}  // namespace
}  // namespace morvik
