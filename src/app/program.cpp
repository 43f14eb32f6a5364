#include "app/program.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <utility>

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "ads/news.h"
#include "app/about/help.h"
#include "app/main.h"
#include "app/newsize.h"
#include "platform/forms/forms.h"
#include "platform/registry/registry.h"
#include "settings/formsettings.h"

namespace morvik {

namespace {

// Runs `then` once, right after the first paint of a top-level widget. The paint happens
// while its window's first exposure is handled (the toolkit draws and flushes there); a
// zero-time timer started then fires once that is done.
class TFirstPaint : public QObject {
 public:
  TFirstPaint(QWidget* widget, std::function<void()> then)
      : QObject(widget), widget_(widget), then_(std::move(then)) {
    widget_->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_ && event->type() == QEvent::Show && widget_->windowHandle()) {
      widget_->removeEventFilter(this);
      widget_->windowHandle()->installEventFilter(this);
    } else if (event->type() == QEvent::Expose && watched == widget_->windowHandle() &&
               widget_->windowHandle()->isExposed()) {
      watched->removeEventFilter(this);
      QTimer::singleShot(0, this, [this] {
        const std::function<void()> then = std::move(then_);
        deleteLater();
        then();
      });
    }
    return false;
  }

 private:
  QWidget* widget_;
  std::function<void()> then_;
};

// A form's global keeps its value after the form is gone: ask the screen.
bool Exists(const TCustomForm* form) {
  for (int i = 0; form && i < Screen->FormCount(); ++i)
    if (Screen->Forms(i) == form) return true;
  return false;
}

// What CreateProgramForms was given, for the forms created later.
std::function<void(TCustomForm&)> gPrepare;

template <class T>
void CreateOnce(TApplication& app, T*& form) {
  if (Exists(form)) return;
  app.CreateForm(form);
  if (gPrepare) gPrepare(*form);
}

// The forms after the main window, up to the `last`th of them (1 to 3), each created unless it
// exists. Those before the one asked for come first, so that the forms always stand in the
// start-up order: the order in which they make their last saves and are freed.
void CreateLaterForms(TApplication& app, int last) {
  CreateOnce(app, frmNewCustomSize);
  if (last >= 2) CreateOnce(app, frmHelp);
  if (last >= 3) CreateOnce(app, frmNews);
}

}  // namespace

TfrmNewCustomSize& NewCustomSizeForm() {
  CreateLaterForms(*Application, 1);
  return *frmNewCustomSize;
}

TfrmHelp& HelpForm() {
  CreateLaterForms(*Application, 2);
  return *frmHelp;
}

TfrmNews& NewsForm() {
  CreateLaterForms(*Application, 3);
  return *frmNews;
}

void CreateRemainingForms(TApplication& app) {
  CreateLaterForms(app, 3);
}

void CreateProgramForms(TApplication& app, std::function<void(TCustomForm&)> prepare) {
  gPrepare = std::move(prepare);
  app.CreateForm(frmMain);
  if (gPrepare) gPrepare(*frmMain);
  new TFirstPaint(frmMain->Widget(), [] {
    if (frmMain) frmMain->FormCreateAfterFirstPaint();
  });
}

// --- the saves at the end, kept together ---------------------------------------------------

struct TClosingSaves::State {
  TApplication* app = nullptr;      // null once it is being freed
  std::unique_ptr<RegBatch> batch;  // the closing transaction, while it is open
  bool closing = false;             // from the main window's close that ends the run to End
  int waits = 0;                    // waits of the program under way (TApplication::OnWait)
  bool canShow = true;              // false once the display has gone

  // The closing transaction is open while a close is under way and the program waits for
  // nothing.
  void Open() {
    if (closing && waits == 0 && !batch) batch = std::make_unique<RegBatch>();
  }
  // Keeps what was saved since Open.
  void Keep() {
    if (!batch) return;
    const LONG rc = batch->Commit();
    batch.reset();
    if (rc == ERROR_SUCCESS) return;
    Report(ERegistryException("Failed to save the registry: " + RegErrorText(rc)));
  }
  // Through the application's exception handling while it lives (it writes on stderr itself
  // once it is being freed), else on stderr.
  void Report(const std::exception& e) {
    if (app && canShow) {
      app->HandleException(e);
    } else {
      std::fprintf(stderr, "%s\n", e.what());
    }
  }
  void Report(const std::exception_ptr& e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      Report(ex);
    } catch (...) {
      Report(Exception("Exception"));
    }
  }
};

