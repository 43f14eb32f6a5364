// Proxy discovery on a Linux desktop, end to end: the program's first start on a fresh store,
// its own process on a real X display, the ad list on a web server on loopback behind a real
// tinyproxy, and the proxy setting only where Linux users keep it: the http_proxy
// environment variable, GNOME's settings in a dconf database of the test's home, Firefox's
// profile. The helper brelvane-desktop-proxy (built beside the program) asks the real
// libproxy. The assertions read the server's log (did the list come through tinyproxy?) and
// the store the program leaves behind ("Proxy", "Proxy Searched").
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ads/fake_desktop_proxy.h"
#include "e2e/xprobe.h"
#include "platform/core/classes.h"
#include "platform/registry/registry.h"
#include "settings/pregistry.h"
#include "settings/psetting.h"
#include "support/http/http_server.h"
#include "support/http/tinyproxy.h"
#include "support/scoped_env.h"
#include "support/temp_xdg.h"
#include "support/xsession.h"

namespace morvik {
namespace {

using std::chrono::seconds;
using test::THttpTestServer;
using test::TReply;
using test::TTinyproxy;
using testing::TXProbe;
using testing::XSession;

constexpr char kMainCaption[] = "Brelvane par Velmarin Software";
constexpr char kMainKey[] = "Software\\Velmarin Software\\Morvik\\1.0\\frmMain";
constexpr int kStartTimeoutMs = 20000;
// A loopback port nothing listens on: a proxy that must not be the one used.
constexpr char kClosedProxy[] = "127.0.0.1:1";

class DesktopProxyE2ETest : public ::testing::Test {
 protected:
  DesktopProxyE2ETest() {
    // Only what each test sets: none of the machine's own proxy or desktop settings.
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY",
          "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION", "GSETTINGS_BACKEND",
          "XDG_CURRENT_DESKTOP", "_PX_DEBUG_PACURL", "PX_MODULE_PATH", "PX_GSETTINGS",
          "DCONF_PROFILE"}) {
      env.Unset(name);
    }
    env.Set("HOME", Home());
    std::filesystem::create_directories(Home());
    server.Serve("/adlistfr.txt",
                 TReply::Http(200, "1|Par le proxy du bureau|http://a.example/\r\n"));
  }

  std::string Home() const { return xdg.Root() + "/home"; }

  // A named value of the main window as the program stored it (scrambled).
  static std::string StoredString(const std::string& name, bool* asBoolean = nullptr) {
    TComponent owner(nullptr);
    auto* setting = new TPSetting(&owner);
    setting->Name = name;
    setting->Encrypted = true;
    TPRegistry reg;
    setting->LoadFromRegistry(reg, kMainKey);
    if (asBoolean) *asBoolean = setting->AsBoolean();
    return setting->AsString();
  }
  static bool ProxySearched() {
    bool searched = false;
    StoredString("Proxy Searched", &searched);
    return searched;
  }

  // Starts the program and waits for its main window.
  void Start() {
    pid = x.Spawn({MORVIK_BRELVANE});
    ASSERT_GT(pid, 0);
    mainWindow = x.WaitForWindow(kMainCaption, kStartTimeoutMs);
    ASSERT_NE(mainWindow, 0u) << "the main window did not map";
  }
  // Closes the main window as its close box does and waits for the program to end.
  void Close() {
    probe.CloseWindow(mainWindow);
    EXPECT_EQ(testing::WaitForExit(pid, 15000), 0) << "the program ended by itself";
    pid = -1;
    mainWindow = 0;
  }
  // The first start: the list's request arrives through the proxy, the program is closed.
  void FirstStartThrough(const TTinyproxy& proxy) {
    Start();
    const auto request = server.WaitForRequest(1, seconds(20));
    ASSERT_TRUE(request) << "no list request arrived; tinyproxy's log:\n" << proxy.Log();
    EXPECT_EQ(request->path, "/adlistfr.txt");
    EXPECT_NE(request->raw.find("Host: www.velmarin.example\r\n"), std::string::npos);
    // tinyproxy names itself in the request it passes on.
    EXPECT_NE(request->raw.find("tinyproxy"), std::string::npos) << request->raw;
    Close();
  }

  TTinyproxy Proxy() {
    return TTinyproxy("Upstream http 127.0.0.1:" + std::to_string(server.Port()) + "\n");
  }

