// The forms' saves at the end of the program, kept in one transaction from the main window's
// close until the application frees its forms. Each test runs in a process of its own (see
// CMakeLists.txt): the application object exists once per process.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include "ads/news.h"
#include "app/main.h"
#include "app/program.h"
#include "platform/forms/thread.h"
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

// The store exists, as after an earlier run.
void SeedStore() {
  TRegistry reg;
  reg.OpenKey(kKey + "Other", true);
  reg.WriteInteger("x", 1);
  reg.Commit();
}

// Every form of the screen and the application are whole: none is being torn down.
bool FormsWhole() {
  if (!Application || Application->IsDestroying()) return false;
  for (int i = 0; i < Screen->FormCount(); ++i)
    if (Screen->Forms(i)->IsDestroying()) return false;
  return Screen->FormCount() == 4;
}

// A store that cannot take the saves at the end (another program reading it for longer than
// the retries last) is reported as a failed save is, while the forms are whole (End, before
// the application is freed), and none of the forms' saves is kept.
TEST(ClosingSaves, FailedCommitAtTheEndIsReportedWhileTheFormsAreWhole) {
  test::TempXdg xdg;
  TClosingSaves closing;
  Program program;
  std::string reported;
  bool whole = true;
  program.app->OnException = [&](TObject*, const std::exception& e) {
    reported += e.what();
    whole = whole && FormsWhole();
  };
  CreateProgramForms(*program.app);
  closing.Watch(*program.app);
  CreateRemainingForms(*program.app);  // as after the main window's first paint
  SeedStore();
  frmMain->SetLeft(70);
  frmMain->Close();
  ASSERT_TRUE(program.app->Terminated());

  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(xdg.UserStore().c_str(), &reader), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM vals", nullptr, nullptr, nullptr),
            SQLITE_OK);
  closing.End();
  sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(reader);
  EXPECT_NE(reported.find("Failed to save the registry"), std::string::npos) << reported;
  EXPECT_TRUE(whole) << "reported while the forms were being torn down";
  program.app.reset();

  EXPECT_EQ(Committed("frmMain", "Left"), std::nullopt);
  EXPECT_EQ(Committed("frmNews", "Left"), std::nullopt);
}

// A program that does not call End: the forms' saves at their destruction are kept as the
// application frees them, and a failure is not shown from inside its destructor (a box there
// would run over forms half torn down): it is written on standard error.
TEST(ClosingSaves, FailedCommitInsideTheTeardownGoesToStandardError) {
  test::TempXdg xdg;
  TClosingSaves closing;
  Program program;
  int shownWhileTornDown = 0;
  program.app->OnException = [&](TObject*, const std::exception&) {
    if (!FormsWhole()) ++shownWhileTornDown;
  };
  CreateProgramForms(*program.app);
  closing.Watch(*program.app);
  CreateRemainingForms(*program.app);
  SeedStore();
  frmNews->SetLeft(90);
  frmMain->Close();
  ASSERT_TRUE(program.app->Terminated());

  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(xdg.UserStore().c_str(), &reader), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM vals", nullptr, nullptr, nullptr),
            SQLITE_OK);
  ::testing::internal::CaptureStderr();
  program.app.reset();
  const std::string err = ::testing::internal::GetCapturedStderr();
  sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(reader);
  EXPECT_EQ(shownWhileTornDown, 0);
  EXPECT_NE(err.find("Failed to save the registry"), std::string::npos) << err;
  EXPECT_EQ(Committed("frmNews", "Left"), std::nullopt);
}

// A worker like the ad download: it runs until it is told to stop, then writes to the store
// as it ends (the download puts the user's "EnableAutodial" back). `outcome` is 1 once it has
// written, 2 when the store refused.
class TWritingWorker : public TThread {
 public:
  explicit TWritingWorker(std::shared_ptr<std::atomic<int>> outcome)
      : outcome_(std::move(outcome)) {
    SetFreeOnTerminate(true);
    Start();
  }

 protected:
  void Execute() override {
    while (!Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    try {
      TRegistry reg;
      reg.OpenKey(kKey + "Worker", true);
      reg.WriteInteger("Ended", 1);
      reg.Commit();
      outcome_->store(1);
    } catch (const std::exception&) {
      outcome_->store(2);
    }
  }

 private:
  std::shared_ptr<std::atomic<int>> outcome_;
};

// A thread still running when the main window closes is waited for with no write
// transaction held: it writes as it ends, the program ends well within a second, and every
// form's final save is kept. `end`: the program's own way (End, then the application freed),
// else the application freed alone.
void ThreadRunningAtTheClose(bool end) {
  test::TempXdg xdg;
  TClosingSaves closing;
  Program program;
  CreateProgramForms(*program.app);
  closing.Watch(*program.app);
  CreateRemainingForms(*program.app);
  SeedStore();
  auto outcome = std::make_shared<std::atomic<int>>(0);
  new TWritingWorker(outcome);
  frmMain->SetLeft(70);
  frmNews->SetLeft(90);
  frmMain->Close();
  ASSERT_TRUE(program.app->Terminated());

  const auto start = std::chrono::steady_clock::now();
  if (end) closing.End();
  program.app.reset();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(1));
  EXPECT_EQ(outcome->load(), 1) << "the worker could not write as it ended";
  EXPECT_EQ(Committed("Worker", "Ended"), 1);
  EXPECT_EQ(Committed("frmMain", "Left"), 70);
  EXPECT_EQ(Committed("frmNews", "Left"), 90);
}

