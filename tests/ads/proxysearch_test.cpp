/*
 * Tests proxy discovery. ParseNetscapeProxy and ParseNetscapeProxyType read user_pref lines from a
 * prefs.js text, FirefoxDefaultProfile picks the default profile from profiles.ini, and FindProxy
 * walks its sources in a fixed order. FindProxy stores the first answer as the settings' proxy and
 * marks proxySearched. The FindProxyTest fixture writes registry keys and files into temporary
 * stores and can plug in a counted desktop question through TLinuxProxySources. An error in a
 * registry source makes the search store nothing, while a source that simply yields no proxy
 * passes on to the next. The last tests drive TAdBanner's start-up, which searches only while
 * proxySearched is false and may wait for the desktop's answer before its first download.
 */
#include "ads/proxysearch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "ads/adbanner.h"
#include "ads/fake_ad_settings.h"
#include "ads/fake_banner_host.h"
#include "platform/registry/registry.h"
#include "support/scoped_env.h"
#include "support/temp_xdg.h"

namespace morvik {
namespace {

using namespace std::string_view_literals;

// host starts as "none" and port as -1; success holds only when neither default survives, which is
// how the loop derives the expected success.
TEST(NetscapePrefs, HostAndPortLines) {
  struct Row {
    const char* name;
    std::string_view prefs;
    const char* host;
    int32_t port;
  } rows[] = {
      {"both",
       "user_pref(\"network.proxy.http\", \"cache.example.net\");\n"
       "user_pref(\"network.proxy.http_port\", 3128);\n",
       "cache.example.net", 3128},
      {"port first, CR line ends",
       "user_pref(\"network.proxy.http_port\", 8080);\ruser_pref(\"network.proxy.http\", \"h\");\r",
       "h", 8080},
      {"port trimmed", "user_pref(\"network.proxy.http_port\",\t 3128 \x01);", "none", 3128},
      {"hexadecimal port", "user_pref(\"network.proxy.http_port\", $C38);", "none", 3128},
      {"port not a number", "user_pref(\"network.proxy.http_port\", \"80\");", "none", -1},
      {"port without parenthesis", "user_pref(\"network.proxy.http_port\", 80;", "none", -1},
      {"port without comma", "user_pref(\"network.proxy.http_port\" 80);", "none", -1},
      {"later line wins",
       "user_pref(\"network.proxy.http\", \"a\");\n"
       "user_pref(\"network.proxy.http\", \"b\");\n",
       "b", -1},
      {"host untrimmed", "user_pref(\"network.proxy.http\", \" h \");", " h ", -1},
      {"host with one quote", "network.proxy.http\"", "none", -1},
      {"port line never sets the host", "user_pref(\"network.proxy.http_port\", 1);", "none", 1},
      {"a NUL ends the text",
       "user_pref(\"network.proxy.http_port\", 1);\0user_pref(\"network.proxy.http_port\", 2);"sv,
       "none", 1},
      {"other keys", "user_pref(\"network.proxy.type\", 1);\nuser_pref(\"browser.x\", \"y\");",
       "none", -1},
  };
  // For instance, "hexadecimal port" reads $C38 as 3128. "port trimmed" shows that blanks, a tab
  // and even a control character around the number are cut before converting, while a quoted,
  // unterminated or comma-less value leaves the port at -1.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const TNetscapeProxy p = ParseNetscapeProxy(r.prefs);
    EXPECT_EQ(p.host, r.host);
    EXPECT_EQ(p.port, r.port);
    EXPECT_EQ(p.success, std::string(r.host) != "none" && r.port != -1);
  }
}

// An absent or unconvertible type is nullopt rather than 0, so "not set" stays apart from "no
// proxy"; the last matching line decides even when it is malformed.
TEST(NetscapePrefs, ProxyType) {
  struct Row {
    const char* name;
    std::string_view prefs;
    std::optional<int32_t> type;
  } rows[] = {
      {"manual", "user_pref(\"network.proxy.type\", 1);\n", 1},
      {"system", "user_pref(\"network.proxy.type\", 5);\n", 5},
      {"none", "user_pref(\"network.proxy.type\", 0);\n", 0},
      {"not set: Firefox's default", "user_pref(\"network.proxy.http\", \"h\");\n", std::nullopt},
      {"later line wins",
       "user_pref(\"network.proxy.type\", 1);\r\nuser_pref(\"network.proxy.type\", 5);\r\n", 5},
      {"trimmed", "user_pref(\"network.proxy.type\",\t 1 );", 1},
      {"not a number", "user_pref(\"network.proxy.type\", \"1\");", std::nullopt},
      {"a bad later line unsets it",
       "user_pref(\"network.proxy.type\", 1);\nuser_pref(\"network.proxy.type\", x);\n",
       std::nullopt},
      {"without parenthesis", "user_pref(\"network.proxy.type\", 1;", std::nullopt},
      {"the key with its quotes only", "user_pref(\"network.proxy.type_x\", 1);", std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(ParseNetscapeProxyType(r.prefs), r.type);
  }
}

// Firefox's profiles.ini in a temporary home; "$ROOT" in a row stands for the temporary tree.
TEST(FirefoxProfiles, DefaultProfileLookup) {
  struct Row {
    const char* name;
    const char* profilesIni;  // nullptr: no file
    const char* profile;      // expected, "" for nothing; relative ones under the firefox dir
  } rows[] = {
      {"install section first",
       "[Profile1]\nName=other\nIsRelative=1\nPath=b.other\nDefault=1\n\n"
       "[Install4F96D1932A9F858E]\nDefault=a.default-esr\nLocked=1\n\n"
       "[Profile0]\nName=default-esr\nIsRelative=1\nPath=a.default-esr\n",
       "a.default-esr"},
      {"first install section with a Default",
       "[InstallAAAA]\nLocked=1\n[InstallBBBB]\nDefault=b\n[InstallCCCC]\nDefault=c\n"
       "[Profile0]\nPath=p\n",
       "b"},
      {"install section, absolute path", "[InstallAAAA]\nDefault=$ROOT/elsewhere/p\n",
       "$ROOT/elsewhere/p"},
      {"install section, empty Default: the profiles decide",
       "[InstallAAAA]\nDefault=\n[Profile0]\nPath=first\n[Profile1]\nPath=second\nDefault=1\n",
       "second"},
      {"Default=1", "[Profile0]\nPath=first\n[Profile1]\nPath=second\nDefault=1\n", "second"},
      {"Default=0 is no default", "[Profile0]\nPath=first\n[Profile1]\nPath=second\nDefault=0\n",
       "first"},
      {"first profile in file order",
       "[General]\nStartWithLastProfile=1\n[Profile1]\nPath=one\n[Profile0]\nPath=zero\n", "one"},
      {"relative", "[Profile0]\nIsRelative=1\nPath=Profiles/x.default\n", "Profiles/x.default"},
      {"absolute", "[Profile0]\nIsRelative=0\nPath=$ROOT/abs/x.default\n", "$ROOT/abs/x.default"},
      {"IsRelative missing: relative", "[Profile0]\nPath=x\n", "x"},
      {"profile without Path passed over",
       "[Profile0]\nName=broken\nDefault=1\n[Profile1]\nPath=ok\n", "ok"},
      {"byte order mark, blanks, comments, CR LF",
       "\xef\xbb\xbf[General]\r\n; a comment\r\n# another\r\n  [Profile0]  \r\n Path = spaced \r\n",
       "spaced"},
      {"byte order mark before the profile", "\xef\xbb\xbf[Profile0]\nPath=bom\n", "bom"},
      {"case matters, as in Firefox", "[profile0]\nPath=p\n[Profile1]\npath=q\n", ""},
      {"entries before any section", "Path=p\nDefault=1\n", ""},
      {"no profile", "[General]\nVersion=2\n", ""},
      {"empty file", "", ""},
      {"no profiles.ini", nullptr, ""},
  };
  // Each row gets its own temporary tree, so a profiles.ini from an earlier row never leaks in.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    test::TempXdg tmp;
    // Replaces every "$ROOT" (five characters) in a fixture text with the tree's root.
    auto subst = [&](std::string text) {
      for (size_t at; (at = text.find("$ROOT")) != std::string::npos;) {
        text.replace(at, 5, tmp.Root());
      }
      return text;
    };
    const std::string home = tmp.Root() + "/home";
    const std::string dir = home + "/.mozilla/firefox";
    std::filesystem::create_directories(dir);
    // Binary mode lets CR LF and the byte order mark in a row reach the parser unchanged.
    if (r.profilesIni)
      std::ofstream(dir + "/profiles.ini", std::ios::binary) << subst(r.profilesIni);
    std::string expected = subst(r.profile);
    // The lookup returns full paths, so a relative expectation is joined to the firefox directory;
    // an expected "" stays empty to match value_or("").
    if (!expected.empty() && expected.front() != '/') expected = dir + "/" + expected;
    EXPECT_EQ(FirefoxDefaultProfile(home).value_or(""), expected);
  }
}

// Each unreadable case yields nullopt instead of throwing.
TEST(FirefoxProfiles, FilesThatCannotBeReadYieldNothing) {
  test::TempXdg tmp;
  const std::string home = tmp.Root() + "/home";
  const std::string dir = home + "/.mozilla/firefox";
  EXPECT_FALSE(FirefoxDefaultProfile(""));
  EXPECT_FALSE(FirefoxDefaultProfile(home));                   // no .mozilla at all
  std::filesystem::create_directories(dir + "/profiles.ini");  // a directory
  EXPECT_FALSE(FirefoxDefaultProfile(home));
  std::filesystem::remove(dir + "/profiles.ini");
  {
    std::ofstream big(dir + "/profiles.ini", std::ios::binary);
    // The small profile text plus kFirefoxProfilesMaxSize filler bytes puts the file over the
    // limit by 18 bytes, so even its valid profile is not used.
    big << "[Profile0]\nPath=p\n" << std::string(kFirefoxProfilesMaxSize, ';');
  }
  EXPECT_FALSE(FirefoxDefaultProfile(home));  // over the size limit
}

// Registry fixtures in a temporary store, file fixtures beside it.
class FindProxyTest : public ::testing::Test {
 public:  // the rows' set-up lambdas call the helpers
  // Every test starts with the Opera directory present and proxy set to the sentinel "unchanged",
  // which ExpectNothingStored checks.
  FindProxyTest() {
    std::filesystem::create_directories(WindowsDir());
    settings.proxy = "unchanged";
    // The real run's home is $HOME (FormCreate): none of the user's own browsers here.
    env.Set("HOME", Home());
  }

