// The application object and the screen.
#include "platform/forms/forms.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QIconEngine>
#include <QLibraryInfo>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QTranslator>

#include "platform/forms/forms_p.h"
#include "platform/forms/thread.h"

namespace morvik {

using forms_detail::DevicePixels;
using forms_detail::Guarded;
using forms_detail::HandleLock;
using forms_detail::Handles;
using forms_detail::OnGuiThread;

// The single application object: the TApplication constructor sets it and the destructor clears
// it, so code here tests it for null before use.
TApplication* Application = nullptr;
namespace {
// One screen object lives in this file for the whole process; Screen points at it.
TScreen screenInstance;
}  // namespace
TScreen* Screen = &screenInstance;

namespace forms_detail {

// Sends an exception caught at a boundary to the application's handler while one exists; otherwise
// it becomes a Qt warning, with the message of a std::exception or a bare line for any other type.
void HandleUncaught(std::exception_ptr e) {
  if (Application) {
    Application->HandleException(e);
    return;
  }
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    qWarning("Unhandled exception: %s", ex.what());
  } catch (...) {
    qWarning("Unhandled exception");
  }
}

// Positive codes are cursors registered on the screen; zero and negative codes are built-in
// shapes. Any built-in code not listed here, crDefault among them, gives the arrow, and crNoDrop
// and crNo share the forbidden shape.
QCursor CursorOf(TCursor cursor) {
  if (cursor > 0) return Screen->Cursors(cursor);
  switch (cursor) {
    case crNone:
      return QCursor(Qt::BlankCursor);
    case crCross:
      return QCursor(Qt::CrossCursor);
    case crIBeam:
      return QCursor(Qt::IBeamCursor);
    case crSizeNESW:
      return QCursor(Qt::SizeBDiagCursor);
    case crSizeNS:
      return QCursor(Qt::SizeVerCursor);
    case crSizeNWSE:
      return QCursor(Qt::SizeFDiagCursor);
    case crSizeWE:
      return QCursor(Qt::SizeHorCursor);
    case crUpArrow:
      return QCursor(Qt::UpArrowCursor);
    case crHourGlass:
      return QCursor(Qt::WaitCursor);
    case crDrag:
      return QCursor(Qt::DragMoveCursor);
    case crNoDrop:
    case crNo:
      return QCursor(Qt::ForbiddenCursor);
    case crHSplit:
      return QCursor(Qt::SplitHCursor);
    case crVSplit:
      return QCursor(Qt::SplitVCursor);
    case crAppStart:
      return QCursor(Qt::BusyCursor);
    case crHelp:
      return QCursor(Qt::WhatsThisCursor);
    case crHandPoint:
      return QCursor(Qt::PointingHandCursor);
    case crSizeAll:
      return QCursor(Qt::SizeAllCursor);
    default:
      return QCursor(Qt::ArrowCursor);
  }
}

// The screen's ratio scales the value, which is rounded to the nearest integer; with no screen the
// ratio is 1. E.g. 1920 at ratio 1.25 gives 2400, and 3 at 1.5 gives 4.5, which lround makes 5.
int32_t DevicePixels(QScreen* s, int logical) {
  const qreal dpr = s ? s->devicePixelRatio() : 1.0;
  return static_cast<int32_t>(std::lround(logical * dpr));
}

// OnWait hears of a start only on the GUI thread while the application exists; told_ records it,
// so the destructor sends the matching end only after a start.
TWaitScope::TWaitScope() {
  if (!Application || !OnGuiThread()) return;
  told_ = true;
  Guarded([] { Application->OnWait(Application, true); });
}

TWaitScope::~TWaitScope() {
  // Application is tested again because it may be null by the time the scope ends.
  if (told_ && Application) Guarded([] { Application->OnWait(Application, false); });
}

}  // namespace forms_detail

// --- TScreen ------------------------------------------------------------------------------

