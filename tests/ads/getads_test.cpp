// The download worker against a real loopback server: what it reports, what
// it leaves in the list, and what it does to "EnableAutodial" meanwhile.
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ads/adlist.h"
#include "ads/desktopproxythread.h"
#include "ads/fake_desktop_proxy.h"
#include "ads/getads.h"
#include "platform/forms/forms.h"
#include "platform/registry/registry.h"
#include "support/http/http_server.h"
#include "support/regvalue.h"
#include "support/scoped_env.h"
#include "support/temp_xdg.h"

namespace morvik {
namespace {

using namespace std::chrono_literals;
using test::TReply;

const char kKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

class GetAdsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "getads_test";
    static char* argv[] = {name, nullptr};
    if (!Application) new TApplication(argc, argv);
    HttpInit();
  }
  void SetUp() override {
    form = new TForm(nullptr);
    form->SetMessageHandler(WM_ADLIST_TEST,
                            [this](TMessage& m) { reports.push_back(static_cast<int>(m.WParam)); });
    list = std::make_shared<TStringList>();
  }
  void TearDown() override { TCustomForm::Free(form); }

  // Starts a worker and waits (bounded) for its report.
  int Fetch(const std::string& url, const std::string& proxy = "", int timeoutMs = 5000) {
    const size_t before = reports.size();
    new TGetAdThread(url, proxy, list, form->Handle(), WM_ADLIST_TEST, timeoutMs);
    return WaitForReport(before);
  }
  int WaitForReport(size_t before) {
    QElapsedTimer t;
    t.start();
    while (reports.size() == before && t.elapsed() < 15000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return reports.size() > before ? reports.back() : -1;
  }
  static void PutAutodial(DWORD type, std::vector<BYTE> data) {
    ASSERT_TRUE(test::PutRegValue(kKey, "EnableAutodial", {type, std::move(data)}));
  }
  static std::vector<BYTE> Autodial() {
    const std::optional<test::TRegValue> v = test::GetRegValue(kKey, "EnableAutodial");
    return v ? v->data : std::vector<BYTE>{};
  }

  static constexpr uint32_t WM_ADLIST_TEST = 0x466;
  test::TempXdg xdg;
  test::THttpTestServer server;
  TForm* form = nullptr;
  std::shared_ptr<TStringList> list;
  std::vector<int> reports;
};

TEST_F(GetAdsTest, ReportsAndListByReply) {
  struct Case {
    const char* label;
    TReply reply;
    int report;
    const char* listAfter;  // comma text; "old" marks the untouched list
  };
  const Case cases[] = {
      {"200 with lines", TReply::Http(200, "a\r\nb\nc"), 1, "a,b,c"},
      {"200 empty", TReply::Http(200, ""), 1, ""},
      {"404", TReply::Http(404, "x"), 0, "old"},
      {"500", TReply::Http(500, "x"), 0, "old"},
      {"closed at once", TReply::Close(), 1, ""},
      {"no status line", TReply::Raw("just\r\ntext"), 1, "just,text"},
      {"3xx without Location", TReply::Http(302, "moved"), 1, "moved"},
      {"NUL ends the text", TReply::Http(200, std::string("a\r\nb\0c\r\nd", 9)), 1, "a,b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    list->SetCommaText("old");
    server.Serve("/list.txt", c.reply);
    EXPECT_EQ(Fetch(server.Url("/list.txt")), c.report);
    EXPECT_EQ(list->GetCommaText(), c.listAfter);
  }
}

TEST_F(GetAdsTest, FollowsRedirectsAndDecodesWindowsText) {
  server.Serve("/old", TReply::Redirect(301, server.Url("/new")));
  // The list is Windows-1252 text, even where its bytes happen to be valid UTF-8.
  server.Serve("/new", TReply::Http(200,
                                    "Caf\xe9 cr\xe8me|http://a/\r\n"
                                    "\x80 et \x93guillemets\x94\r\n"
                                    "d\xc3\xa9j\xc3\xa0\r\n"));
  EXPECT_EQ(Fetch(server.Url("/old")), 1);
  ASSERT_EQ(list->Count(), 3);
  EXPECT_EQ(list->Get(0), "Caf\xc3\xa9 cr\xc3\xa8me|http://a/");
  EXPECT_EQ(list->Get(1), "\xe2\x82\xac et \xe2\x80\x9cguillemets\xe2\x80\x9d");
  EXPECT_EQ(list->Get(2), "d\xc3\x83\xc2\xa9j\xc3\x83\xc2\xa0");

  // A body of nothing but valid UTF-8 is no exception.
  server.Serve("/utf8", TReply::Http(200, "\xc3\xa9t\xc3\xa9"));
  EXPECT_EQ(Fetch(server.Url("/utf8")), 1);
  EXPECT_EQ(list->GetCommaText(), "\xc3\x83\xc2\xa9t\xc3\x83\xc2\xa9");
}

// However many lines a list has, no more than one hour of rotation could show are kept.
TEST_F(GetAdsTest, ListKeepsItsFirstLinesOnly) {
  std::string body;
  for (int i = 0; i < kMaxAdLines + 3; ++i) body += std::to_string(i) + "|Pub|http://a/\r\n";
  server.Serve("/long", TReply::Http(200, body));
  EXPECT_EQ(Fetch(server.Url("/long")), 1);
  ASSERT_EQ(list->Count(), kMaxAdLines);
  EXPECT_EQ(list->Get(0), "0|Pub|http://a/");
  EXPECT_EQ(list->Get(kMaxAdLines - 1), std::to_string(kMaxAdLines - 1) + "|Pub|http://a/");
}

TEST_F(GetAdsTest, ServerThatNeverAnswersFailsAfterTheTimeOut) {
  list->SetCommaText("old");
  server.Serve("/hang", TReply::Hang());
  EXPECT_EQ(Fetch(server.Url("/hang"), "", 300), 0);
  EXPECT_EQ(list->GetCommaText(), "old");
}

// Our children named brelvane-fetch.
std::vector<pid_t> OurHelpers() {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const pid_t p = static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
    if (p <= 0) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == ::getpid() && stat.substr(open + 1, close - open - 1) == "brelvane-fetch")
      found.push_back(p);
  }
  return found;
}

