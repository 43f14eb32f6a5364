// The program as its users run it: its own process on a real X display with openbox, its
// registry store in a fresh directory, its ad list fetched from a web server on loopback,
// directly or through tinyproxy. Screenshots of each test go to e2e-shots/ in the working
// directory, to be looked at; the assertions read the server's log, the display (window
// maps, bells, the pixels of the ad strip) and the store the program leaves behind.
#include <dirent.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/xprobe.h"
#include "platform/core/classes.h"
#include "settings/pregistry.h"
#include "settings/psetting.h"
#include "support/http/http_server.h"
#include "support/http/tinyproxy.h"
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
constexpr char kNoticeCaption[] = "Infos Brelvane";
constexpr char kAboutCaption[] = "Aide";
constexpr char kMainKey[] = "Software\\Velmarin Software\\Morvik\\1.0\\frmMain";
constexpr char kInternetSettings[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
// The ad strip at the bottom of the main window, and the help button's middle on the
// toolbar (undo, a separator, new, delete, a separator, help: 23, 8, 23, 23, 8, 23 wide).
constexpr int kStripHeight = 12;
constexpr int kHelpButtonX = 85 + 11;
constexpr int kHelpButtonY = 11;
constexpr int kStartTimeoutMs = 20000;

class BrelvaneE2ETest : public ::testing::Test {
 protected:
  // Internet Explorer's proxy setting, where the program's first start looks for a proxy.
  static void SeedProxy(const std::string& proxy) {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kInternetSettings, true));
    reg.WriteString("ProxyServer", proxy);
  }

  // A named value of the main window as the program stored it (scrambled).
  static std::unique_ptr<TComponent> StoredSetting(const std::string& name, TPSetting*& setting) {
    auto owner = std::make_unique<TComponent>(nullptr);
    setting = new TPSetting(owner.get());
    setting->Name = name;
    setting->Encrypted = true;
    TPRegistry reg;
    setting->LoadFromRegistry(reg, kMainKey);
    return owner;
  }
  static std::string StoredString(const std::string& name) {
    TPSetting* s = nullptr;
    auto owner = StoredSetting(name, s);
    return s->AsString();
  }
  static int32_t StoredInteger(const std::string& name) {
    TPSetting* s = nullptr;
    auto owner = StoredSetting(name, s);
    return s->AsInteger();
  }
  static bool StoredBoolean(const std::string& name) {
    TPSetting* s = nullptr;
    auto owner = StoredSetting(name, s);
    return s->AsBoolean();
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

  // The strip's pixels; an empty strip is all one colour.
  std::optional<std::vector<uint32_t>> Strip() {
    return probe.BottomRows(mainWindow, kStripHeight);
  }
  static bool ShowsText(const std::vector<uint32_t>& strip) {
    return std::set<uint32_t>(strip.begin(), strip.end()).size() > 1;
  }
  // Waits until the strip has shown `count` different ads.
  size_t WaitForAds(size_t count, int timeoutMs) {
    std::set<std::vector<uint32_t>> seen;
    x.WaitUntil(
        [&] {
          if (auto s = Strip(); s && ShowsText(*s)) seen.insert(*s);
          return seen.size() >= count;
        },
        timeoutMs);
    return seen.size();
  }

  void Shot(const std::string& name) {
    const auto dir = std::filesystem::current_path() / "e2e-shots";
    std::filesystem::create_directories(dir);
    const auto path = dir / (name + ".png");
    EXPECT_TRUE(x.Screenshot(path.string()));
    std::cout << "screen: " << path.string() << "\n";
  }

  test::TempXdg xdg;  // the program's registry store; started programs inherit it
  XSession x;
  TXProbe probe{x.DisplayName()};
  THttpTestServer server;
  pid_t pid = -1;
  uint64_t mainWindow = 0;
};

