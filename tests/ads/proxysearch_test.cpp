#include "ads/proxysearch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "ads/adbanner.h"
#include "ads/fake_ad_settings.h"
#include "platform/registry/registry.h"
#include "support/temp_xdg.h"

namespace morvik {
namespace {

using namespace std::string_view_literals;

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
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const TNetscapeProxy p = ParseNetscapeProxy(r.prefs);
    EXPECT_EQ(p.host, r.host);
    EXPECT_EQ(p.port, r.port);
    EXPECT_EQ(p.success, std::string(r.host) != "none" && r.port != -1);
  }
}

// Registry fixtures in a temporary store, file fixtures beside it.
class FindProxyTest : public ::testing::Test {
 public:  // the rows' set-up lambdas call the helpers
  FindProxyTest() {
    std::filesystem::create_directories(WindowsDir());
    settings.proxy = "unchanged";
  }

  std::string WindowsDir() const { return xdg.Root() + "/windows"; }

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
  static void WriteFile(const std::string& path, std::string_view text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // A Netscape user whose profile directory holds prefs (none: no file).
  void NetscapeUser(const std::string& user, const char* prefs) {
    const std::string dir = xdg.Root() + "/netscape/" + user;
    std::filesystem::create_directories(dir);
    if (prefs) WriteFile(dir + "/prefs.js", prefs);
    WriteString(HKEY_LOCAL_MACHINE, std::string(kUsers) + "\\" + user, "DirRoot", dir.c_str());
  }
  void InternetExplorer(const char* server) {
    WriteString(HKEY_CURRENT_USER, kInternetSettings, "ProxyServer", server);
  }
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

  void Find() { FindProxy(settings, WindowsDir()); }
  void ExpectFound(const std::string& proxy) {
    EXPECT_TRUE(settings.proxySearched);
    EXPECT_EQ(settings.proxy, proxy);
  }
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

  test::TempXdg xdg;
  test::FakeAdSettings settings;
};

TEST_F(FindProxyTest, NothingFoundMarksTheSearchDone) {
  Find();
  ExpectFound("unchanged");
}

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
    std::filesystem::remove(WindowsDir() + "/opera.ini");
    settings = {};
    settings.proxy = "unchanged";
    r.setUp(*this);
    Find();
    ExpectFound(r.proxy);
  }
}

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
  struct Host : TAdBannerHost {
    std::vector<std::string> proxies;
    void StartAdDownload(const std::string&, const std::string& proxy,
                         std::shared_ptr<TStringList>) override {
      proxies.push_back(proxy);
    }
    void PostNewVersion() override {}
    void SetBanner(const std::string&, const std::string&) override {}
    void SetRotateTimer(bool) override {}
    void OpenLink(const std::string&) override {}
  } host;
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
  EXPECT_EQ(host.proxies, (std::vector<std::string>{"", ""}));
  EXPECT_EQ(settings.proxy, "");

  settings = {};  // never searched: this start finds the proxy and uses it
  TAdBanner third(host, settings);
  third.FormCreate(WindowsDir());
  EXPECT_EQ(host.proxies.back(), "ie.example:8080");
  EXPECT_EQ(third.ProxyAddress(), "ie.example:8080");
}

}  // namespace
}  // namespace morvik