  static void WriteFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // Firefox's default profile, its proxy set by hand to proxy.
  void FirefoxManualProxy(const std::string& host, const std::string& port) {
    const std::string dir = Home() + "/.mozilla/firefox";
    WriteFile(dir + "/profiles.ini",
              "[Install4F96D1932A9F858E]\nDefault=k2p8h1ex.default-esr\nLocked=1\n\n"
              "[Profile0]\nName=default-esr\nIsRelative=1\nPath=k2p8h1ex.default-esr\n\n"
              "[General]\nStartWithLastProfile=1\nVersion=2\n");
    WriteFile(dir + "/k2p8h1ex.default-esr/prefs.js",
              "// Mozilla User Preferences\n\n"
              "user_pref(\"network.proxy.http\", \"" +
                  host +
                  "\");\n"
                  "user_pref(\"network.proxy.http_port\", " +
                  port +
                  ");\n"
                  "user_pref(\"network.proxy.type\", 1);\n");
  }

  test::TempXdg xdg;  // the program's registry store; started programs inherit it
  test::ScopedEnv env;
  XSession x;
  TXProbe probe{x.DisplayName()};
  THttpTestServer server;
  pid_t pid = -1;
  uint64_t mainWindow = 0;
};

// http_proxy, as a terminal session or /etc/environment sets it: libproxy's environment
// module answers. Found once; the next start uses the stored proxy without searching.
TEST_F(DesktopProxyE2ETest, TheEnvironmentsHttpProxyIsFoundAndKept) {
  TTinyproxy proxy = Proxy();
  env.Set("http_proxy", "http://127.0.0.1:" + proxy.PortText() + "/");
  FirstStartThrough(proxy);
  EXPECT_TRUE(ProxySearched());
  EXPECT_EQ(StoredString("Proxy"), "127.0.0.1:" + proxy.PortText());

  // The variable gone, the stored proxy still carries the next start's download.
  env.Unset("http_proxy");
  Start();
  const auto again = server.WaitForRequest(2, seconds(20));
  ASSERT_TRUE(again) << "no list request on the second start";
  EXPECT_NE(again->raw.find("tinyproxy"), std::string::npos) << again->raw;
  Close();
  EXPECT_EQ(StoredString("Proxy"), "127.0.0.1:" + proxy.PortText());
}

// GNOME's proxy settings (Settings > Network > Network Proxy, "Manual"), in a dconf database
// of the test's home, read by libproxy's GSettings module through the real dconf backend, in
// a session as "GNOME on Xorg" names itself (which libproxy 0.4 alone does not take for
// GNOME's: the helper tells it). GNOME's module comes before the environment's: the
// http_proxy set here is not the one used.
TEST_F(DesktopProxyE2ETest, GnomeManualProxyFromDconf) {
  TTinyproxy proxy = Proxy();
  const std::string keyfiles = xdg.Root() + "/dconf-keyfiles";
  WriteFile(keyfiles + "/00-proxy",
            "[system/proxy]\nmode='manual'\n\n"
            "[system/proxy/http]\nhost='127.0.0.1'\nport=" +
                proxy.PortText() + "\n");
  // The user's database, where dconf keeps what GNOME's settings write: XDG_CONFIG_HOME.
  const std::string database = xdg.ConfigHome() + "/dconf/user";
  std::filesystem::create_directories(xdg.ConfigHome() + "/dconf");
  ASSERT_EQ(x.Run({"dconf", "compile", database, keyfiles}, 10000), 0)
      << "dconf compile failed (Debian: dconf-cli)";
  env.Set("XDG_CURRENT_DESKTOP", "GNOME");
  env.Set("DESKTOP_SESSION", "gnome-xorg");
  env.Set("GSETTINGS_BACKEND", "dconf");
  // No session bus: dconf reads its database without one; none gets started for the test.
  env.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + xdg.Root() + "/no-session-bus");
  env.Set("http_proxy", std::string("http://") + kClosedProxy + "/");

  FirstStartThrough(proxy);
  EXPECT_TRUE(ProxySearched());
  EXPECT_EQ(StoredString("Proxy"), "127.0.0.1:" + proxy.PortText());
}

// Firefox's manual proxy comes before the desktop's.
TEST_F(DesktopProxyE2ETest, FirefoxManualProxyWinsOverTheDesktop) {
  TTinyproxy proxy = Proxy();
  FirefoxManualProxy("127.0.0.1", proxy.PortText());
  env.Set("http_proxy", std::string("http://") + kClosedProxy + "/");
  FirstStartThrough(proxy);
  EXPECT_TRUE(ProxySearched());
  EXPECT_EQ(StoredString("Proxy"), "127.0.0.1:" + proxy.PortText());
}