TEST_F(BrelvaneE2ETest, ListComesThroughTheBrowsersProxyAndItsAdsRotate) {
  TTinyproxy proxy("Upstream http 127.0.0.1:" + std::to_string(server.Port()) + "\n");
  server.Serve("/adlistfr.txt",
               TReply::Http(200,
                            "1|Brelvane: la bonne taille|http://a.example/\r\n"
                            "2|Des fenetres au pixel pres|http://b.example/\r\n"
                            "3|Essayez aussi nos autres outils|http://c.example/\r\n"));
  SeedProxy("127.0.0.1:" + proxy.PortText());

  Start();
  const auto request = server.WaitForRequest(1, seconds(20));
  ASSERT_TRUE(request) << "no list request arrived; tinyproxy's log:\n" << proxy.Log();
  EXPECT_EQ(request->method, "GET");
  EXPECT_EQ(request->path, "/adlistfr.txt");
  EXPECT_NE(request->raw.find("Host: www.velmarin.example\r\n"), std::string::npos);
  // tinyproxy names itself in the request it passes on.
  EXPECT_NE(request->raw.find("tinyproxy"), std::string::npos) << request->raw;

  // Three ads, one every 2.5 s, each once per cycle: three different strips in two steps.
  EXPECT_EQ(WaitForAds(3, 15000), 3u);
  Shot("ads-rotating");
  EXPECT_EQ(server.RequestCount(), 1u) << "one download while the list rotates";
  Close();

  EXPECT_TRUE(StoredBoolean("Proxy Searched"));
  EXPECT_EQ(StoredString("Proxy"), "127.0.0.1:" + proxy.PortText());
  EXPECT_EQ(StoredString("Ad URL"), "") << "no list has redirected";
}

TEST_F(BrelvaneE2ETest, WithoutLibcurlTheWindowOpensAndTheDownloadFailsQuietly) {
  server.Serve("/adlistfr.txt", TReply::Http(200, "1|Jamais montree|http://x.example/\r\n"));
  SeedProxy("127.0.0.1:" + std::to_string(server.Port()));
  // A library path whose libcurl.so.4 is no library, given to the program only: the loader
  // refuses it as it refuses a missing one.
  const std::string noLibcurl = xdg.Root() + "/no-libcurl";
  std::filesystem::create_directories(noLibcurl);
  std::ofstream(noLibcurl + "/libcurl.so.4") << "not a shared object\n";
  ::setenv("LD_LIBRARY_PATH", noLibcurl.c_str(), 1);
  Start();
  ::unsetenv("LD_LIBRARY_PATH");

  // The first download starts right after the first paint; it never reaches the server.
  EXPECT_FALSE(server.WaitForRequest(1, seconds(3))) << "a request went out without libcurl";
  const auto strip = Strip();
  ASSERT_TRUE(strip);
  EXPECT_FALSE(ShowsText(*strip)) << "an ad shows without a download";
  Close();  // ends by itself, with its values saved: no crash on the way
  EXPECT_TRUE(StoredBoolean("Proxy Searched"));
}

TEST_F(BrelvaneE2ETest, RedirectLineMovesTheListAndTheNewAddressIsStored) {
  TTinyproxy proxy("Upstream http 127.0.0.1:" + std::to_string(server.Port()) + "\n");
  const std::string second = server.Url("/second.txt");
  server.Serve(
      "/adlistfr.txt",
      TReply::Http(200, "#redir " + second + "\r\n1|Jamais montree|http://x.example/\r\n"));
  server.Serve("/second.txt",
               TReply::Http(200, "1|Annonce de la seconde liste|http://s.example/\r\n"));
  SeedProxy("127.0.0.1:" + proxy.PortText());

  Start();
  const auto first = server.WaitForRequest(1, seconds(20));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->path, "/adlistfr.txt");
  // The new list is fetched at once, through the same proxy.
  const auto moved = server.WaitForRequest(2, seconds(10));
  ASSERT_TRUE(moved) << "the redirect was not followed";
  EXPECT_EQ(moved->path, "/second.txt");
  EXPECT_NE(moved->raw.find("tinyproxy"), std::string::npos) << moved->raw;
  EXPECT_EQ(WaitForAds(1, 10000), 1u) << "the second list's ad shows";
  Shot("ads-after-redirect");
  Close();

  EXPECT_EQ(StoredString("Ad URL"), second);
}