// The program's end during a download that hangs: TerminateAll ends the worker at once, its
// helper killed and reaped (no zombie left), and the worker reports a failure.
TEST_F(GetAdsTest, TerminateKillsAndReapsTheRunningHelperAtOnce) {
  list->SetCommaText("old");
  server.Serve("/hang", TReply::Hang());
  const size_t before = reports.size();
  new TGetAdThread(server.Url("/hang"), "", list, form->Handle(), WM_ADLIST_TEST, 60000);
  ASSERT_TRUE(server.WaitForRequest(1, 10s));
  const std::vector<pid_t> helpers = OurHelpers();
  ASSERT_EQ(helpers.size(), 1u);
  QElapsedTimer t;
  t.start();
  EXPECT_TRUE(TThread::TerminateAll(1000));
  EXPECT_LT(t.elapsed(), 1000);
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(helpers[0])))
      << "the helper is gone, reaped";
  EXPECT_EQ(WaitForReport(before), 0);
  EXPECT_EQ(list->GetCommaText(), "old");
}

TEST_F(GetAdsTest, ProxyTextIsCutAtTheLastColon) {
  EXPECT_EQ(ProxyHostOf("proxy.example:3128"), "proxy.example");
  EXPECT_EQ(ProxyPortOf("proxy.example:3128"), "3128");
  EXPECT_EQ(ProxyHostOf("proxy.example"), "proxy.example");
  EXPECT_EQ(ProxyPortOf("proxy.example"), "80");
  EXPECT_EQ(ProxyHostOf(":80"), "");
  EXPECT_EQ(ProxyHostOf("a:b:c"), "a:b");

  // Through the proxy: the request line carries the whole URL.
  server.Serve("/adlistfr.txt", TReply::Http(200, "ad"));
  EXPECT_EQ(
      Fetch("http://www.example.test/adlistfr.txt", "127.0.0.1:" + std::to_string(server.Port())),
      1);
  const auto req = server.WaitForRequest(1, 5s);
  ASSERT_TRUE(req);
  EXPECT_EQ(req->raw,
            "GET http://www.example.test/adlistfr.txt HTTP/1.0\r\nHost: www.example.test\r\n"
            "Pragma: no-cache\r\n\r\n");
  // ":80" names no host: the connection is direct.
  EXPECT_EQ(Fetch(server.Url("/adlistfr.txt"), ":80"), 1);
}

