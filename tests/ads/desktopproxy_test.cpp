// Proxy discovery's last source: the helper program run with a bounded wait, stand-in helpers
// (shell scripts) for its failures, and the real brelvane-desktop-proxy over the real libproxy
// for the environment's proxy and GNOME's settings (a dconf database in the test's
// XDG_CONFIG_HOME, read by libproxy's GSettings module through the real dconf backend).
#include "ads/desktopproxy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ads/fake_ad_settings.h"
#include "ads/fake_desktop_proxy.h"
#include "ads/proxysearch.h"
#include "support/scoped_env.h"
#include "support/temp_xdg.h"

namespace morvik {
namespace {

using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

constexpr const char* kUrl = "http://www.velmarin.example/adlistfr.txt";

// Everything libproxy 0.4 reads from the environment, removed: each test sets what it needs.
void ClearProxyEnvironment(test::ScopedEnv& env) {
  for (const char* name :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy", "FTP_PROXY",
        "no_proxy", "NO_PROXY", "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION",
        "KDE_SESSION_VERSION", "XDG_CURRENT_DESKTOP", "GSETTINGS_BACKEND", "DCONF_PROFILE",
        "_PX_DEBUG_PACURL", "PX_MODULE_PATH", "PX_GSETTINGS"}) {
    env.Unset(name);
  }
}

// GNOME's proxy settings as dconf keyfile lines, compiled into the user's dconf database
// ($XDG_CONFIG_HOME/dconf/user), where GNOME's Settings write them.
bool GnomeSettings(const test::TempXdg& xdg, const std::string& keyfile) {
  const std::string sources = xdg.Root() + "/dconf-keyfiles";
  std::filesystem::create_directories(sources);
  std::filesystem::create_directories(xdg.ConfigHome() + "/dconf");
  std::ofstream(sources + "/00-proxy") << keyfile;
  const std::string command =
      "dconf compile '" + xdg.ConfigHome() + "/dconf/user' '" + sources + "'";
  return std::system(command.c_str()) == 0;
}

TEST(DesktopAnswers, PickDesktopProxy) {
  using V = std::vector<std::string>;
  struct Row {
    const char* name;
    V answers;
    const char* proxy;  // "" for nothing
  } rows[] = {
      {"environment", V{"http://127.0.0.1:3128/"}, "127.0.0.1:3128"},
      {"GNOME, no slash", V{"http://proxy.example:8080"}, "proxy.example:8080"},
      {"no port: 80", V{"http://proxy.example/"}, "proxy.example:80"},
      {"credentials dropped", V{"http://user:secret@proxy.example:3128"}, "proxy.example:3128"},
      {"IPv6 literal", V{"http://[::1]:3128/"}, "[::1]:3128"},
      {"IPv6 literal without port", V{"http://[::1]"}, "[::1]:80"},
      {"path and query cut", V{"http://h:1/p?q#f"}, "h:1"},
      {"leading zeros", V{"http://h:03128"}, "h:3128"},
      {"socks passed over", V{"socks://s.example:1080", "http://h.example:8080"}, "h.example:8080"},
      {"pac passed over", V{"pac+http://wpad/wpad.dat", "http://h:1"}, "h:1"},
      {"first http wins", V{"http://a:1", "http://b:2"}, "a:1"},
      {"direct", V{"direct://"}, ""},
      {"direct first", V{"direct://", "http://h:1"}, ""},
      {"http before direct", V{"http://h:1", "direct://"}, "h:1"},
      {"no answers", V{}, ""},
      {"https is no http proxy", V{"https://h:1"}, ""},
      {"port 0 unusable", V{"http://h:0", "http://g:2"}, "g:2"},
      {"port too big", V{"http://h:65536"}, ""},
      {"port not a number", V{"http://h:80x"}, ""},
      {"empty port", V{"http://h:"}, ""},
      {"empty host", V{"http://:3128"}, ""},
      {"nothing after the scheme", V{"http://"}, ""},
      {"blank in host", V{"http://a b:1"}, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(PickDesktopProxy(r.answers).value_or(""), r.proxy);
  }
}

class AskDesktopProxyTest : public ::testing::Test {
 protected:
  // An executable shell script in the temporary tree.
  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = xdg.Root() + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
    return path;
  }

  test::TempXdg xdg;
};

TEST_F(AskDesktopProxyTest, AnswersOfAHelperThatEndsWell) {
  struct Row {
    const char* name;
    const char* body;
    std::optional<Lines> answers;
  } rows[] = {
      {"lines", "printf 'direct://\\nhttp://h:1/\\n'\n", Lines{"direct://", "http://h:1/"}},
      {"CR LF, blank lines, no last line end", "printf 'a\\r\\n\\n\\nb'\n", Lines{"a", "b"}},
      {"nothing", "exit 0\n", Lines{}},
      {"the URL is its only argument", "echo \"$1\"; echo \"$#\"\n", Lines{kUrl, "1"}},
      {"stdin at its end at once", "read line; echo \"read $?\"\n", Lines{"read 1"}},
      {"its stderr is not ours", "echo noise >&2; echo ok\n", Lines{"ok"}},
      {"exit status not 0", "echo http://h:1/; exit 3\n", std::nullopt},
      {"killed", "echo http://h:1/; kill -KILL $$\n", std::nullopt},
      {"more than 64 KiB", "yes http://h:1/ | head -c 70000\n", std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string helper = Script("helper", r.body);
    EXPECT_EQ(AskDesktopProxy(helper, kUrl, 5000), r.answers);
  }
}

TEST_F(AskDesktopProxyTest, NoHelperNoAnswer) {
  EXPECT_EQ(AskDesktopProxy("", kUrl, 1000), std::nullopt);
  EXPECT_EQ(AskDesktopProxy(xdg.Root() + "/missing", kUrl, 1000), std::nullopt);
  const std::string notExecutable = Script("plain", "echo http://h:1/\n");
  ::chmod(notExecutable.c_str(), 0644);
  EXPECT_EQ(AskDesktopProxy(notExecutable, kUrl, 1000), std::nullopt);
}

// libproxy 0.4's GNOME module spins for ever when its own helper dies early: the wait ends at
// the time-out, and the helper goes with everything it started.
TEST_F(AskDesktopProxyTest, OverrunKillsTheHelpersProcessGroup) {
  struct Row {
    const char* name;
    const char* body;
  } rows[] = {
      {"says nothing", "sleep 30 >/dev/null & echo $! > \"$0.child\"\nwait\n"},
      {"closes its output and stays",
       "sleep 30 >/dev/null & echo $! > \"$0.child\"\nexec >&-\nwait\n"},
      {"answers and stays", "sleep 30 >/dev/null & echo $! > \"$0.child\"\necho direct://\nwait\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string helper = Script("slow", r.body);
    std::filesystem::remove(helper + ".child");
    const auto t0 = Clock::now();
    EXPECT_EQ(AskDesktopProxy(helper, kUrl, 300), std::nullopt);
    const auto waited = Clock::now() - t0;
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_LT(waited, std::chrono::seconds(5));
    pid_t child = 0;
    std::ifstream(helper + ".child") >> child;
    ASSERT_GT(child, 0);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (test::ProcessRunning(child) && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(test::ProcessRunning(child)) << "the helper's child " << child << " outlived it";
  }
}

TEST_F(AskDesktopProxyTest, WhatTheHelperLeftBehindAfterAGoodEndIsKilled) {
  const std::string helper =
      Script("leaves", "sleep 30 >/dev/null 2>&1 & echo $! > \"$0.child\"\necho direct://\n");
  EXPECT_EQ(AskDesktopProxy(helper, kUrl, 5000), Lines{"direct://"});
  pid_t child = 0;
  std::ifstream(helper + ".child") >> child;
  ASSERT_GT(child, 0);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (test::ProcessRunning(child) && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(test::ProcessRunning(child));
}

// The signals the program blocks are not blocked in the helper.
TEST_F(AskDesktopProxyTest, HelperStartsWithNoSignalBlocked) {
  sigset_t term, old;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &term, &old), 0);
  const std::string helper = Script("term", "kill -TERM $$\necho still here\n");
  EXPECT_EQ(AskDesktopProxy(helper, kUrl, 5000), std::nullopt);
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// The helper starts with its three descriptors and none of the program's, also those the
// program holds without close-on-exec (inherited from whoever started it, say).
TEST_F(AskDesktopProxyTest, TheHelperHoldsOnlyItsThreeDescriptors) {
  test::ScopedEnv env;
  const std::string report = xdg.Root() + "/report";
  env.Set("FAKE_DESKTOP_PROXY_REPORT", report);
  env.Set("FAKE_DESKTOP_PROXY_ANSWER", "http://127.0.0.1:3128/");
  const int leaked = ::open((xdg.Root() + "/leaked").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(leaked, 3);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);  // without O_CLOEXEC
  const TDesktopProxyAnswers answers = AskDesktopProxy(MORVIK_FAKE_DESKTOP_PROXY, kUrl, 5000);
  ::close(leaked);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  EXPECT_EQ(answers, Lines{"http://127.0.0.1:3128/"});
  const std::optional<test::TFakeDesktopProxyReport> seen =
      test::ReadFakeDesktopProxyReport(report);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->fds, (std::vector<int>{0, 1, 2}));
}

// An abort (the program's end) ends an ask whose helper hangs at once: the helper's process
// group is killed and the helper reaped, and the ask gives nothing. An ask after the abort
// starts nothing.
TEST_F(AskDesktopProxyTest, AbortEndsAHangingAskAndItsHelper) {
  test::ScopedEnv env;
  const std::string report = xdg.Root() + "/report";
  const std::string gate = xdg.Root() + "/gate";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  env.Set("FAKE_DESKTOP_PROXY_REPORT", report);
  env.Set("FAKE_DESKTOP_PROXY_GATE", gate);
  TDesktopProxyAbort abort;
  std::optional<TDesktopProxyAnswers> result;
  std::thread asking(
      [&] { result = AskDesktopProxy(MORVIK_FAKE_DESKTOP_PROXY, kUrl, 60000, &abort); });
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  std::optional<test::TFakeDesktopProxyReport> started;
  while (!(started = test::ReadFakeDesktopProxyReport(report)) && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(started) << "the helper did not start";
  EXPECT_TRUE(test::ProcessRunning(started->pid)) << "the helper waits at its gate";
  const auto aborted = Clock::now();
  abort.Abort();
  asking.join();
  EXPECT_LT(Clock::now() - aborted, std::chrono::seconds(2));
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, std::nullopt);
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(started->pid)))
      << "the helper is gone, reaped";

  std::filesystem::remove(report);
  EXPECT_EQ(AskDesktopProxy(MORVIK_FAKE_DESKTOP_PROXY, kUrl, 60000, &abort), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(report)) << "a helper started after the abort";
}

TEST(DesktopProxyHelperPath, NotBesideATestProgram) {
  // Only the program's own directory (or its ../libexec/brelvane) holds the helper.
  EXPECT_EQ(DesktopProxyHelperPath(), "");
}

// The real helper over the real libproxy, which reads the environment when no desktop
// module applies.
class RealHelperTest : public ::testing::Test {
 protected:
  RealHelperTest() { ClearProxyEnvironment(env); }

