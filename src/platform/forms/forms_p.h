// Internals shared by the forms' sources.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <QCursor>
#include <QEvent>
#include <QMargins>
#include <QRect>
#include <QString>
#include <QWidget>

#include "platform/forms/graphics.h"
#include "platform/forms/messages.h"

class QScreen;

#include "platform/forms/geometry.h"

namespace morvik {
class TCustomForm;
}  // namespace morvik

namespace morvik::forms_detail {

// The handle table (messages.cpp, where its invariants are): the native window ids of live
// forms and their widgets, for PostMessage from any thread. Read and changed under HandleLock.
struct HandleEntry {
  QWidget* widget;
  TCustomForm* form;
};

std::mutex& HandleLock();
std::map<TWindowHandle, HandleEntry>& Handles();

// A posted message on its way to the form's widget, which hands it to the form.
extern const QEvent::Type kMessageEventType;

class MessageEvent : public QEvent {
 public:
  explicit MessageEvent(const TMessage& m) : QEvent(kMessageEventType), message(m) {}
  TMessage message;
};

// True on the GUI thread of a running application.
bool OnGuiThread();

// A size in the screen's device pixels (logical pixels times the screen's ratio).
int32_t DevicePixels(QScreen* s, int logical);

// Every call from Qt into program code (events, timers, actions) goes through here: an
// exception must not unwind through Qt, so it is shown the way the message loop shows one.
void HandleUncaught(std::exception_ptr e);

template <class F>
void Guarded(F&& f) noexcept {
  try {
    f();
  } catch (...) {
    HandleUncaught(std::current_exception());
  }
}

// A wait of the GUI thread for something other than its own events, told to the application
// (TApplication::OnWait) as it begins and as it ends. Does nothing on other threads.
class TWaitScope {
 public:
  TWaitScope();
  ~TWaitScope();
  TWaitScope(const TWaitScope&) = delete;
  TWaitScope& operator=(const TWaitScope&) = delete;

 private:
  bool told_ = false;
};

inline QString Q(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
inline std::string S(const QString& s) {
  return s.toUtf8().toStdString();
}

// The Qt cursor of a cursor number (standard shapes, or one the program registered).
QCursor CursorOf(TCursor cursor);

// "&Fermer" -> "Fermer" with "&&" kept as one "&": a caption without its accelerator mark.
std::string StripAccel(const std::string& caption);
// The short part of a hint "short|long".
std::string ShortHint(const std::string& hint);
// The tooltip for a hint: always shown as the plain text it is, line breaks kept. Qt would
// otherwise render a hint that looks like markup ("<b>", "<img src=...>"), and hints may
// come from outside (an ad's text).
QString ToolTipOf(const std::string& hint);

// Runs start on the GUI thread and waits until the call is finished: when the holder start
// receives is let go (at once, or later by an object that keeps it, such as a box), or when
// the application ends. False, start not run, once the application is ending. result gets
// what start stored in its second argument.
using GuiStart =
    std::function<void(std::shared_ptr<void> holder, std::shared_ptr<std::atomic<int>> result)>;
bool CallOnGuiThread(const GuiStart& start, int* result = nullptr);
// The application ends: waiting threads go on, new calls are refused. Reset for a new one.
void EndGuiCalls();
void ResetGuiCalls();

// Makes a top-level window skip the task bar (X11; nothing on other platforms): in its
// _NET_WM_STATE while unmapped, by a client message to the root once mapped.
void SetSkipTaskbar(QWidget* window);

// False once the toolkit's connection to the X server has broken (for good): from then on
// nothing in this layer asks the X server anything. True off X11.
bool DisplayAlive();
// The program heard first that the display is gone: DisplayAlive() is false from now on.
void ForgetDisplay();
// The frame of a form's window as the X server shows it now (see TFrame): reported once the
// manager has framed the window, or at once off X11 (no frame); no manager: none drawn;
// predicted from the extents a manager set before framing it; unknown otherwise.
TFrame ReadFrame(QWidget* window);
// The frame the manager will put around a window not framed yet, asked of the manager itself
// (_NET_REQUEST_FRAME_EXTENTS) when it has not said it yet; unknown when it does not answer
// within a few milliseconds (the request is optional).
TFrame PredictFrame(QWidget* window);
// False while the window manager shows the window maximized, full-screen or minimized: its
// geometry is then not its normal rectangle.
bool ShownNormal(QWidget* window);
// Where the client area of the window is now, in device pixels, as the X server has it (the
// toolkit's idea lags behind the manager's moves); the toolkit's off X11.
TPixRect ClientGeometry(QWidget* window);
// True once the window manager has mapped the window (it shows it, or would but for other
// windows over it); the toolkit's visibility off X11. Some managers frame a window a second time
// before they map it, once they have read its type.
bool Mapped(QWidget* window);
// Asks the X server for this client rectangle even when the toolkit believes the window is
// there already (it has not yet heard where the manager put it).
void ConfigureClient(QWidget* window, const TPixRect& client);
// From now on the forms hear of the window manager's news about their windows
// (TCustomForm::WindowManagerNews): frames drawn or changed, windows mapped, state changed.
// Once per process.
void WatchWindowManager();

}  // namespace morvik::forms_detail