QCursor TScreen::Cursors(TCursor index) const {
  // Codes zero and below are built-in shapes; a positive code is looked up first among finished
  // cursors, then among makers.
  if (index <= 0) return forms_detail::CursorOf(index);
  if (const auto it = cursors_.find(index); it != cursors_.end()) return it->second;
  const auto maker = cursorMakers_.find(index);
  // A positive code with neither a cursor nor a maker gives the arrow.
  if (maker == cursorMakers_.end()) return QCursor(Qt::ArrowCursor);
  // A maker runs only once: its cursor is cached and the maker dropped, so later calls find it in
  // cursors_. Since this method is const, both maps are changed through mutable members.
  const QCursor cursor = maker->second();
  cursorMakers_.erase(maker);
  cursors_[index] = cursor;
  return cursor;
}

// A pending maker for the same code is dropped so that a later lookup cannot replace this cursor.
void TScreen::SetCursors(TCursor index, const QCursor& cursor) {
  cursorMakers_.erase(index);
  cursors_[index] = cursor;
}

// A cached cursor for the code is dropped, so the next lookup runs the new maker.
void TScreen::SetCursors(TCursor index, std::function<QCursor()> make) {
  cursors_.erase(index);
  cursorMakers_[index] = std::move(make);
}

// At most one override cursor is kept on Qt's stack: the first non-default cursor pushes it, later
// ones change it in place, and crDefault pops it. cursor_ tells which case applies, so pushes and
// pops stay paired.
void TScreen::SetCursor(TCursor cursor) {
  // Without a widget application there is no override cursor, so only the code is remembered.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    cursor_ = cursor;
    return;
  }
  if (cursor == crDefault) {
    if (cursor_ != crDefault) QApplication::restoreOverrideCursor();
  } else if (cursor_ == crDefault) {
    QApplication::setOverrideCursor(forms_detail::CursorOf(cursor));
  } else {
    QApplication::changeOverrideCursor(forms_detail::CursorOf(cursor));
  }
  cursor_ = cursor;
}

// The primary screen's size in device pixels, or 0 when there is no screen; Height works the same
// way.
int32_t TScreen::Width() const {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? DevicePixels(s, s->geometry().width()) : 0;
}

int32_t TScreen::Height() const {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? DevicePixels(s, s->geometry().height()) : 0;
}

// Null when no window is active or the active window belongs to no registered form.
TCustomForm* TScreen::ActiveForm() const {
  QWidget* active = QApplication::activeWindow();
  for (TCustomForm* f : forms_)
    if (f->Widget() == active) return f;
  return nullptr;
}

// --- TApplication ---------------------------------------------------------------------------

namespace {

// The Qt application; its notify is the last guard against an exception reaching Qt.
class MorvikQApplication : public QApplication {
 public:
  MorvikQApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  // An exception thrown while an event is delivered stops here, goes to HandleUncaught, and the
  // event is reported as not handled.
  bool notify(QObject* receiver, QEvent* e) override {
    try {
      return QApplication::notify(receiver, e);
    } catch (...) {
      forms_detail::HandleUncaught(std::current_exception());
      return false;
    }
  }
};

}  // namespace

MORVIK_IMPLEMENT_CLASS(TApplication, TComponent) {}

namespace {

// An icon of the style, fetched when it is first drawn or measured.
class TDeferredStyleIcon : public QIconEngine {
 public:
  // A QPointer holds the style, so a deleted style gives an empty icon instead of a dangling
  // pointer.
  TDeferredStyleIcon(QStyle* style, QStyle::StandardPixmap which) : style_(style), which_(which) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Icon().pixmap(size, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Icon().actualSize(size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return Icon().availableSizes(mode, state);
  }
  // A copy starts unloaded and fetches its own icon on first use.
  QIconEngine* clone() const override { return new TDeferredStyleIcon(style_, which_); }

 private:
  // The fetch is tried only once: loaded_ is set even when the style is gone.
  QIcon& Icon() {
    if (!loaded_ && style_) icon_ = style_->standardIcon(which_);
    loaded_ = true;
    return icon_;
  }
  QPointer<QStyle> style_;
  QStyle::StandardPixmap which_;
  bool loaded_ = false;
  QIcon icon_;
};

// The application's style, with one change nobody sees: the arrows of a toolbar's overflow
// button are read when that button is drawn, not when a toolbar is built. Reading them
// loads every image format plugin's description, a cost of each start for a button that
// shows only when a toolbar does not fit.
class TApplicationStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  // Only the two overflow arrows are deferred; every other icon comes from the base style at once.
  QIcon standardIcon(StandardPixmap which, const QStyleOption* option,
                     const QWidget* widget) const override {
    if (which == SP_ToolBarHorizontalExtensionButton || which == SP_ToolBarVerticalExtensionButton)
      return QIcon(new TDeferredStyleIcon(baseStyle(), which));
    return QProxyStyle::standardIcon(which, option, widget);
  }
};

}  // namespace