namespace {

// Freed by the application right after its forms have had their WM_DESTROY, before the forms
// themselves (the application frees what it owns last to first).
class TClosingSavesEnd : public TComponent {
 public:
  TClosingSavesEnd(TApplication* app, std::shared_ptr<TClosingSaves::State> state)
      : TComponent(app), state_(std::move(state)) {}
  ~TClosingSavesEnd() override {
    // Inside the application's destructor: nothing may be shown from here.
    state_->app = nullptr;
    state_->closing = false;
    try {
      state_->Keep();
    } catch (...) {  // nothing may leave the application's destructor
    }
  }

 private:
  std::shared_ptr<TClosingSaves::State> state_;
};

// The settings save of every form: all of them, or (`final`) the save each form's destruction
// would make, after which the form saves nothing more. A failed save leaves the others to go
// on; the first failure is returned.
std::exception_ptr SaveForms(bool final) {
  std::exception_ptr failed;
  for (int i = 0; i < Screen->FormCount(); ++i) {
    TCustomForm* form = Screen->Forms(i);
    // In the order their filters see the form's messages (the one created last first), as the
    // saves of a hidden or closed form run: the form's values are stored in one order.
    for (int c = form->ComponentCount() - 1; c >= 0; --c) {
      auto* settings = dynamic_cast<TPFormSettings*>(form->Components(c));
      if (!settings) continue;
      try {
        if (final) {
          settings->SaveUnlessSaved();
        } else {
          settings->SaveSettings();
        }
      } catch (...) {
        if (!failed) failed = std::current_exception();
      }
      if (final) settings->SavedSinceShow = true;  // told now, not again as the form goes
    }
  }
  return failed;
}

}  // namespace

TClosingSaves::TClosingSaves() : state_(std::make_shared<State>()) {}

TClosingSaves::~TClosingSaves() {
  // End was not called and the application did not free its forms (a thread that would not
  // stop): what the close saved is all there is to keep.
  state_->app = nullptr;
  state_->closing = false;
  state_->Keep();
}

void TClosingSaves::Watch(TApplication& app) {
  std::shared_ptr<State> state = state_;
  state->app = &app;
  new TClosingSavesEnd(&app, state);
  // Before every wait the saves so far are kept; after it the closing transaction goes on.
  TWaitEvent previousOnWait = app.OnWait;
  app.OnWait = [state, previousOnWait](TObject* sender, bool begins) {
    if (begins) {
      if (state->waits++ == 0) state->Keep();
    } else if (state->waits > 0 && --state->waits == 0) {
      state->Open();
    }
    previousOnWait(sender, begins);
  };
  // An error is shown in a box that waits for the user: keep what came before it first, and
  // gather what follows in a new transaction.
  TExceptionEvent previousOnException = app.OnException;
  app.OnException = [state, previousOnException](TObject* sender, const std::exception& e) {
    state->Keep();
    if (previousOnException) {
      previousOnException(sender, e);
    } else if (TApplication* a = state->app) {
      const TExceptionEvent mine = a->OnException;
      a->OnException = TExceptionEvent();
      a->HandleException(e);
      a->OnException = mine;
    }
    state->Open();
  };
  TCustomForm* main = app.MainForm();
  if (!main) return;
  const TWndMethod previous = main->GetWindowProc();
  main->SetWindowProc([state, previous](TMessage& message) {
    if (message.Msg != WM_CLOSE) {
      previous(message);
      return;
    }
    state->closing = true;
    state->Open();
    try {
      previous(message);
    } catch (...) {
      state->closing = state->app && state->app->Terminated();
      state->Keep();
      throw;
    }
    const bool ending = state->app && state->app->Terminated();
    if (!ending) state->closing = false;
    if (!ending || QApplication::activeModalWidget()) state->Keep();
  });
}

void TClosingSaves::End() {
  State& state = *state_;
  TApplication* app = state.app;
  if (!app) return;
  // Waited for with the closing transaction kept first (OnWait): a worker that ends writes too.
  app->StopThreads();
  state.closing = true;
  state.Open();
  const std::exception_ptr failed = SaveForms(true);
  state.closing = false;
  state.Keep();
  if (failed) state.Report(failed);
}

void TClosingSaves::SaveAll(const std::function<void()>& first) {
  State& state = *state_;
  // One transaction whatever the program is doing: this pass waits for nothing.
  if (!state.batch) state.batch = std::make_unique<RegBatch>();
  std::exception_ptr failed;
  try {
    if (first) first();
  } catch (...) {
    failed = std::current_exception();
  }
  if (std::exception_ptr f = SaveForms(false); f && !failed) failed = f;
  state.Keep();
  if (failed) state.Report(failed);
  state.Open();  // a close under way goes on in a new transaction
}

void TClosingSaves::DisplayLost() {
  // Before anything asks the dead connection (Xlib ends the process at the first request):
  // the forms save what they last knew of their windows.
  morvik::DisplayLost();
  state_->canShow = false;
  if (state_->app) state_->app->StopThreads();
  SaveAll();
}

}  // namespace morvik
