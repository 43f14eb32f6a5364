// The download worker in a process where libcurl cannot be loaded: the test runs with a
// library path whose "libcurl.so.4" is not a library at all, so the loader refuses it the way
// it refuses a missing one. Every download is then a reported failure; nothing crashes and the
// server never hears from us.
#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include "ads/getads.h"
#include "platform/forms/forms.h"
#include "platform/net/httpget.h"
#include "support/http/http_server.h"
#include "support/temp_xdg.h"

namespace morvik {
namespace {

using test::TReply;

class GetAdsWithoutLibcurlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "getads_without_libcurl_test";
    static char* argv[] = {name, nullptr};
    if (!Application) new TApplication(argc, argv);
  }
  void SetUp() override {
    form = new TForm(nullptr);
    form->SetMessageHandler(kReport,
                            [this](TMessage& m) { reports.push_back(static_cast<int>(m.WParam)); });
    list = std::make_shared<TStringList>();
  }
  void TearDown() override { TCustomForm::Free(form); }

  int Fetch(const std::string& url) {
    const size_t before = reports.size();
    new TGetAdThread(url, "", list, form->Handle(), kReport, 5000);
    QElapsedTimer t;
    t.start();
    while (reports.size() == before && t.elapsed() < 15000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return reports.size() > before ? reports.back() : -1;
  }

  static constexpr uint32_t kReport = 0x466;
  test::TempXdg xdg;
  test::THttpTestServer server;
  TForm* form = nullptr;
  std::shared_ptr<TStringList> list;
  std::vector<int> reports;
};

TEST_F(GetAdsWithoutLibcurlTest, EveryDownloadIsReportedAsFailedAndTheListKept) {
  server.Serve("/adlistfr.txt", TReply::Http(200, "an ad|http://a/"));
  list->SetCommaText("old");
  // The first download tries to load the library, the second finds it refused already.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_EQ(Fetch(server.Url("/adlistfr.txt")), 0);
    EXPECT_EQ(list->GetCommaText(), "old");
  }
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(GetAdsWithoutLibcurlTest, HttpGetSaysWhichLibraryIsMissing) {
  const THttpResult r = HttpGet({.url = server.Url("/adlistfr.txt")});
  EXPECT_FALSE(r.Delivered());
  EXPECT_EQ(r.StatusCode(), 404);
  EXPECT_EQ(r.transport, THttpTransport::Transfer);
  EXPECT_NE(r.error.find("libcurl.so.4 cannot be loaded"), std::string::npos) << r.error;
}

}  // namespace
}  // namespace morvik
