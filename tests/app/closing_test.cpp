// The forms' saves at the end of the program, kept in one transaction from the main window's
// close until the application frees its forms. Each test runs in a process of its own (see
// CMakeLists.txt): the application object exists once per process.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "ads/news.h"
#include "app/main.h"
#include "app/program.h"
#include "platform/registry/registry.h"
#include "platform/shell/versioninfo.h"
#include "settings/formsettings.h"
#include "support/temp_xdg.h"

namespace morvik {
namespace {

const std::string kKey = "Software\\Velmarin Software\\Morvik\\1.0\\";

// What another program reading the store sees: a value read on a thread of its own, which
// has its own connection to the store and sees only what was committed.
std::optional<int32_t> Committed(const std::string& form, const std::string& name) {
  std::optional<int32_t> result;
  std::thread([&] {
    TRegistry reg(KEY_READ);
    if (reg.OpenKey(kKey + form, false) && reg.ValueExists(name)) result = reg.ReadInteger(name);
  }).join();
  return result;
}

struct Program {
  Program() {
    app = std::make_unique<TApplication>(argc, argv);
    RegisterSettingsComponents();
    RegisterShellClasses();
  }
  TPFormSettings* Settings(TCustomForm* form) {
    for (int c = 0; c < form->ComponentCount(); ++c)
      if (auto* s = dynamic_cast<TPFormSettings*>(form->Components(c))) return s;
    return nullptr;
  }
  int argc = 1;
  char name[20] = "app_closing_test";
  char* argv[2] = {name, nullptr};
  std::unique_ptr<TApplication> app;
};

TEST(ClosingSaves, EveryFormSavesInOneTransactionKeptOnceTheLastHasSaved) {
  test::TempXdg xdg;
  TClosingSaves closing;
  Program program;
  CreateProgramForms(*program.app);
  closing.Watch(*program.app);
  CreateRemainingForms(*program.app);  // as after the main window's first paint

  // A close that does not end the program leaves it waiting for the user: kept at once.
  frmMain->SetLeft(40);
  frmMain->OnCloseQuery = [](TObject*, bool& canClose) { canClose = false; };
  frmMain->Close();
  ASSERT_FALSE(program.app->Terminated());
  EXPECT_EQ(Committed("frmMain", "Left"), 40);

  frmMain->OnCloseQuery = TCloseQueryEvent();
  program.Settings(frmMain)->SavedSinceShow = false;
  frmMain->SetLeft(70);
  frmNews->SetLeft(90);
  frmMain->Close();
  ASSERT_TRUE(program.app->Terminated());
  // The main window has saved, in the transaction that the other forms join.
  EXPECT_EQ(Committed("frmMain", "Left"), 40);
  EXPECT_EQ(Committed("frmNews", "Left"), std::nullopt);

  program.app.reset();
  EXPECT_EQ(Committed("frmMain", "Left"), 70);
  EXPECT_EQ(Committed("frmNews", "Left"), 90);
}

// A store that cannot take the saves at the end (another program reading it for longer than
// the retries last) is reported as a failed save is, and none of the forms' saves is kept.
TEST(ClosingSaves, FailedCommitAtTheEndIsReported) {
  test::TempXdg xdg;
  TClosingSaves closing;
  Program program;
  std::string reported;
  program.app->OnException = [&](TObject*, const std::exception& e) { reported += e.what(); };
  CreateProgramForms(*program.app);
  closing.Watch(*program.app);
  CreateRemainingForms(*program.app);  // as after the main window's first paint
  {
    TRegistry reg;  // the store exists, as after an earlier run
    reg.OpenKey(kKey + "Other", true);
    reg.WriteInteger("x", 1);
    reg.Commit();
  }
  frmMain->SetLeft(70);
  frmMain->Close();
  ASSERT_TRUE(program.app->Terminated());

  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(xdg.UserStore().c_str(), &reader), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM vals", nullptr, nullptr, nullptr),
            SQLITE_OK);
  program.app.reset();
  sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(reader);

  EXPECT_NE(reported.find("Failed to save the registry"), std::string::npos) << reported;
  EXPECT_EQ(Committed("frmMain", "Left"), std::nullopt);
  EXPECT_EQ(Committed("frmNews", "Left"), std::nullopt);
}

}  // namespace
}  // namespace morvik