  static std::optional<Lines> Ask() {
    return AskDesktopProxy(MORVIK_DESKTOP_PROXY_HELPER, kUrl, kDesktopProxyTimeoutMs);
  }

  test::TempXdg xdg;
  test::ScopedEnv env;
};

TEST_F(RealHelperTest, TheEnvironmentsProxy) {
  struct Row {
    const char* name;
    std::vector<std::pair<const char*, const char*>> vars;
    std::optional<Lines> answers;
    const char* proxy;  // PickDesktopProxy's, "" for nothing
  } rows[] = {
      {"nothing set", {}, Lines{"direct://"}, ""},
      {"http_proxy",
       {{"http_proxy", "http://127.0.0.1:3128/"}},
       Lines{"http://127.0.0.1:3128/"},
       "127.0.0.1:3128"},
      {"HTTP_PROXY",
       {{"HTTP_PROXY", "http://proxy.example:8080"}},
       Lines{"http://proxy.example:8080"},
       "proxy.example:8080"},
      {"no_proxy holds the list's host",
       {{"http_proxy", "http://127.0.0.1:3128/"}, {"no_proxy", ".velmarin.example"}},
       Lines{"direct://"},
       ""},
      {"https_proxy is not the list's",
       {{"https_proxy", "http://127.0.0.1:3128/"}},
       Lines{"direct://"},
       ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    test::ScopedEnv vars;
    for (const auto& [name, value] : r.vars) vars.Set(name, value);
    const std::optional<Lines> answers = Ask();
    EXPECT_EQ(answers, r.answers);
    if (answers) {
      EXPECT_EQ(PickDesktopProxy(*answers).value_or(""), r.proxy);
    }
  }
}

// GNOME's settings, in the sessions libproxy 0.4 knows for GNOME's and in those it or libproxy
// 0.5 does not (the helper names them). GNOME's settings decide alone in such a session:
// http_proxy, set in every row, counts only where the session is not GNOME's. The same rows run
// over libproxy 0.4 on the host and over 0.5 in the Debian 13 root.
TEST_F(RealHelperTest, GnomeSettings) {
  const std::string http = "\n[system/proxy/http]\nhost='gnome.example'\nport=3129\n";
  const std::string manual = "[system/proxy]\nmode='manual'\n" + http;
  struct Row {
    const char* name;
    std::string keyfile;
    std::vector<std::pair<const char*, const char*>> vars;
    const char* proxy;  // PickDesktopProxy's, "" for nothing
  } rows[] = {
      {"GNOME (Wayland)",
       manual,
       {{"DESKTOP_SESSION", "gnome"}, {"XDG_CURRENT_DESKTOP", "GNOME"}},
       "gnome.example:3129"},
      {"GNOME on Xorg",
       manual,
       {{"DESKTOP_SESSION", "gnome-xorg"}, {"XDG_CURRENT_DESKTOP", "GNOME"}},
       "gnome.example:3129"},
      {"Ubuntu's GNOME",
       manual,
       {{"DESKTOP_SESSION", "ubuntu"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}},
       "gnome.example:3129"},
      {"Cinnamon",
       manual,
       {{"DESKTOP_SESSION", "cinnamon"}, {"XDG_CURRENT_DESKTOP", "X-Cinnamon"}},
       "gnome.example:3129"},
      {"GNOME_DESKTOP_SESSION_ID alone",
       manual,
       {{"GNOME_DESKTOP_SESSION_ID", "this-is-deprecated"}},
       "gnome.example:3129"},
      {"not a GNOME session: the environment's",
       manual,
       {{"DESKTOP_SESSION", "xfce"}, {"XDG_CURRENT_DESKTOP", "XFCE"}},
       "127.0.0.1:3128"},
      {"GNOME's proxy disabled: direct, whatever http_proxy says",
       "[system/proxy]\nmode='none'\n",
       {{"DESKTOP_SESSION", "gnome-xorg"}, {"XDG_CURRENT_DESKTOP", "GNOME"}},
       ""},
      {"GNOME manual without an HTTP host",
       "[system/proxy]\nmode='manual'\n",
       {{"DESKTOP_SESSION", "gnome"}},
       ""},
      {"GNOME manual, the list's host ignored",
       "[system/proxy]\nmode='manual'\nignore-hosts=['*.velmarin.example']\n" + http,
       {{"DESKTOP_SESSION", "gnome"}},
       ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    test::TempXdg fresh;  // a dconf database of its own in XDG_CONFIG_HOME
    ASSERT_TRUE(GnomeSettings(fresh, r.keyfile)) << "dconf compile failed (Debian: dconf-cli)";
    test::ScopedEnv vars;
    vars.Set("GSETTINGS_BACKEND", "dconf");
    // dconf reads its database without a session bus; none gets started for the test.
    vars.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + fresh.Root() + "/no-session-bus");
    vars.Set("http_proxy", "http://127.0.0.1:3128/");
    for (const auto& [name, value] : r.vars) vars.Set(name, value);
    const std::optional<Lines> answers = Ask();
    ASSERT_TRUE(answers);
    EXPECT_EQ(PickDesktopProxy(*answers).value_or(""), r.proxy)
        << ::testing::PrintToString(*answers);
  }
}

TEST_F(RealHelperTest, FindProxyStoresTheEnvironmentsProxy) {
  env.Set("http_proxy", "http://127.0.0.1:3128/");
  test::FakeAdSettings settings;
  TLinuxProxySources sources;
  sources.askDesktop = [] { return Ask(); };
  FindProxy(settings, "", sources);
  EXPECT_TRUE(settings.proxySearched);
  EXPECT_EQ(settings.proxy, "127.0.0.1:3128");
}

TEST_F(RealHelperTest, WithoutLibproxyTheSourceYieldsNothing) {
  // A library path whose libproxy.so.1 is no library, as on a system without libproxy.
  const std::string noLibproxy = xdg.Root() + "/no-libproxy";
  std::filesystem::create_directories(noLibproxy);
  std::ofstream(noLibproxy + "/libproxy.so.1") << "not a shared object\n";
  env.Set("LD_LIBRARY_PATH", noLibproxy);
  env.Set("http_proxy", "http://127.0.0.1:3128/");
  EXPECT_EQ(Ask(), std::nullopt);

  test::FakeAdSettings settings;
  settings.proxy = "unchanged";
  TLinuxProxySources sources;
  sources.askDesktop = [] { return Ask(); };
  FindProxy(settings, "", sources);
  EXPECT_TRUE(settings.proxySearched) << "a missing libproxy is no error";
  EXPECT_EQ(settings.proxy, "unchanged");

  const std::string command =
      std::string(MORVIK_DESKTOP_PROXY_HELPER) + " " + kUrl + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kDesktopProxyNoLibproxy) << status;
}

TEST_F(RealHelperTest, UsageError) {
  const std::string command = std::string(MORVIK_DESKTOP_PROXY_HELPER) + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kDesktopProxyUsage) << status;
}

}  // namespace
}  // namespace morvik