// A Qt application is created only when none exists, and ownQApp_ owns it; one made elsewhere is
// used as it is and is not deleted here.
TApplication::TApplication(int& argc, char** argv) : TComponent(nullptr) {
  if (!QCoreApplication::instance()) ownQApp_ = std::make_unique<MorvikQApplication>(argc, argv);
  Application = this;
  // Only widget applications get the proxy style, and a style that already is one is not wrapped
  // again.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) &&
      !dynamic_cast<TApplicationStyle*>(QApplication::style()))
    QApplication::setStyle(new TApplicationStyle(QApplication::style()));
  forms_detail::ResetGuiCalls();
  // Closing the last window does not end the program; Terminate does.
  QApplication::setQuitOnLastWindowClosed(false);
  translator_ = std::make_unique<QTranslator>();
  // The translation named here is installed only when it loads from Qt's translations path;
  // otherwise Qt's own texts stay as they are.
  if (translator_->load(QStringLiteral("qtbase_fr"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator_.get());
  RegisterFormsClasses();
  // Idle runs whenever the GUI thread's dispatcher is about to block, that is, when no event is
  // waiting. Guarded keeps exceptions out of Qt, and the connection is stored so the destructor
  // can break it.
  if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(qApp->thread()))
    idleConnection_ = QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, qApp,
                                       [this] { Guarded([this] { Idle(); }); });
}

TApplication::~TApplication() {
  // From here an error is written on standard error, never shown in a box (HandleException):
  // the forms are being torn down.
  Destroying();
  // The connection is broken first, so no idle pass runs over forms being torn down.
  QObject::disconnect(idleConnection_);
  ReleaseCapture();
  Screen->SetCursor(crDefault);
  // Forms are destroyed only after the threads have stopped.
  const bool threadsDone = StopThreads();
  if (threadsDone) {
    // Every form gets BeforeDestruction, last component first, before any component is destroyed.
    for (int i = ComponentCount() - 1; i >= 0; --i)
      if (auto* f = dynamic_cast<TCustomForm*>(Components(i))) f->BeforeDestruction();
    DestroyComponents();
  } else {
    // A thread that did not stop may still use what the forms own: they stay allocated until
    // the process ends.
    while (ComponentCount() > 0) RemoveComponent(Components(ComponentCount() - 1));
  }
  // Qt keeps only a pointer to an installed translator, so it is removed before it is freed.
  if (translator_) QCoreApplication::removeTranslator(translator_.get());
  translator_.reset();
  // Application is cleared before the owned Qt application goes, so code running during that
  // teardown finds no application.
  Application = nullptr;
  ownQApp_.reset();
}

// True when no thread is left running. False when TerminateAll did not end them within
// threadTimeoutMs_, and the destructor then leaves the forms allocated.
bool TApplication::StopThreads() {
  // From here nothing reaches the forms from other threads: posts fail, waits end.
  {
    std::lock_guard<std::mutex> g(HandleLock());
    Handles().clear();
  }
  forms_detail::EndGuiCalls();
  // With no thread running there is nothing to wait for, and OnWait is not told.
  if (TThread::RunningCount() == 0) return true;
  // OnWait hears of the start and end of the termination, which can take up to the timeout.
  forms_detail::TWaitScope wait;
  return TThread::TerminateAll(threadTimeoutMs_);
}

// The first form created becomes the main form and gets its handle at once; later forms leave the
// main form as it is.
void TApplication::FormCreated(TCustomForm* form) {
  if (!mainForm_) {
    mainForm_ = form;
    form->Handle();
  }
}

