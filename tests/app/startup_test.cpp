// The program's four windows, created as the program creates them: the main window first and
// alone, the rest of its start-up right after its first paint, each other form when first
// asked for (or at the end of the run), always in their order.
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>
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

TEST_F(Startup, TheMainWindowComesFirstAndAloneTheOthersWhenFirstAskedFor) {
  std::vector<TCustomForm*> prepared;
  CreateProgramForms(app, [&prepared](TCustomForm& form) { prepared.push_back(&form); });
  ASSERT_EQ(Screen->FormCount(), 1);
  EXPECT_EQ(Screen->Forms(0), frmMain);
  EXPECT_FALSE(ProxySearched());  // FormCreate's proxy discovery waits for the paint

  frmMain->Show();
  QElapsedTimer t;
  t.start();
  while (!ProxySearched() && t.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_TRUE(ProxySearched());
  EXPECT_EQ(Screen->FormCount(), 1) << "a form nobody asked for was made after the paint";

  // The about box first: the custom-size dialog, before it in the order, comes with it.
  TfrmHelp& help = HelpForm();
  EXPECT_EQ(&help, frmHelp);
  ASSERT_EQ(Screen->FormCount(), 3);
  EXPECT_EQ(Screen->Forms(1), frmNewCustomSize);
  EXPECT_EQ(Screen->Forms(2), frmHelp);
  EXPECT_EQ(&NewCustomSizeForm(), frmNewCustomSize);
  EXPECT_EQ(&HelpForm(), frmHelp);
  EXPECT_EQ(Screen->FormCount(), 3);
  EXPECT_EQ(&NewsForm(), frmNews);
  ExpectFourFormsInOrder();
  CreateRemainingForms(app);
  EXPECT_EQ(Screen->FormCount(), 4);
  EXPECT_EQ(prepared, (std::vector<TCustomForm*>{frmMain, frmNewCustomSize, frmHelp, frmNews}));
}

// The main window's commands ask for their dialog: made the first time, the same one after.
TEST_F(Startup, CommandsMakeTheirDialogTheFirstTimeAndShowTheSameOneAfter) {
  CreateProgramForms(app);
  const struct {
    TAction* command;
    std::function<TCustomForm*()> form;
    int forms;  // on the screen once it has been shown
  } cases[] = {{frmMain->actNew, [] { return frmNewCustomSize; }, 2},
               {frmMain->actHelp, [] { return frmHelp; }, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command->GetName());
    TCustomForm* first = nullptr;
    for (int i = 0; i < 2; ++i) {
      QWidget* shown = nullptr;
      QTimer answer;
      QObject::connect(&answer, &QTimer::timeout, [&] {
        if (QWidget* w = QApplication::activeModalWidget(); w && !shown) {
          shown = w;
          c.form()->SetModalResult(mrCancel);
        }
      });
      answer.start(10);
      c.command->Execute();
      ASSERT_NE(c.form(), nullptr);
      EXPECT_EQ(shown, c.form()->Widget());
      if (!first) first = c.form();
      EXPECT_EQ(c.form(), first);
      EXPECT_EQ(Screen->FormCount(), c.forms);
    }
  }
  EXPECT_EQ(Screen->Forms(1), frmNewCustomSize);
  EXPECT_EQ(Screen->Forms(2), frmHelp);
}

TEST_F(Startup, TheFormsNeverAskedForAreCreatedAtTheEnd) {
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