TEST_F(BrelvaneE2ETest, NewerBuildIsAnnouncedOnceAndTheAboutBoxShowsTheRunningOne) {
  // The web server answers requests made to a proxy itself: it is the proxy here.
  server.Serve("/adlistfr.txt",
               TReply::Http(200,
                            "CurrentVersion 40\r\n"
                            "1|Brelvane 40 est sortie|http://www.velmarin.example/\r\n"
                            "2|Des fenetres au pixel pres|http://b.example/\r\n"));
  SeedProxy("127.0.0.1:" + std::to_string(server.Port()));

  Start();
  const auto request = server.WaitForRequest(1, seconds(20));
  ASSERT_TRUE(request);
  // What the program sends to a proxy, byte for byte.
  EXPECT_EQ(request->raw,
            "GET http://www.velmarin.example/adlistfr.txt HTTP/1.0\r\n"
            "Host: www.velmarin.example\r\n"
            "Pragma: no-cache\r\n"
            "\r\n");
  const uint64_t notice = x.WaitForWindow(kNoticeCaption, 10000);
  ASSERT_NE(notice, 0u) << "no notice window";
  // The main window stays above all others and opens where the dialogs open, in the middle
  // of the screen: move it down, out of the way, so that the screenshots show the dialogs.
  const int lowTop = x.ScreenHeight() - 120;
  probe.MoveWindow(mainWindow, 0, lowTop);
  ASSERT_TRUE(
      x.WaitForOuterGeometry(mainWindow, [&](const testing::XRect& r) { return r.y == lowTop; }));
  EXPECT_TRUE(x.WaitUntil([&] { return probe.Bells() >= 1; }, 5000)) << "no beep";
  Shot("notice-build-40");

  // The help button opens the about box, over the notice that stays open.
  const auto origin = probe.ClientOrigin(mainWindow);
  ASSERT_TRUE(origin);
  x.PointerMove(origin->first + kHelpButtonX, origin->second + kHelpButtonY);
  x.PointerButton(1, true);
  x.PointerButton(1, false);
  const uint64_t about = x.WaitForWindow(kAboutCaption, 10000);
  ASSERT_NE(about, 0u) << "the help button did not open the about box";
  EXPECT_TRUE(probe.Viewable(notice));
  Shot("about-box");

  probe.CloseWindow(about);
  EXPECT_TRUE(x.WaitUntil([&] { return !probe.Viewable(about); }, 5000));
  probe.CloseWindow(notice);
  EXPECT_TRUE(x.WaitUntil([&] { return !probe.Viewable(notice); }, 5000));
  Close();
  EXPECT_EQ(probe.Bells(), 1) << "one beep for one notice";
  EXPECT_EQ(StoredInteger("Notified Version"), 40);

  // The same list at the next start announces nothing. Once the strip has shown the first
  // ad and moved on to the second, the list was handled well before: the version check
  // runs right after the list arrives, ahead of the first ad's painting.
  Start();
  const auto again = server.WaitForRequest(2, seconds(20));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->path, "/adlistfr.txt");
  EXPECT_EQ(WaitForAds(2, 10000), 2u);
  EXPECT_EQ(x.WaitForWindow(kNoticeCaption, 0), 0u) << "the notice came again";
  EXPECT_EQ(probe.Bells(), 1) << "no second beep";
  Shot("second-start-no-notice");
  Close();
  EXPECT_EQ(StoredInteger("Notified Version"), 40);
}

