#include "app/program.h"

#include <cstdio>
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

}  // namespace

void CreateRemainingForms(TApplication& app) {
  CreateOnce(app, frmNewCustomSize);
  CreateOnce(app, frmHelp);
  CreateOnce(app, frmNews);
}

void CreateProgramForms(TApplication& app, std::function<void(TCustomForm&)> prepare) {
  gPrepare = std::move(prepare);
  app.CreateForm(frmMain);
  if (gPrepare) gPrepare(*frmMain);
  new TFirstPaint(frmMain->Widget(), [&app] {
    if (!frmMain) return;
    frmMain->FormCreateAfterFirstPaint();
    CreateRemainingForms(app);
  });
}

// --- the saves at the end, kept together ---------------------------------------------------

struct TClosingSaves::State {
  TApplication* app = nullptr;  // null once it has gone
  std::unique_ptr<RegBatch> batch;

  void Begin() {
    if (!batch) batch = std::make_unique<RegBatch>();
  }
  // Keeps what was saved since Begin.
  void Keep() {
    if (!batch) return;
    const LONG rc = batch->Commit();
    batch.reset();
    if (rc == ERROR_SUCCESS) return;
    const ERegistryException failure("Failed to save the registry: " + RegErrorText(rc));
    if (app) {
      app->HandleException(failure);
    } else {
      std::fprintf(stderr, "%s\n", failure.what());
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
    try {
      state_->Keep();
    } catch (...) {  // nothing may leave the application's destructor
    }
    state_->app = nullptr;
  }

 private:
  std::shared_ptr<TClosingSaves::State> state_;
};

}  // namespace

TClosingSaves::TClosingSaves() : state_(std::make_shared<State>()) {}

TClosingSaves::~TClosingSaves() {
  // The application did not free its forms (a thread that would not stop): the main window's
  // save is all there is to keep.
  state_->app = nullptr;
  state_->Keep();
}

void TClosingSaves::Watch(TApplication& app) {
  std::shared_ptr<State> state = state_;
  state->app = &app;
  new TClosingSavesEnd(&app, state);
  // An error is shown in a box that waits for the user: keep what came before it first, and
  // gather what follows in a new transaction.
  TExceptionEvent previousOnException = app.OnException;
  app.OnException = [state, previousOnException](TObject* sender, const std::exception& e) {
    const bool closing = state->batch != nullptr;
    state->Keep();
    if (previousOnException) {
      previousOnException(sender, e);
    } else if (TApplication* a = state->app) {
      const TExceptionEvent mine = a->OnException;
      a->OnException = TExceptionEvent();
      a->HandleException(e);
      a->OnException = mine;
    }
    if (closing) state->Begin();
  };
  TCustomForm* main = app.MainForm();
  if (!main) return;
  const TWndMethod previous = main->GetWindowProc();
  main->SetWindowProc([state, previous](TMessage& message) {
    if (message.Msg != WM_CLOSE) {
      previous(message);
      return;
    }
    state->Begin();
    try {
      previous(message);
    } catch (...) {
      state->Keep();
      throw;
    }
    const bool ending = state->app && state->app->Terminated();
    if (!ending || QApplication::activeModalWidget()) state->Keep();
  });
}

}  // namespace morvik
