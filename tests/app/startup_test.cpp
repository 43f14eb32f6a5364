// The program's four windows, created as the program creates them: the main window first and
// alone, the rest of its start-up and the three other forms right after its first paint.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <vector>

#include <gtest/gtest.h>

#include "ads/news.h"
#include "app/about/help.h"
#include "app/main.h"
#include "app/newsize.h"
#include "app/program.h"
#include "platform/shell/versioninfo.h"
#include "settings/formsettings.h"
#include "support/temp_xdg.h"

namespace morvik {
namespace {

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterSettingsComponents();
    RegisterShellClasses();
  }
  void ExpectFourFormsInOrder() {
    ASSERT_EQ(Screen->FormCount(), 4);
    EXPECT_EQ(Screen->Forms(0), frmMain);
    EXPECT_EQ(Screen->Forms(1), frmNewCustomSize);
    EXPECT_EQ(Screen->Forms(2), frmHelp);
    EXPECT_EQ(Screen->Forms(3), frmNews);
    EXPECT_EQ(app.MainForm(), frmMain);
    EXPECT_FALSE(frmNewCustomSize->Showing());
    EXPECT_FALSE(frmHelp->Showing());
    EXPECT_FALSE(frmNews->Showing());
  }
  bool ProxySearched() { return frmMain->pfsMain->SettingByName("Proxy Searched")->AsBoolean(); }

  test::TempXdg xdg;
  int argc = 1;
  char name[16] = "app_startup";
  char* argv[2] = {name, nullptr};
  TApplication app{argc, argv};
};

TEST_F(Startup, TheMainWindowComesFirstAndTheRestFollowsItsFirstPaint) {
  CreateProgramForms(app);
  ASSERT_EQ(Screen->FormCount(), 1);
  EXPECT_EQ(Screen->Forms(0), frmMain);
  EXPECT_FALSE(ProxySearched());  // FormCreate's proxy discovery waits for the paint too

  frmMain->Show();
  QElapsedTimer t;
  t.start();
  while (Screen->FormCount() < 4 && t.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  ExpectFourFormsInOrder();
  EXPECT_TRUE(ProxySearched());
}

TEST_F(Startup, ALoopEndedBeforeThePaintStillCreatesTheOtherForms) {
  std::vector<TCustomForm*> prepared;
  CreateProgramForms(app, [&prepared](TCustomForm& form) { prepared.push_back(&form); });
  EXPECT_EQ(prepared, std::vector<TCustomForm*>{frmMain});
  CreateRemainingForms(app);
  ExpectFourFormsInOrder();
  CreateRemainingForms(app);  // once only
  EXPECT_EQ(Screen->FormCount(), 4);
  // Every form is prepared as it is created, the later ones too (the program keeps them all
  // from writing to a store it cannot use).
  EXPECT_EQ(prepared, (std::vector<TCustomForm*>{frmMain, frmNewCustomSize, frmHelp, frmNews}));
}

}  // namespace
}  // namespace morvik