// The text of a /proc file of a process; empty when it is gone.
std::string ProcFile(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The processes whose parent is `parent` and whose name is brelvane-fetch.
std::vector<pid_t> HelpersOf(pid_t parent) {
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  while (dirent* e = ::readdir(proc)) {
    const pid_t p = static_cast<pid_t>(std::atoi(e->d_name));
    if (p <= 0) continue;
    // "pid (comm) state ppid ...": the name may hold blanks and parentheses.
    const std::string stat = ProcFile(p, "stat");
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && stat.substr(open + 1, close - open - 1) == "brelvane-fetch")
      found.push_back(p);
  }
  ::closedir(proc);
  return found;
}

// Shared objects of libcurl and of the TLS libraries mapped by a process.
std::vector<std::string> NetworkLibraries(pid_t pid) {
  std::istringstream maps(ProcFile(pid, "maps"));
  std::set<std::string> libs;
  std::string line;
  while (std::getline(maps, line)) {
    const size_t slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string path = line.substr(slash);
    for (const char* name : {"libcurl", "libssl", "libcrypto", "libgnutls", "libnss3"})
      if (path.find(name) != std::string::npos) libs.insert(path);
  }
  return {libs.begin(), libs.end()};
}

// The download runs in brelvane-fetch, a child of the program inside its sandbox; libcurl and
// the TLS library are mapped there, never in the program, before, during or after a download.
TEST_F(BrelvaneE2ETest, DownloadRunsInTheSandboxedHelperAndTheProgramNeverMapsLibcurl) {
  server.Serve("/adlistfr.txt", TReply::Http(200, "1|Annonce|http://a.example/\r\n"));
  server.HoldReplies(true);
  SeedProxy("127.0.0.1:" + std::to_string(server.Port()));
  Start();
  ASSERT_TRUE(server.WaitForRequest(1, seconds(20)));
  const std::vector<pid_t> helpers = HelpersOf(pid);
  ASSERT_EQ(helpers.size(), 1u) << "one helper runs the download";
  const pid_t helper = helpers[0];
  const std::string status = ProcFile(helper, "status");
  EXPECT_NE(status.find("NoNewPrivs:\t1"), std::string::npos) << status;
  EXPECT_NE(status.find("Seccomp:\t2"), std::string::npos) << "a seccomp filter" << status;
  const std::vector<std::string> helperLibs = NetworkLibraries(helper);
  EXPECT_TRUE(std::any_of(helperLibs.begin(), helperLibs.end(), [](const std::string& l) {
    return l.find("libcurl") != std::string::npos;
  })) << "the helper makes the transfer";
  EXPECT_EQ(NetworkLibraries(pid), std::vector<std::string>{}) << "during the download";
  server.HoldReplies(false);

  EXPECT_EQ(WaitForAds(1, 10000), 1u) << "the list arrived through the helper";
  EXPECT_TRUE(x.WaitUntil([&] { return HelpersOf(pid).empty(); }, 5000)) << "the helper ended";
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(helper))) << "and was reaped";
  EXPECT_EQ(NetworkLibraries(pid), std::vector<std::string>{}) << "after the download";
  Close();
}

