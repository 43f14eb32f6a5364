// The main window on a real X display (Xvfb + openbox started here): there, unlike on the
// offscreen platform, "Toujours au-dessus" gives the window a new native id.
#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTextDocument>
#include <QWidget>

#include "app/main.h"
#include "app/pictures.h"
#include "platform/shell/versioninfo.h"
#include "settings/formsettings.h"
#include "support/http/http_server.h"
#include "support/qt_wait.h"
#include "support/temp_xdg.h"
#include "support/xsession.h"

namespace morvik {
namespace {

using testing::WaitUntil;

// What a tooltip shows for the text Qt was given: Qt renders it as rich text whenever it
// looks like markup.
std::string ShownToolTip(const QString& tip) {
  if (!Qt::mightBeRichText(tip)) return tip.toStdString();
  QTextDocument doc;
  doc.setHtml(tip);
  return doc.toPlainText().toStdString();
}

// "Toujours au-dessus" re-creates the window while the list downloads: the worker's report
// still reaches the window, the strip shows the ads and goes on rotating. An ad's text is
// shown as the banner's hint as it came, markup and all.
TEST(MainWindowX11, AdListArrivesAcrossAnAlwaysOnTopToggleAndItsHintIsPlainText) {
  test::TempXdg xdg;
  test::THttpTestServer server;  // answers the requests sent to it as a proxy itself
  server.Serve("/adlistfr.txt",
               test::TReply::Http(200,
                                  "1|<b>Gras</b> <img src=\"x.png\">|http://a.example/\r\n"
                                  "2|<i>Penche</i>|http://b.example/\r\n"));
  server.HoldReplies(true);
  const std::string proxy = "127.0.0.1:" + std::to_string(server.Port());
  // The proxy goes into the store through a first window, which saves it when it goes; the
  // next one starts its first download through it.
  frmMain = new TfrmMain(Application);
  frmMain->pfsMain->SettingByName("Proxy")->SetAsString(proxy);
  frmMain->pfsMain->SettingByName("Proxy Searched")->SetAsBoolean(true);
  TCustomForm::Free(frmMain);
  frmMain = new TfrmMain(Application);
  TfrmMain* main = frmMain;
  ASSERT_EQ(main->pfsMain->SettingByName("Proxy")->AsString(), proxy);
  main->Show();
  // The program runs the rest of FormCreate (the first download) once the window is painted.
  main->FormCreateAfterFirstPaint();
  ASSERT_TRUE(server.WaitForRequest(1, std::chrono::seconds(10))) << "no download started";
  const TWindowHandle before = main->Handle();
  main->mniAlwaysOnTop->Click();
  ASSERT_EQ(main->GetFormStyle(), TFormStyle::fsNormal);
  ASSERT_NE(main->Handle(), before) << "the toggle kept the native window";
  server.HoldReplies(false);

  const std::set<std::string> texts = {"<b>Gras</b> <img src=\"x.png\">", "<i>Penche</i>"};
  auto shown = [&] { return main->lblAd->GetHint(); };
  ASSERT_TRUE(WaitUntil([&] { return texts.count(shown()) == 1; }, 10000))
      << "the report was lost: no ad shows";
  const std::string first = shown();
  EXPECT_EQ(main->lblAd->GetCaption(), " " + first);
  EXPECT_EQ(ShownToolTip(main->lblAd->Widget()->toolTip()), first);
  EXPECT_TRUE(WaitUntil([&] { return shown() != first; }, 10000)) << "no rotation";
  EXPECT_EQ(texts.count(shown()), 1u);
  EXPECT_EQ(ShownToolTip(main->lblAd->Widget()->toolTip()), shown());
  TCustomForm::Free(frmMain);
  frmMain = nullptr;
}

}  // namespace
}  // namespace morvik

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  morvik::testing::XSession x({.window_manager = true});
  ::setenv("DISPLAY", x.DisplayName().c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  static char name[] = "app_forms_x11_test";
  static char* args[] = {name, nullptr};
  static int count = 1;
  new morvik::TApplication(count, args);
  morvik::RegisterSettingsComponents();
  morvik::RegisterShellClasses();
  return RUN_ALL_TESTS();
}