// The design's five sources come first: Internet Explorer's setting wins over Firefox's and
// the desktop's.
TEST_F(DesktopProxyE2ETest, TheBrowsersRegistrySettingWinsOverTheLinuxSources) {
  TTinyproxy proxy = Proxy();
  {
    TRegistry reg;
    ASSERT_TRUE(
        reg.OpenKey("Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", true));
    reg.WriteString("ProxyServer", "127.0.0.1:" + proxy.PortText());
  }
  FirefoxManualProxy("127.0.0.1", "1");
  env.Set("http_proxy", std::string("http://") + kClosedProxy + "/");
  FirstStartThrough(proxy);
  EXPECT_TRUE(ProxySearched());
  EXPECT_EQ(StoredString("Proxy"), "127.0.0.1:" + proxy.PortText());
}

// The program in a folder of the test's own, where it looks for its helpers first: its download
// helper and, as the desktop's proxy helper, the stand-in the test steers.
std::string InstallWithTheStandInDesktopHelper(const std::string& dir) {
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(MORVIK_BRELVANE, dir + "/brelvane");
  std::filesystem::copy_file(MORVIK_FETCH_HELPER, dir + "/brelvane-fetch");
  std::filesystem::copy_file(MORVIK_FAKE_DESKTOP_PROXY, dir + "/brelvane-desktop-proxy");
  return dir + "/brelvane";
}

// A libproxy that hangs (the stand-in helper waits at a gate only this test opens) holds up
// neither the window nor the search: the context menu opens on a right click while the helper
// is provably still waiting, and no download goes out meanwhile. Once the gate opens, the
// helper's answer is stored and the first download goes through the proxy it named. The helper
// starts with descriptors 0, 1 and 2 only, although the program holds one without
// close-on-exec (inherited from the test, as from a careless parent).
TEST_F(DesktopProxyE2ETest, AHangingDesktopHelperHoldsUpNeitherTheWindowNorTheSearch) {
  TTinyproxy proxy = Proxy();
  const std::string program = InstallWithTheStandInDesktopHelper(xdg.Root() + "/bin");
  const std::string report = xdg.Root() + "/helper-report";
  const std::string gate = xdg.Root() + "/helper-gate";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  env.Set("FAKE_DESKTOP_PROXY_REPORT", report);
  env.Set("FAKE_DESKTOP_PROXY_GATE", gate);
  env.Set("FAKE_DESKTOP_PROXY_ANSWER", "http://127.0.0.1:" + proxy.PortText() + "/");
  const int inherited = ::open((xdg.Root() + "/inherited").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(inherited, 3);
  pid = x.Spawn({program});
  ::close(inherited);
  ASSERT_GT(pid, 0);
  mainWindow = x.WaitForWindow(kMainCaption, kStartTimeoutMs);
  ASSERT_NE(mainWindow, 0u) << "the main window did not map";

  std::optional<test::TFakeDesktopProxyReport> helper;
  ASSERT_TRUE(x.WaitUntil(
      [&] { return (helper = test::ReadFakeDesktopProxyReport(report)).has_value(); }, 20000))
      << "the desktop was not asked";
  EXPECT_EQ(helper->fds, (std::vector<int>{0, 1, 2})) << "descriptors of the program's leaked";
  const auto origin = probe.ClientOrigin(mainWindow);
  ASSERT_TRUE(origin);
  x.PointerMove(origin->first + 60, origin->second + 35);
  const auto clicked = std::chrono::steady_clock::now();
  x.PointerButton(3, true);
  x.PointerButton(3, false);
  ASSERT_TRUE(x.WaitUntil([&] { return probe.PopupShown(); }, 20000))
      << "the context menu did not open";
  std::cout << "context menu opened "
            << std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - clicked)
                   .count()
            << " ms after the click, the desktop's helper hanging\n";
  EXPECT_TRUE(test::ProcessRunning(helper->pid))
      << "the menu opened only once the helper had gone: the window waited for it";
  EXPECT_EQ(server.RequestCount(), 0u) << "a download went out before the desktop answered";
  // A click outside closes the menu.
  x.PointerMove(x.ScreenWidth() - 2, x.ScreenHeight() - 2);
  x.PointerButton(1, true);
  x.PointerButton(1, false);
  EXPECT_TRUE(x.WaitUntil([&] { return !probe.PopupShown(); }, 5000));

  // The gate opens (a writer that comes and goes): the helper answers.
  const int opened = ::open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(opened, 0) << "the helper no longer waits at its gate";
  ::close(opened);
  const auto request = server.WaitForRequest(1, seconds(20));
  ASSERT_TRUE(request) << "no list request arrived; tinyproxy's log:\n" << proxy.Log();
  EXPECT_NE(request->raw.find("tinyproxy"), std::string::npos) << request->raw;
  Close();
  EXPECT_TRUE(ProxySearched());
  EXPECT_EQ(StoredString("Proxy"), "127.0.0.1:" + proxy.PortText());
}

}  // namespace
}  // namespace morvik