// A close while the server says nothing: the program ends at once, and its helper with it,
// neither left running nor left a zombie. The test process takes orphans (a subreaper), so a
// helper the program left behind would still be seen here.
TEST_F(BrelvaneE2ETest, ClosingDuringAHungDownloadEndsTheProgramAndItsHelperAtOnce) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  server.Serve("/adlistfr.txt", TReply::Hang());
  SeedProxy("127.0.0.1:" + std::to_string(server.Port()));
  Start();
  ASSERT_TRUE(server.WaitForRequest(1, seconds(20)));
  const std::vector<pid_t> helpers = HelpersOf(pid);
  ASSERT_EQ(helpers.size(), 1u);
  const pid_t helper = helpers[0];

  const auto closing = std::chrono::steady_clock::now();
  probe.CloseWindow(mainWindow);
  const int exitStatus = testing::WaitForExit(pid, 10000);
  const auto took = std::chrono::steady_clock::now() - closing;
  EXPECT_EQ(exitStatus, 0);
  EXPECT_LT(took, std::chrono::seconds(1))
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  std::cout << "close to exit during a hung download: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
  pid = -1;
  mainWindow = 0;
  const std::string left = ProcFile(helper, "stat");
  EXPECT_EQ(left, "") << "the helper is still there (running, or a zombie handed to us)";
  if (!left.empty()) {
    ::kill(helper, SIGKILL);
    ::waitpid(helper, nullptr, 0);
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// Resident memory of a process in kB, from /proc; 0 when it cannot be read.
long RssKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// A hostile list server, one kind of reply after the other: a redirect loop, a garbage
// status, a body of 1 GB, no answer at all, then a list of 100,000 lines. The program keeps
// answering its user, its memory stays near its idle figure, and the server sees no more
// requests than the caps allow.
TEST_F(BrelvaneE2ETest, HostileListServerNeitherStopsNorSwellsTheProgram) {
  const std::string hostile = server.Url("/h");
  server.Serve("/adlistfr.txt", TReply::Http(200, "#redir " + hostile + "\r\n"));
  server.Serve("/h", TReply::Redirect(302, "/h"));
  SeedProxy("127.0.0.1:" + std::to_string(server.Port()));
  Start();
  ASSERT_TRUE(server.WaitForRequest(2, seconds(20))) << "the redirect line was not followed";
  const long idleKb = RssKb(pid);
  ASSERT_GT(idleKb, 0);
  long peakKb = idleKb;
  auto sample = [&] {
    peakKb = std::max(peakKb, RssKb(pid));
    return false;
  };
  // Whether the context menu opens on the list, and closes again.
  auto responsive = [&] {
    const auto origin = probe.ClientOrigin(mainWindow);
    if (!origin) return false;
    x.PointerMove(origin->first + 60, origin->second + 35);
    x.PointerButton(3, true);
    x.PointerButton(3, false);
    const bool opened = x.WaitUntil([&] { return probe.PopupShown(); }, 5000);
    x.PointerMove(origin->first + 60, origin->second + 35);
    x.PointerButton(1, true);
    x.PointerButton(1, false);
    x.WaitUntil([&] { return !probe.PopupShown(); }, 5000);
    return opened;
  };
  auto count = [&] { return server.RequestCount(); };

  // A 302 to itself: each download stops after ten redirects and is retried at the ticks.
  const size_t loopStart = count();
  const auto loopBegan = std::chrono::steady_clock::now();
  x.WaitUntil(sample, 25000);  // about two retries
  const size_t loopRequests = count() - loopStart;
  const double loopSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - loopBegan).count();
  EXPECT_TRUE(responsive()) << "during the redirect loop";
  // One download of eleven requests per 10 s tick, plus one chain that may be under way.
  EXPECT_LE(loopRequests, 11u * (static_cast<size_t>(loopSeconds / 10) + 2));

  struct Phase {
    const char* name;
    TReply reply;
    int watchMs;
  } phases[] = {
      {"garbage status", TReply::Raw("HTTP/1.1 9x9 n'importe quoi\r\n\r\n<b>x</b>\r\n"), 12000},
      {"1 GB body", TReply::Filler(1ull << 30), 12000},
      {"never answering", TReply::Hang(), 65000},
  };
  for (Phase& p : phases) {
    SCOPED_TRACE(p.name);
    server.Serve("/h", p.reply);
    const size_t before = count();
    ASSERT_TRUE(server.WaitForRequest(before + 1, seconds(30))) << "no retry came";
    x.WaitUntil(sample, p.watchMs);
    EXPECT_TRUE(responsive());
    std::cout << p.name << ": " << count() - before << " requests, peak RSS " << peakKb - idleKb
              << " kB over idle\n";
    EXPECT_LE(count() - before, static_cast<size_t>(p.watchMs / 10000 + 2));
  }

  // 100,000 ad lines: they arrive and rotate.
  std::string list;
  for (int i = 0; i < 100000; ++i)
    list += std::to_string(i) + "|Pub " + std::to_string(i) + "|http://a.example/\r\n";
  server.Serve("/h", TReply::Http(200, list));
  EXPECT_EQ(WaitForAds(2, 80000), 2u) << "the long list rotates";
  x.WaitUntil(sample, 5000);
  EXPECT_TRUE(responsive()) << "with the long list";
  std::cout << "idle RSS " << idleKb << " kB, peak " << peakKb << " kB (+" << peakKb - idleKb
            << " kB); redirect loop: " << loopRequests << " requests in " << loopSeconds << " s\n";
#if !defined(__SANITIZE_ADDRESS__)
  // A sanitized program keeps freed memory in quarantine: its RSS says nothing of buffering.
  EXPECT_LE(peakKb - idleKb, 10 * 1024) << "RSS within 10 MB of idle";
#endif
  Shot("hostile-server");
  Close();
}

