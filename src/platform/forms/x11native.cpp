// What our own windows need of X11 beyond Qt: the task bar entry and the frame to come. The
// X11 headers stay in this file: their macros clash with Qt's names.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include "platform/forms/forms_p.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace morvik::forms_detail {

namespace {

// The toolkit's own connection; null off X11 (the offscreen platform has the interface but no
// display).
Display* QtDisplay() {
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->display() : nullptr;
}

}  // namespace

void SetSkipTaskbar(QWidget* window) {
  if (!window) return;
  Display* dpy = QtDisplay();
  if (!dpy) return;  // not on X11 (the offscreen platform has the interface but no display)
  window->winId();
  QWindow* handle = window->windowHandle();
  if (!handle) return;
  const auto win = static_cast<Window>(handle->winId());
  const Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
  const Atom skip = XInternAtom(dpy, "_NET_WM_STATE_SKIP_TASKBAR", False);
  if (window->isVisible()) {
    // A mapped window: the window manager changes the state on request (add = 1).
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = win;
    ev.xclient.message_type = state;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 1;
    ev.xclient.data.l[1] = static_cast<long>(skip);
    ev.xclient.data.l[2] = 0;
    ev.xclient.data.l[3] = 1;
    XSendEvent(dpy, DefaultRootWindow(dpy), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  } else {
    // Not mapped yet: the window's own property, which Qt keeps when it maps the window.
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool present = false;
    std::vector<Atom> atoms;
    if (XGetWindowProperty(dpy, win, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
      if (type == XA_ATOM && format == 32) {
        const auto* list = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) {
          atoms.push_back(list[i]);
          if (list[i] == skip) present = true;
        }
      }
      XFree(data);
    }
    if (!present) {
      atoms.push_back(skip);
      XChangeProperty(dpy, win, state, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(atoms.data()),
                      static_cast<int>(atoms.size()));
    }
  }
  XFlush(dpy);
}

namespace {

// The four CARD32 of _NET_FRAME_EXTENTS (left, right, top, bottom), if the window has them.
std::optional<QMargins> ReadFrameExtents(Display* dpy, Window win, Atom extents) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<QMargins> m;
  if (XGetWindowProperty(dpy, win, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      data) {
    if (type == XA_CARDINAL && format == 32 && count == 4) {
      const auto* v = reinterpret_cast<const long*>(data);
      auto side = [](long x) { return static_cast<int>(std::clamp(x, 0L, 1000L)); };
      m = QMargins(side(v[0]), side(v[2]), side(v[1]), side(v[3]));
    }
    XFree(data);
  }
  return m;
}

}  // namespace

QMargins PredictFrameMargins(QWidget* window) {
  Display* dpy = QtDisplay();
  if (!window || !dpy) return {};
  const std::string wmSelection = "WM_S" + std::to_string(DefaultScreen(dpy));
  if (XGetSelectionOwner(dpy, XInternAtom(dpy, wmSelection.c_str(), False)) == 0) return {};
  window->winId();
  QWindow* handle = window->windowHandle();
  if (!handle) return {};
  const auto win = static_cast<Window>(handle->winId());
  const Atom extents = XInternAtom(dpy, "_NET_FRAME_EXTENTS", False);
  if (auto known = ReadFrameExtents(dpy, win, extents)) return *known;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = win;
  ev.xclient.message_type = XInternAtom(dpy, "_NET_REQUEST_FRAME_EXTENTS", False);
  ev.xclient.format = 32;
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &ev);
  XFlush(dpy);
  // The answer is a property on our window, whose events belong to the toolkit's queue: look
  // for it a few times rather than wait for its notification. A manager answers within a
  // round trip or two; one that never does (the request is optional) costs the bound once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
  do {
    if (auto m = ReadFrameExtents(dpy, win, extents)) return *m;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  } while (std::chrono::steady_clock::now() < deadline);
  return {};
}

}  // namespace morvik::forms_detail
