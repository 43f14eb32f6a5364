// The program's four windows, created as the program creates them.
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

TEST(Startup, CreatesTheFourFormsInOrderWithTheMainWindowFirst) {
  test::TempXdg xdg;
  int argc = 1;
  char name[] = "app_startup_test";
  char* argv[] = {name, nullptr};
  TApplication app(argc, argv);
  RegisterSettingsComponents();
  RegisterShellClasses();
  CreateProgramForms(app);
  ASSERT_EQ(Screen->FormCount(), 4);
  EXPECT_EQ(Screen->Forms(0), frmMain);
  EXPECT_EQ(Screen->Forms(1), frmNewCustomSize);
  EXPECT_EQ(Screen->Forms(2), frmHelp);
  EXPECT_EQ(Screen->Forms(3), frmNews);
  EXPECT_EQ(app.MainForm(), frmMain);
  EXPECT_FALSE(frmNewCustomSize->Showing());
  EXPECT_FALSE(frmNews->Showing());
}

}  // namespace
}  // namespace morvik