// --- closing during a download -----------------------------------------------------------

constexpr char kFormsKey[] = "Software\\Velmarin Software\\Morvik\\1.0\\";
constexpr char kAutodial[] = "EnableAutodial";

// The download at the moment of the close.
enum class TDownload {
  Hanging,       // the proxy took the request and says nothing
  Redirecting,   // the first answer sent it elsewhere, where the proxy says nothing
  JustFinished,  // the list has arrived and autodial is back: the worker is at its very end
  Finishing,     // the list is on its way as the close comes: the worker ends during the close
};
// SIGINT and SIGHUP go to the program's process group, as the terminal it was started from
// sends them (Ctrl+C, the terminal closed).
enum class TCloseBy { Sigterm, CloseBox, Sigint, Sighup };

struct TClosingCase {
  TDownload download;
  TCloseBy by;
};

std::string CaseName(const ::testing::TestParamInfo<TClosingCase>& info) {
  const char* download = info.param.download == TDownload::Hanging        ? "Hanging"
                         : info.param.download == TDownload::Redirecting  ? "Redirecting"
                         : info.param.download == TDownload::JustFinished ? "JustFinished"
                                                                          : "Finishing";
  const char* by = info.param.by == TCloseBy::Sigterm  ? "Sigterm"
                   : info.param.by == TCloseBy::Sigint ? "Sigint"
                   : info.param.by == TCloseBy::Sighup ? "Sighup"
                                                       : "CloseBox";
  return std::string(download) + by;
}

class ClosingDuringADownload : public BrelvaneE2ETest,
                               public ::testing::WithParamInterface<TClosingCase> {
 protected:
  // The user's "EnableAutodial" as another program reads it; nullopt when there is none.
  static std::optional<int32_t> Autodial() {
    TRegistry reg(KEY_READ);
    if (!reg.OpenKey(kInternetSettings, false) || !reg.ValueExists(kAutodial)) return std::nullopt;
    return reg.ReadInteger(kAutodial);
  }
  // The form's settings save is in the store: its place and the screen it was saved on.
  static bool FormSaved(const std::string& form) {
    TRegistry reg(KEY_READ);
    return reg.OpenKey(kFormsKey + form, false) && reg.ValueExists("Left") &&
           reg.ValueExists("ScreenRes");
  }
};