TEST_F(GetAdsTest, AutodialIsOffDuringTheFetchAndBackAfter) {
  for (DWORD type : {REG_DWORD, REG_BINARY}) {
    SCOPED_TRACE(type);
    PutAutodial(type, {1, 0, 0, 0});
    server.Serve("/slow", TReply::Hang());
    const size_t requests = server.RequestCount();
    const size_t before = reports.size();
    new TGetAdThread(server.Url("/slow"), "", list, form->Handle(), WM_ADLIST_TEST, 1500);
    ASSERT_TRUE(server.WaitForRequest(requests + 1, 10s));
    EXPECT_EQ(Autodial(), (std::vector<BYTE>{0, 0, 0, 0})) << "while the fetch runs";
    EXPECT_EQ(WaitForReport(before), 0);
    // The restore runs after the report: wait for it, bounded.
    QElapsedTimer t;
    t.start();
    while (Autodial() != std::vector<BYTE>{1, 0, 0, 0} && t.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(Autodial(), (std::vector<BYTE>{1, 0, 0, 0})) << "after a failed fetch";

    server.Serve("/ok", TReply::Http(200, "ad"));
    EXPECT_EQ(Fetch(server.Url("/ok")), 1);
    t.restart();
    while (Autodial() != std::vector<BYTE>{1, 0, 0, 0} && t.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(Autodial(), (std::vector<BYTE>{1, 0, 0, 0})) << "after a successful fetch";
  }
}

// Another writer holds the store's lock for longer than the busy time-out when the worker puts
// "EnableAutodial" back: the user's setting stays off, and that is said on standard error
// instead of being swallowed.
TEST_F(GetAdsTest, AutodialThatCannotBePutBackIsSaidOnStandardError) {
  PutAutodial(REG_DWORD, {1, 0, 0, 0});
  server.Serve("/slow", TReply::Hang());
  const size_t before = reports.size();
  new TGetAdThread(server.Url("/slow"), "", list, form->Handle(), WM_ADLIST_TEST, 500);
  ASSERT_TRUE(server.WaitForRequest(1, 10s));
  std::promise<void> locked, release;
  std::thread writer([&] {
    RegBatch batch;  // its transaction holds the write lock until the batch ends
    HKEY key = nullptr;
    RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Other", KEY_ALL_ACCESS, key);
    const BYTE one[4] = {1, 0, 0, 0};
    RegSetValueEx(key, "x", REG_DWORD, one, 4);
    RegCloseKey(key);
    locked.set_value();
    release.get_future().wait();
  });
  locked.get_future().wait();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(WaitForReport(before), 0);
  // The worker drops its reference to the list as it ends, after the restore.
  QElapsedTimer t;
  t.start();
  while (list.use_count() > 1 && t.elapsed() < 15000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  const std::string err = ::testing::internal::GetCapturedStderr();
  release.set_value();
  writer.join();
  ASSERT_EQ(list.use_count(), 1) << "the worker did not end";
  EXPECT_NE(err.find("EnableAutodial could not be put back"), std::string::npos) << err;
  EXPECT_EQ(Autodial(), (std::vector<BYTE>{0, 0, 0, 0}));
}

TEST_F(GetAdsTest, AutodialOfAnotherTypeWarnsAndTheFetchGoesOn) {
  PutAutodial(REG_SZ, {'1', 0});
  server.Serve("/ok", TReply::Http(200, "ad"));
  const size_t before = reports.size();
  new TGetAdThread(server.Url("/ok"), "", list, form->Handle(), WM_ADLIST_TEST, 5000);
  QMessageBox* box = nullptr;
  QElapsedTimer t;
  t.start();
  while (!box && t.elapsed() < 10000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
  }
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->windowTitle().toStdString(), "Brelvane");
  EXPECT_EQ(box->text().toStdString(), "Impossible de supprimer l'autoconnexion, type String");
  EXPECT_EQ(box->icon(), QMessageBox::Warning);
  EXPECT_TRUE(reports.empty()) << "the worker waits for the box";
  box->accept();
  EXPECT_EQ(WaitForReport(before), 1);
  EXPECT_EQ(Autodial(), (std::vector<BYTE>{'1', 0})) << "nothing changed";
}

TEST_F(GetAdsTest, AutodialOfZeroIsNeverWritten) {
  PutAutodial(REG_DWORD, {0, 0, 0, 0});
  server.Serve("/ok", TReply::Http(200, "ad"));
  EXPECT_EQ(Fetch(server.Url("/ok")), 1);
  EXPECT_EQ(Autodial(), (std::vector<BYTE>{0, 0, 0, 0}));
}

TEST_F(GetAdsTest, PostingToAWindowThatIsGoneIsHarmless) {
  server.Serve("/late", TReply::Http(200, "late ad"));
  TForm* other = new TForm(nullptr);
  const TWindowHandle gone = other->Handle();
  TCustomForm::Free(other);
  new TGetAdThread(server.Url("/late"), "", list, gone, WM_ADLIST_TEST, 5000);
  ASSERT_TRUE(server.WaitForRequest(1, 10s));
  // The worker drops its reference to the list as it ends, after its last act (the post):
  // only then may this side look at the list.
  QElapsedTimer t;
  t.start();
  while (list.use_count() > 1 && t.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_EQ(list.use_count(), 1) << "the worker did not end";
  QCoreApplication::processEvents();  // a report posted anywhere would be handled now
  // The list stayed alive through the worker's own reference; the report was dropped.
  EXPECT_EQ(list->GetCommaText(), "\"late ad\"");
  EXPECT_TRUE(reports.empty());
}

// The desktop's proxy helper asked on a thread of its own: the answers are in the slot when the
// message comes; at the program's end a helper that hangs is killed and reaped at once, and
// nothing is posted (an ask cut short is no answer).
class DesktopProxyThreadTest : public GetAdsTest {
 protected:
  static constexpr uint32_t WM_DESKTOPPROXY_TEST = 0x468;
  void SetUp() override {
    GetAdsTest::SetUp();
    form->SetMessageHandler(WM_DESKTOPPROXY_TEST, [this](TMessage&) { ++answered; });
    env.Set("FAKE_DESKTOP_PROXY_REPORT", report);
  }
  // The helper's pid once it has started; 0 when it did not within the time-out.
  pid_t WaitForHelper() {
    QElapsedTimer t;
    t.start();
    std::optional<test::TFakeDesktopProxyReport> started;
    while (!(started = test::ReadFakeDesktopProxyReport(report)) && t.elapsed() < 10000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return started ? started->pid : 0;
  }

  test::ScopedEnv env;
  const std::string report = xdg.Root() + "/report";
  std::shared_ptr<TDesktopProxyAnswers> answers = std::make_shared<TDesktopProxyAnswers>();
  int answered = 0;
};

TEST_F(DesktopProxyThreadTest, TheAnswersComeWithTheMessage) {
  env.Set("FAKE_DESKTOP_PROXY_ANSWER", "socks://s:1080\nhttp://127.0.0.1:3128/");
  new TDesktopProxyThread(MORVIK_FAKE_DESKTOP_PROXY, "http://www.velmarin.example/adlistfr.txt",
                          answers, form->Handle(), WM_DESKTOPPROXY_TEST);
  QElapsedTimer t;
  t.start();
  while (answered == 0 && t.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_EQ(answered, 1);
  EXPECT_EQ(*answers, (std::vector<std::string>{"socks://s:1080", "http://127.0.0.1:3128/"}));
}

TEST_F(DesktopProxyThreadTest, TheProgramsEndKillsAHangingHelperAndPostsNothing) {
  const std::string gate = xdg.Root() + "/gate";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  env.Set("FAKE_DESKTOP_PROXY_GATE", gate);
  new TDesktopProxyThread(MORVIK_FAKE_DESKTOP_PROXY, "http://www.velmarin.example/adlistfr.txt",
                          answers, form->Handle(), WM_DESKTOPPROXY_TEST);
  const pid_t helper = WaitForHelper();
  ASSERT_GT(helper, 0) << "the helper did not start";
  QElapsedTimer t;
  t.start();
  EXPECT_TRUE(TThread::TerminateAll(2000));
  EXPECT_LT(t.elapsed(), 2000);
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(helper)))
      << "the helper is gone, reaped";
  // The thread frees itself right after it has ended: then a message it posted would be here.
  t.restart();
  while (answers.use_count() > 1 && t.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_EQ(answers.use_count(), 1) << "the thread did not end";
  QCoreApplication::processEvents();
  EXPECT_EQ(answered, 0);
  EXPECT_EQ(*answers, std::nullopt);
}

}  // namespace
}  // namespace morvik