  std::string WindowsDir() const { return xdg.Root() + "/windows"; }

  // Opens root\key, creating it, and lets the caller write values. On a failed open, the ASSERT
  // records the failure and returns from this void helper only, so write is not run.
  static void Write(HKEY root, const std::string& key,
                    const std::function<void(TRegistry&)>& write) {
    TRegistry reg;
    reg.SetRootKey(root);
    ASSERT_TRUE(reg.OpenKey(key, true));
    write(reg);
  }
  static void WriteString(HKEY root, const std::string& key, const char* name, const char* value) {
    Write(root, key, [&](TRegistry& reg) { reg.WriteString(name, value); });
  }
  // Parent directories are created first; binary mode keeps the text's line ends as given.
  static void WriteFile(const std::string& path, std::string_view text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // A Netscape user whose profile directory holds prefs (none: no file).
  void NetscapeUser(const std::string& user, const char* prefs) {
    // The profile directory lives in the file tree, and a DirRoot value naming it goes under the
    // Users key in HKEY_LOCAL_MACHINE.
    const std::string dir = xdg.Root() + "/netscape/" + user;
    std::filesystem::create_directories(dir);
    if (prefs) WriteFile(dir + "/prefs.js", prefs);
    WriteString(HKEY_LOCAL_MACHINE, std::string(kUsers) + "\\" + user, "DirRoot", dir.c_str());
  }
  void InternetExplorer(const char* server) {
    WriteString(HKEY_CURRENT_USER, kInternetSettings, "ProxyServer", server);
  }
  // A null port leaves ProxyPort unwritten, the case in which NetShow yields nothing.
  void NetShow(const char* host, const int32_t* port) {
    Write(HKEY_CURRENT_USER, "Software\\Microsoft\\NetShow\\Player\\Local", [&](TRegistry& reg) {
      reg.WriteString("ProxyHost", host);
      if (port) reg.WriteInteger("ProxyPort", *port);
    });
  }
  void HardwareProfile(const char* server) {
    WriteString(HKEY_LOCAL_MACHINE,
                "SYSTEM\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Microsoft\\"
                "windows\\CurrentVersion\\Internet Settings",
                "ProxyServer", server);
  }
  void Opera(std::string_view ini) { WriteFile(WindowsDir() + "/opera.ini", ini); }

  std::string Home() const { return xdg.Root() + "/home"; }
  std::string FirefoxDir() const { return Home() + "/.mozilla/firefox"; }
  // Firefox with one profile, "p.default", whose prefs.js holds prefs (nullptr: no prefs.js).
  void Firefox(const char* prefs) {
    WriteFile(FirefoxDir() + "/profiles.ini",
              "[Profile0]\nName=default\nIsRelative=1\nPath=p.default\nDefault=1\n");
    std::filesystem::create_directories(FirefoxDir() + "/p.default");
    if (prefs) WriteFile(FirefoxDir() + "/p.default/prefs.js", prefs);
  }
  // What libproxy answers (nothing: it could not be asked); counts the questions.
  void Desktop(std::optional<std::vector<std::string>> answers) {
    desktop = std::move(answers);
    desktopAsked = 0;
    linuxSources.askDesktop = [this] {
      ++desktopAsked;
      return desktop;
    };
  }

  // The two-argument FindProxy never asks the desktop; FindWithLinux passes linuxSources too.
  void Find() { FindProxy(settings, WindowsDir()); }
  void FindWithLinux() { FindProxy(settings, WindowsDir(), linuxSources); }
  // A search that found nothing still counts as done, so ExpectFound("unchanged") means searched
  // without an answer.
  void ExpectFound(const std::string& proxy) {
    EXPECT_TRUE(settings.proxySearched);
    EXPECT_EQ(settings.proxy, proxy);
  }
  // Together these mark the error path: the search was not marked done and the sentinel was not
  // overwritten.
  void ExpectNothingStored() {
    EXPECT_FALSE(settings.proxySearched);
    EXPECT_EQ(settings.proxy, "unchanged");
  }

  static constexpr const char* kUsers = "SOFTWARE\\Netscape\\Netscape Navigator\\Users";
  static constexpr const char* kInternetSettings =
      "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  static constexpr const char* kNetscapePrefs =
      "user_pref(\"network.proxy.http\", \"ns.example\");\r\n"
      "user_pref(\"network.proxy.http_port\", 3128);\r\n";
  // A Firefox profile's prefs.js with a proxy set by hand, as Firefox writes it.
  static constexpr const char* kFirefoxManual =
      "// Mozilla User Preferences\n\n"
      "user_pref(\"network.proxy.http\", \"ff.example\");\n"
      "user_pref(\"network.proxy.http_port\", 8118);\n"
      "user_pref(\"network.proxy.type\", 1);\n";

  // Must stay declared before linuxSources, whose initializer calls Home() and so reads xdg;
  // members are built in declaration order.
  test::TempXdg xdg;
  test::ScopedEnv env;
  test::FakeAdSettings settings;
  // Built from the fixture's temporary home; Desktop later sets its askDesktop.
  TLinuxProxySources linuxSources{Home(), {}};
  std::optional<std::vector<std::string>> desktop;
  int desktopAsked = 0;
};

// With empty stores no source answers, yet proxySearched is set and the sentinel stays.
TEST_F(FindProxyTest, NothingFoundMarksTheSearchDone) {
  Find();
  ExpectFound("unchanged");
}

// Every source has a value, and the Netscape source wins as host:port from prefs.js, taken from
// alice's prefs rather than Zed's.
TEST_F(FindProxyTest, SourcesInOrderFirstOneWins) {
  const int32_t port80 = 80;
  NetscapeUser("Zed",
               "user_pref(\"network.proxy.http\", \"zed.example\");\n"
               "user_pref(\"network.proxy.http_port\", 1);\n");
  NetscapeUser("alice", kNetscapePrefs);  // enumerated first: names sort ignoring case
  InternetExplorer("ie.example:8080");
  NetShow("netshow.example", &port80);
  HardwareProfile("hw.example:8000");
  Opera("[PROXY]\r\nHTTP SERVER=opera.example\r\n");
  Find();
  ExpectFound("ns.example:3128");
}

// Values are stored as found. An empty or per-protocol InternetExplorer value is kept verbatim,
// and NetShow joins its host with the DWORD port. Opera always appends ":80" to its HTTP SERVER
// value, even after a port or to an empty value; "none" yields nothing.
TEST_F(FindProxyTest, EachSourceAlone) {
  const int32_t port80 = 80;
  struct Row {
    const char* name;
    std::function<void(FindProxyTest&)> setUp;
    const char* proxy;
  } rows[] = {
      {"Internet Explorer", [](FindProxyTest& t) { t.InternetExplorer("ie.example:8080"); },
       "ie.example:8080"},
      {"Internet Explorer empty", [](FindProxyTest& t) { t.InternetExplorer(""); }, ""},
      {"Internet Explorer per protocol",
       [](FindProxyTest& t) { t.InternetExplorer("http=a.example:80;ftp=b.example:21"); },
       "http=a.example:80;ftp=b.example:21"},
      {"NetShow", [&](FindProxyTest& t) { t.NetShow("netshow.example", &port80); },
       "netshow.example:80"},
      {"hardware profile", [](FindProxyTest& t) { t.HardwareProfile("hw.example:8000"); },
       "hw.example:8000"},
      {"Opera", [](FindProxyTest& t) { t.Opera("[proxy]\nhttp server = opera.example \n"); },
       "opera.example:80"},
      {"Opera with a port",
       [](FindProxyTest& t) { t.Opera("[PROXY]\nHTTP SERVER=o.example:3128"); },
       "o.example:3128:80"},
      {"Opera empty", [](FindProxyTest& t) { t.Opera("[PROXY]\nHTTP SERVER=\n"); }, ":80"},
      {"Opera none", [](FindProxyTest& t) { t.Opera("[PROXY]\nHTTP SERVER=none\n"); }, "unchanged"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    test::TempXdg fresh;  // each row on its own stores
    std::filesystem::create_directories(WindowsDir());
    // Files written by the helpers stay under the fixture's root, not fresh's, so an opera.ini
    // from an earlier row must be removed here.
    std::filesystem::remove(WindowsDir() + "/opera.ini");
    settings = {};
    settings.proxy = "unchanged";
    r.setUp(*this);
    Find();
    ExpectFound(r.proxy);
  }
}

// Each setUp leaves a source incomplete without an error, so the hardware profile written after it
// must give the answer.
TEST_F(FindProxyTest, SourcesThatYieldNothingPassOnToTheNext) {
  struct Row {
    const char* name;
    std::function<void(FindProxyTest&)> setUp;
  } rows[] = {
      {"prefs without port",
       [](FindProxyTest& t) { t.NetscapeUser("u", "user_pref(\"network.proxy.http\", \"h\");"); }},
      {"prefs with a bad port",
       [](FindProxyTest& t) {
         t.NetscapeUser("u",
                        "user_pref(\"network.proxy.http\", \"h\");\n"
                        "user_pref(\"network.proxy.http_port\", 80x);\n");
       }},
      {"user without DirRoot",
       [](FindProxyTest&) {
         // A user key with no values at all.
         Write(HKEY_LOCAL_MACHINE, std::string(kUsers) + "\\u", [](TRegistry&) {});
       }},
      {"NetShow host without port",
       [](FindProxyTest& t) { t.NetShow("netshow.example", nullptr); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    test::TempXdg fresh;
    settings = {};
    r.setUp(*this);
    HardwareProfile("next.example:1");
    Find();
    ExpectFound("next.example:1");
  }
}

// Each setUp makes a source fail with an error: a Users key without users, a missing file or a
// value of the wrong type. The whole search then stores nothing, although Opera would answer.
TEST_F(FindProxyTest, AnErrorStoresNothing) {
  struct Row {
    const char* name;
    std::function<void(FindProxyTest&)> setUp;
  } rows[] = {
      {"Users key without users",
       [](FindProxyTest&) { Write(HKEY_LOCAL_MACHINE, kUsers, [](TRegistry&) {}); }},
      {"prefs.js missing", [](FindProxyTest& t) { t.NetscapeUser("u", nullptr); }},
      {"DirRoot not a string",
       [](FindProxyTest&) {
         Write(HKEY_LOCAL_MACHINE, std::string(kUsers) + "\\u",
               [](TRegistry& reg) { reg.WriteInteger("DirRoot", 1); });
       }},
      {"ProxyServer not a string",
       [](FindProxyTest&) {
         Write(HKEY_CURRENT_USER, kInternetSettings,
               [](TRegistry& reg) { reg.WriteInteger("ProxyServer", 1); });
       }},
      {"ProxyPort not a DWORD",
       [](FindProxyTest&) {
         Write(HKEY_CURRENT_USER, "Software\\Microsoft\\NetShow\\Player\\Local",
               [](TRegistry& reg) {
                 reg.WriteString("ProxyHost", "h");
                 reg.WriteString("ProxyPort", "80");
               });
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    test::TempXdg fresh;
    settings = {};
    settings.proxy = "unchanged";
    r.setUp(*this);
    Opera("[PROXY]\nHTTP SERVER=opera.example\n");  // would be found without the error
    Find();
    ExpectNothingStored();
  }
}

// Source 6: Firefox's default profile, read only when sources 1 to 5 found nothing.
TEST_F(FindProxyTest, FirefoxManualProxyOnly) {
  struct Row {
    const char* name;
    const char* prefs;  // nullptr: no prefs.js
    const char* proxy;  // what is stored: "desk.example:8080" is the desktop's, asked next
  } rows[] = {
      {"manual (type 1)", kFirefoxManual, "ff.example:8118"},
      {"type before host and port",
       "user_pref(\"network.proxy.type\", 1);\r\nuser_pref(\"network.proxy.http\", \"h\");\r\n"
       "user_pref(\"network.proxy.http_port\", 3128);\r\n",
       "h:3128"},
      {"system settings (type 5)",
       "user_pref(\"network.proxy.http\", \"ff.example\");\n"
       "user_pref(\"network.proxy.http_port\", 8118);\n"
       "user_pref(\"network.proxy.type\", 5);\n",
       "desk.example:8080"},
      {"no proxy (type 0)",
       "user_pref(\"network.proxy.http\", \"ff.example\");\n"
       "user_pref(\"network.proxy.http_port\", 8118);\n"
       "user_pref(\"network.proxy.type\", 0);\n",
       "desk.example:8080"},
      {"type not set (Firefox's default, 5)",
       "user_pref(\"network.proxy.http\", \"ff.example\");\n"
       "user_pref(\"network.proxy.http_port\", 8118);\n",
       "desk.example:8080"},
      {"malformed type line",
       "user_pref(\"network.proxy.http\", \"ff.example\");\n"
       "user_pref(\"network.proxy.http_port\", 8118);\n"
       "user_pref(\"network.proxy.type\", one);\n",
       "desk.example:8080"},
      {"manual without a port",
       "user_pref(\"network.proxy.type\", 1);\nuser_pref(\"network.proxy.http\", \"h\");\n",
       "desk.example:8080"},
      {"manual with a malformed port",
       "user_pref(\"network.proxy.type\", 1);\nuser_pref(\"network.proxy.http\", \"h\");\n"
       "user_pref(\"network.proxy.http_port\", 31x28);\n",
       "desk.example:8080"},
      {"no prefs.js yet", nullptr, "desk.example:8080"},
  };
  // Home is wiped per row because Firefox() writes under the fixture's root, which outlives the
  // fresh store.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    test::TempXdg fresh;
    std::filesystem::remove_all(Home());
    settings = {};
    settings.proxy = "unchanged";
    Firefox(r.prefs);
    // The desktop always answers, so a row whose prefs give no usable manual proxy ends with the
    // desktop's. Only type 1 with both host and port counts. Type 0 or 5, an unset or malformed
    // type, or a missing or malformed port all pass on.
    Desktop(std::vector<std::string>{"http://desk.example:8080"});
    FindWithLinux();
    ExpectFound(r.proxy);
  }
}

// Missing or unreadable Firefox files are passed over, not treated as errors: the search is still
// marked done and the desktop is asked exactly once.
TEST_F(FindProxyTest, FirefoxFilesThatCannotBeReadAreSkipped) {
  struct Row {
    const char* name;
    std::function<void(FindProxyTest&)> setUp;
  } rows[] = {
      {"no profiles.ini", [](FindProxyTest&) {}},
      {"profiles.ini without profiles",
       [](FindProxyTest& t) { WriteFile(t.FirefoxDir() + "/profiles.ini", "[General]\n"); }},
      {"default profile's directory missing",
       [](FindProxyTest& t) {
         WriteFile(t.FirefoxDir() + "/profiles.ini", "[Profile0]\nPath=gone\nDefault=1\n");
       }},
      {"prefs.js a directory",
       [](FindProxyTest& t) {
         t.Firefox(nullptr);
         std::filesystem::create_directories(t.FirefoxDir() + "/p.default/prefs.js");
       }},
      {"prefs.js too large",
       [](FindProxyTest& t) {
         t.Firefox(kFirefoxManual);
         // Appending kNetscapePrefsMaxSize bytes to a valid prefs.js puts it over the limit, so
         // its manual proxy is not used.
         std::ofstream(t.FirefoxDir() + "/p.default/prefs.js", std::ios::app)
             << std::string(kNetscapePrefsMaxSize, '/');
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    test::TempXdg fresh;
    std::filesystem::remove_all(Home());
    settings = {};
    settings.proxy = "unchanged";
    r.setUp(*this);
    Desktop(std::nullopt);  // libproxy could not be asked either
    FindWithLinux();
    ExpectFound("unchanged");  // searched, nothing found, nothing kept from an error
    EXPECT_EQ(desktopAsked, 1);
  }
}

// The design's five sources come first and win; the Linux ones are asked only after them.
TEST_F(FindProxyTest, DesignSourcesWinOverTheLinuxOnes) {
  const int32_t port80 = 80;
  struct Row {
    const char* name;
    std::function<void(FindProxyTest&)> setUp;
    const char* proxy;
    int desktopAsked;
  } rows[] = {
      {"Netscape", [](FindProxyTest& t) { t.NetscapeUser("u", kNetscapePrefs); }, "ns.example:3128",
       0},
      {"Internet Explorer", [](FindProxyTest& t) { t.InternetExplorer("ie.example:8080"); },
       "ie.example:8080", 0},
      {"Internet Explorer empty", [](FindProxyTest& t) { t.InternetExplorer(""); }, "", 0},
      {"NetShow", [&](FindProxyTest& t) { t.NetShow("netshow.example", &port80); },
       "netshow.example:80", 0},
      {"hardware profile", [](FindProxyTest& t) { t.HardwareProfile("hw.example:8000"); },
       "hw.example:8000", 0},
      {"Opera", [](FindProxyTest& t) { t.Opera("[PROXY]\nHTTP SERVER=opera.example\n"); },
       "opera.example:80", 0},
      {"none of them: Firefox", [](FindProxyTest&) {}, "ff.example:8118", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    test::TempXdg fresh;
    std::filesystem::create_directories(WindowsDir());
    std::filesystem::remove(WindowsDir() + "/opera.ini");
    settings = {};
    // The rows do not reset proxy to the sentinel, because every row expects an answer to
    // overwrite it.
    r.setUp(*this);
    // Firefox and the desktop are set up after each row's own source, which must win over both.
    // The desktop is never asked, since Firefox answers when nothing earlier does.
    Firefox(kFirefoxManual);
    Desktop(std::vector<std::string>{"http://desk.example:8080"});
    FindWithLinux();
    ExpectFound(r.proxy);
    EXPECT_EQ(desktopAsked, r.desktopAsked);
  }
}

TEST_F(FindProxyTest, DesktopIsAskedLastAndOnce) {
  struct Row {
    const char* name;
    std::optional<std::vector<std::string>> answers;
    const char* proxy;
  } rows[] = {
      {"http proxy", std::vector<std::string>{"http://127.0.0.1:3128/"}, "127.0.0.1:3128"},
      {"direct", std::vector<std::string>{"direct://"}, "unchanged"},
      {"no answer", std::vector<std::string>{}, "unchanged"},
      {"libproxy missing or the helper failed", std::nullopt, "unchanged"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // These rows keep the fixture's empty stores, so only the desktop can answer.
    settings = {};
    settings.proxy = "unchanged";
    Desktop(r.answers);
    FindWithLinux();
    ExpectFound(r.proxy);
    EXPECT_EQ(desktopAsked, 1);
  }
  // Without Linux sources (the two-argument FindProxy) the desktop is never asked.
  settings = {};
  Desktop(std::vector<std::string>{"http://127.0.0.1:3128/"});
  Find();
  EXPECT_TRUE(settings.proxySearched);
  EXPECT_EQ(desktopAsked, 0);
}

// An error in an earlier source ends the search before Firefox and the desktop, whose counter
// stays at zero.
TEST_F(FindProxyTest, AnErrorInTheDesignSourcesStillStoresNothing) {
  NetscapeUser("u", nullptr);  // prefs.js missing: an error in source 1
  Firefox(kFirefoxManual);
  Desktop(std::vector<std::string>{"http://desk.example:8080"});
  FindWithLinux();
  ExpectNothingStored();
  EXPECT_EQ(desktopAsked, 0);
}

// The exception does not escape FindWithLinux, or the test would fail; the settings are left as
// they were.
TEST_F(FindProxyTest, AnExceptionFromTheDesktopStoresNothing) {
  linuxSources.askDesktop = []() -> std::optional<std::vector<std::string>> {
    throw std::bad_alloc();
  };
  FindWithLinux();
  ExpectNothingStored();
}

// The reader raises EStreamError for a missing path or a directory, and reads host and port from a
// readable file.
TEST_F(FindProxyTest, ReadNetscapeProxyRaisesForAFileItCannotRead) {
  EXPECT_THROW(ReadNetscapeProxy(xdg.Root() + "/missing/prefs.js"), EStreamError);
  EXPECT_THROW(ReadNetscapeProxy(WindowsDir()), EStreamError);  // a directory
  WriteFile(xdg.Root() + "/p/prefs.js", kNetscapePrefs);
  const TNetscapeProxy p = ReadNetscapeProxy(xdg.Root() + "/p/prefs.js");
  EXPECT_TRUE(p.success);
  EXPECT_EQ(p.host, "ns.example");
  EXPECT_EQ(p.port, 3128);
}

// The main window's start-up: discovery on the first start only.
TEST_F(FindProxyTest, FormCreateSearchesOnlyWhileNotSearchedYet) {
  test::FakeBannerHost host;
  // With helperInstalled false and nothing to find, each start completes its search at once and
  // downloads straight away.
  host.helperInstalled = false;
  // Default settings: not searched, with an empty proxy that no source replaces on this first
  // start.
  settings = {};
  {
    TAdBanner first(host, settings);
    first.FormCreate(WindowsDir());
  }
  EXPECT_TRUE(settings.proxySearched);
  InternetExplorer("ie.example:8080");  // appears after the first start: not seen
  {
    TAdBanner second(host, settings);
    second.FormCreate(WindowsDir());
  }
  // One download per start, both through the empty proxy: the second start did not search again,
  // so the InternetExplorer value written in between is ignored.
  ASSERT_EQ(host.downloads.size(), 2u);
  EXPECT_EQ(host.downloads[0].proxy, "");
  EXPECT_EQ(host.downloads[1].proxy, "");
  EXPECT_EQ(settings.proxy, "");

  settings = {};  // never searched: this start finds the proxy and uses it
  TAdBanner third(host, settings);
  third.FormCreate(WindowsDir());
  EXPECT_EQ(host.downloads.back().proxy, "ie.example:8080");
  EXPECT_EQ(third.ProxyAddress(), "ie.example:8080");
  EXPECT_TRUE(host.desktopAsks.empty()) << "no desktop asked while another source answers";
}

// When only the desktop can answer, the first start asks it and returns at once (the asking
// runs elsewhere): nothing is stored and no download starts until its answers are in. Then the
// search's outcome is stored as FindProxy stores it, and the first download goes through the
// proxy found.
TEST_F(FindProxyTest, TheFirstDownloadWaitsForTheDesktopsAnswer) {
  // answers is what the desktop reports once written into the question's slot; proxy is expected
  // both in the settings and on the first download.
  struct Row {
    const char* name;
    TDesktopProxyAnswers answers;
    const char* proxy;  // "Proxy" after the answer, and the first download's proxy
  } rows[] = {
      {"an http proxy", std::vector<std::string>{"http://desk.example:8080/"}, "desk.example:8080"},
      {"direct", std::vector<std::string>{"direct://"}, "unchanged"},
      {"no answer (the helper failed or ran out of time)", std::nullopt, "unchanged"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    test::FakeBannerHost host;
    settings = {};
    settings.proxy = "unchanged";
    TAdBanner banner(host, settings);
    banner.FormCreate(WindowsDir());
    // Start-up asks exactly one desktop question, for the first ad list's URL, and stays
    // Searching.
    ASSERT_EQ(host.desktopAsks.size(), 1u);
    EXPECT_EQ(host.desktopAsks[0].url, kFirstAdListUrl);
    EXPECT_EQ(banner.State(), TAdBanner::TState::Searching);
    EXPECT_TRUE(banner.CheckInvariants());
    EXPECT_FALSE(settings.proxySearched) << "stored before the desktop answered";
    EXPECT_TRUE(host.downloads.empty()) << "a download started before the desktop answered";
    // The window shows and the refresh timer ticks meanwhile: still nothing starts.
    banner.FormShow();
    banner.tmrGetAdsTimer();
    banner.tmrAdRotateTimer();
    EXPECT_TRUE(host.downloads.empty());
    EXPECT_TRUE(banner.CheckInvariants());

    *host.desktopAsks[0].answers = r.answers;
    banner.WMDesktopProxy();
    // Only now is the outcome stored, and the first download starts through it in the Fetching
    // state.
    EXPECT_TRUE(settings.proxySearched);
    EXPECT_EQ(settings.proxy, r.proxy);
    ASSERT_EQ(host.downloads.size(), 1u);
    EXPECT_EQ(host.downloads[0].url, kFirstAdListUrl);
    EXPECT_EQ(host.downloads[0].proxy, r.proxy);
    EXPECT_EQ(banner.State(), TAdBanner::TState::Fetching);
    EXPECT_TRUE(banner.CheckInvariants());

    banner.WMDesktopProxy();  // a second report changes nothing
    EXPECT_EQ(host.downloads.size(), 1u);
    EXPECT_EQ(host.desktopAsks.size(), 1u);
  }
}

}  // namespace
}  // namespace morvik