// A new user with "EnableAutodial" at 1 and a proxy that accepts and never answers closes the
// program while the download hangs (or is being redirected, or has just ended): the program
// ends within a second, the user's setting is back to 1, and every form's final save is in
// the store, as this other process reads it.
TEST_P(ClosingDuringADownload, EndsWithinASecondWithAutodialBackAndEveryFormSaved) {
  const TClosingCase c = GetParam();
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kInternetSettings, true));
    reg.WriteInteger(kAutodial, 1);
  }
  // The web server is the proxy: it takes every connection.
  switch (c.download) {
    case TDownload::Hanging:
      server.Serve("/adlistfr.txt", TReply::Hang());
      break;
    case TDownload::Redirecting:
      server.Serve("/adlistfr.txt", TReply::Redirect(302, "/moved/adlistfr.txt"));
      server.Serve("/moved/adlistfr.txt", TReply::Hang());
      break;
    case TDownload::JustFinished:
    case TDownload::Finishing:
      server.HoldReplies(true);
      server.Serve("/adlistfr.txt", TReply::Http(200, "1|Une annonce|http://a.example/\r\n"));
      break;
  }
  SeedProxy("127.0.0.1:" + std::to_string(server.Port()));

  Start();
  const size_t hops = c.download == TDownload::Redirecting ? 2 : 1;
  ASSERT_TRUE(server.WaitForRequest(hops, seconds(20))) << "the download did not get that far";
  EXPECT_EQ(Autodial(), 0) << "the download runs with autodial off";
  if (c.download == TDownload::JustFinished) {
    server.HoldReplies(false);
    ASSERT_TRUE(x.WaitUntil([] { return Autodial() == 1; }, 10000)) << "the download did not end";
  }
  // A fresh store: what the forms save from here comes from the close.
  for (const char* form : {"frmNewCustomSize", "frmHelp", "frmNews"})
    ASSERT_FALSE(FormSaved(form)) << form;
  if (c.download == TDownload::Finishing) server.HoldReplies(false);  // and close at once

  const auto closedAt = std::chrono::steady_clock::now();
  if (c.by == TCloseBy::Sigterm) {
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
  } else if (c.by == TCloseBy::Sigint || c.by == TCloseBy::Sighup) {
    ASSERT_EQ(::kill(-pid, c.by == TCloseBy::Sigint ? SIGINT : SIGHUP), 0);
  } else {
    probe.CloseWindow(mainWindow);
  }
  const int status = testing::WaitForExit(pid, 15000);
  const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - closedAt)
                          .count();
  pid = -1;
  mainWindow = 0;
  std::cout << "closed in " << tookMs << " ms\n";
  EXPECT_EQ(status, 0);
#if defined(__SANITIZE_ADDRESS__)
  // A sanitized program checks its heap for leaks as it exits: allowed more, still well under
  // the 3 s a wait for the worker's time-out takes.
  constexpr long kBudgetMs = 2500;
#else
  constexpr long kBudgetMs = 1000;
#endif
  EXPECT_LE(tookMs, kBudgetMs) << "the program took too long to end";

  EXPECT_EQ(Autodial(), 1) << "EnableAutodial is not back to the user's value";
  for (const char* form : {"frmMain", "frmNewCustomSize", "frmHelp", "frmNews"})
    EXPECT_TRUE(FormSaved(form)) << form << ": its final save is not in the store";
}

INSTANTIATE_TEST_SUITE_P(Closes, ClosingDuringADownload,
                         ::testing::Values(TClosingCase{TDownload::Hanging, TCloseBy::Sigterm},
                                           TClosingCase{TDownload::Hanging, TCloseBy::CloseBox},
                                           TClosingCase{TDownload::Redirecting, TCloseBy::Sigterm},
                                           TClosingCase{TDownload::Redirecting, TCloseBy::CloseBox},
                                           TClosingCase{TDownload::JustFinished, TCloseBy::Sigterm},
                                           TClosingCase{TDownload::JustFinished,
                                                        TCloseBy::CloseBox},
                                           TClosingCase{TDownload::Finishing, TCloseBy::Sigterm},
                                           TClosingCase{TDownload::Finishing, TCloseBy::CloseBox},
                                           TClosingCase{TDownload::Hanging, TCloseBy::Sigint},
                                           TClosingCase{TDownload::Hanging, TCloseBy::Sighup}),
                         CaseName);

}  // namespace
}  // namespace morvik