// Nothing happens without a main form or after Terminate. exec is entered again while terminated_
// is false, so an event loop that returns for any other reason does not end Run.
void TApplication::Run() {
  if (!mainForm_ || terminated_) return;
  if (showMainForm_) {
    try {
      mainForm_->Show();
    } catch (...) {
      HandleException(std::current_exception());
    }
  }
  while (!terminated_) QApplication::exec();
}

void TApplication::Terminate() {
  // The flag is set before exit, so the loop in Run does not enter exec again.
  terminated_ = true;
  QCoreApplication::exit(0);
}

void TApplication::ProcessMessages() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::Idle() {
  // Re-entry guard: an idle pass started inside another, for instance through a nested event loop
  // in an OnUpdate, returns at once.
  if (inIdle_) return;
  inIdle_ = true;
  try {
    QWidget* modal = QApplication::activeModalWidget();
    // A copy is walked because an update handler may create or free forms; each form is checked
    // against the live list, so one freed meanwhile is skipped.
    for (TCustomForm* f : std::vector<TCustomForm*>(Screen->forms_)) {
      const auto& forms = Screen->forms_;
      if (std::find(forms.begin(), forms.end(), f) == forms.end()) continue;
      // A form blocked by a modal one is not updated, as the platform skips disabled windows.
      if (!f->Showing() || (modal && modal != f->Widget())) continue;
      f->UpdateActions();
    }
    bool done = true;
    OnIdle(this, done);
  } catch (...) {
    // The guard is cleared before the exception leaves, so later idle passes still run.
    inIdle_ = false;
    throw;
  }
  inIdle_ = false;
}

void TApplication::EndSession() {
  // A copy of the list is walked, so a form's handler can change the list without upsetting the
  // loop.
  for (TCustomForm* f : std::vector<TCustomForm*>(Screen->forms_)) f->Perform(WM_ENDSESSION, 1, 0);
}

// Any exception becomes a call to the std::exception overload; one of another type becomes an
// Exception with the text "Exception".
void TApplication::HandleException(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    HandleException(ex);
  } catch (...) {
    HandleException(Exception("Exception"));
  }
}

// Order: while the application is being destroyed the text becomes a warning; otherwise
// OnException handles it when assigned; otherwise a message box shows it.
void TApplication::HandleException(const std::exception& e) {
  if (IsDestroying()) {
    // A box now would run an event loop over forms half torn down: the text goes where it can.
    qWarning("%s", e.what());
    return;
  }
  if (OnException.Assigned()) {
    OnException(this, e);
    return;
  }
  std::string text = e.what();
  // A full stop is added unless the text already ends in one or is empty: "File not found" becomes
  // "File not found.".
  if (!text.empty() && text.back() != '.') text += '.';
  std::string caption = title_;
  // The caption is title_, or Qt's application name when title_ is empty.
  if (caption.empty()) caption = forms_detail::S(QCoreApplication::applicationName());
  // Owned by the main form, the box shows above it, also when the main form stays on top.
  TCustomForm* owner = OnGuiThread() && MainForm() && MainForm()->Showing() ? MainForm() : nullptr;
  MessageBox(owner, text, caption, MB_OK | MB_ICONERROR);
}

// The flag is stored for forms made later, and each form that already has a handle has its taskbar
// entry hidden now.
void TApplication::HideTaskbarButton() {
  taskbarHidden_ = true;
  for (TCustomForm* f : Screen->forms_)
    if (f->HandleAllocated()) forms_detail::SetSkipTaskbar(f->Widget());
}

// True only when the main form exists, is minimized and is showing.
bool TApplication::Minimized() const {
  return mainForm_ && mainForm_->GetWindowState() == TWindowState::wsMinimized &&
         mainForm_->Showing();
}

void TApplication::Minimize() {
  if (mainForm_) mainForm_->SetWindowState(TWindowState::wsMinimized);
}

void TApplication::Restore() {
  if (mainForm_) mainForm_->SetWindowState(TWindowState::wsNormal);
}

}  // namespace morvik