TEST(ClosingSaves, ThreadRunningAtTheCloseWritesAsItEndsAndEveryFormSaves) {
  ThreadRunningAtTheClose(true);
}

TEST(ClosingSaves, ThreadRunningAtTheCloseWritesAsItEndsAlsoWithoutEnd) {
  ThreadRunningAtTheClose(false);
}

// Whether another connection can write to the store within a second (no lock held).
bool OthersCanWrite() {
  bool ok = false;
  std::thread([&] {
    const auto start = std::chrono::steady_clock::now();
    try {
      TRegistry reg;
      reg.OpenKey(kKey + "Other", true);
      reg.WriteInteger("y", 2);
      reg.Commit();
      ok = std::chrono::steady_clock::now() - start < std::chrono::seconds(1);
    } catch (const std::exception&) {
    }
  }).join();
  return ok;
}

// A box shown in the middle of the close (a question before closing) waits for the user: the
// main window's save made before it is kept first, and nothing holds the store's lock while
// the box is up. The close then goes on in one transaction for the other forms.
TEST(ClosingSaves, NoWriteTransactionIsHeldWhileABoxWaitsForTheUser) {
  test::TempXdg xdg;
  TClosingSaves closing;
  Program program;
  CreateProgramForms(*program.app);
  closing.Watch(*program.app);
  CreateRemainingForms(*program.app);
  SeedStore();
  std::optional<int32_t> seenDuringTheBox;
  bool othersCouldWrite = false;
  frmMain->OnCloseQuery = [&](TObject*, bool&) {
    QTimer::singleShot(0, [&] {
      seenDuringTheBox = Committed("frmMain", "Left");
      othersCouldWrite = OthersCanWrite();
      if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) box->done(0);
    });
    MessageBox(frmMain, "Quitter ?", "Brelvane", MB_OK);
  };
  frmMain->SetLeft(70);
  frmNews->SetLeft(90);
  frmMain->Close();
  ASSERT_TRUE(program.app->Terminated());
  EXPECT_EQ(seenDuringTheBox, 70) << "the save before the box was not kept";
  EXPECT_TRUE(othersCouldWrite) << "a write lock was held while the box waited";
  closing.End();
  EXPECT_EQ(Committed("frmNews", "Left"), 90);
}

// The session manager's save-all: every form's values and what the end of the session writes,
// in one transaction: while the last form saves, another connection sees none of them yet.
TEST(ClosingSaves, SaveAllIsOneTransaction) {
  test::TempXdg xdg;
  TClosingSaves closing;
  Program program;
  CreateProgramForms(*program.app);
  closing.Watch(*program.app);
  CreateRemainingForms(*program.app);
  SeedStore();
  frmMain->SetLeft(40);
  frmNews->SetLeft(90);
  std::optional<int32_t> mainSeen = -1, sessionSeen = -1;
  program.Settings(frmNews)->OnPostSave = [&](TObject*) {
    mainSeen = Committed("frmMain", "Left");
    sessionSeen = Committed("Session", "Ended");
  };
  closing.SaveAll([] {
    TRegistry reg;
    reg.OpenKey(kKey + "Session", true);
    reg.WriteInteger("Ended", 1);
  });
  EXPECT_EQ(mainSeen, std::nullopt) << "the main window's save was committed on its own";
  EXPECT_EQ(sessionSeen, std::nullopt) << "the session's write was committed on its own";
  EXPECT_EQ(Committed("frmMain", "Left"), 40);
  EXPECT_EQ(Committed("frmNews", "Left"), 90);
  EXPECT_EQ(Committed("Session", "Ended"), 1);
  EXPECT_TRUE(OthersCanWrite()) << "the transaction was left open";
}

// The display has gone: the threads are stopped first (a worker writes as it ends), then every
// form saves in one transaction; nothing is shown.
TEST(ClosingSaves, DisplayLostStopsTheThreadsThenSavesInOneTransaction) {
  test::TempXdg xdg;
  TClosingSaves closing;
  Program program;
  int shown = 0;
  program.app->OnException = [&](TObject*, const std::exception&) { ++shown; };
  CreateProgramForms(*program.app);
  closing.Watch(*program.app);
  CreateRemainingForms(*program.app);
  SeedStore();
  auto outcome = std::make_shared<std::atomic<int>>(0);
  new TWritingWorker(outcome);
  frmMain->SetLeft(40);
  frmNews->SetLeft(90);
  std::optional<int32_t> mainSeen = -1;
  program.Settings(frmNews)->OnPostSave = [&](TObject*) {
    mainSeen = Committed("frmMain", "Left");
  };
  const auto start = std::chrono::steady_clock::now();
  closing.DisplayLost();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(outcome->load(), 1) << "the worker could not write as it ended";
  EXPECT_EQ(mainSeen, std::nullopt) << "the main window's save was committed on its own";
  EXPECT_EQ(Committed("frmMain", "Left"), 40);
  EXPECT_EQ(Committed("frmNews", "Left"), 90);
  EXPECT_EQ(shown, 0);
}

}  // namespace
}  // namespace morvik
