// The application's life in one program: forms created in order, the main form shown by Run,
// closing it ends the loop, and the application frees its forms with their last messages.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QTimer>

#include "platform/forms/forms.h"
#include "platform/forms/thread.h"

namespace morvik {
namespace {

std::vector<std::string> events;

class TLoggedForm : public TForm {
  MORVIK_CLASS(TLoggedForm, TForm)
 public:
  explicit TLoggedForm(TComponent* owner) : TForm(owner) {
    seenAsGlobal = (created == nullptr) ? false : (*created == this);
    OnShow = [this](TObject*) { events.push_back(GetName() + " show"); };
    OnDestroy = [this](TObject*) { events.push_back(GetName() + " destroy"); };
    const TWndMethod previous = GetWindowProc();
    SetWindowProc([this, previous](TMessage& m) {
      if (m.Msg == WM_CLOSE) events.push_back(GetName() + " WM_CLOSE");
      if (m.Msg == WM_DESTROY) events.push_back(GetName() + " WM_DESTROY");
      previous(m);
    });
  }
  static TLoggedForm** created;
  bool seenAsGlobal = false;
};
MORVIK_IMPLEMENT_CLASS(TLoggedForm, TForm) {}
TLoggedForm** TLoggedForm::created = nullptr;

class TSlowThread : public TThread {
 public:
  TSlowThread() {
    SetFreeOnTerminate(true);
    Start();
  }

 protected:
  void Execute() override {
    while (!Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

TEST(Application, RunShowsTheMainFormAndEndsWhenItCloses) {
  int argc = 1;
  char name[] = "app_test";
  char* argv[] = {name, nullptr};
  auto app = std::make_unique<TApplication>(argc, argv);
  TLoggedForm* frmMain = nullptr;
  TLoggedForm* frmHelp = nullptr;
  TLoggedForm::created = &frmMain;
  app->CreateForm(frmMain);
  frmMain->SetName("frmMain");
  TLoggedForm::created = &frmHelp;
  app->CreateForm(frmHelp);
  frmHelp->SetName("frmHelp");
  EXPECT_TRUE(frmMain->seenAsGlobal);  // the global is set before the constructor runs
  EXPECT_EQ(app->MainForm(), frmMain);

  new TSlowThread();  // still running at the end: asked to stop
  QTimer::singleShot(0, [&] {
    events.push_back(std::string("main showing ") + (frmMain->Showing() ? "yes" : "no"));
    frmMain->Close();
  });
  app->Run();
  EXPECT_TRUE(app->Terminated());
  app.reset();
  EXPECT_EQ(TThread::RunningCount(), 0);
  EXPECT_EQ(events, (std::vector<std::string>{
                        "frmMain show", "main showing yes", "frmMain WM_CLOSE", "frmHelp destroy",
                        "frmHelp WM_DESTROY", "frmMain destroy", "frmMain WM_DESTROY"}));
}

}  // namespace
}  // namespace morvik
