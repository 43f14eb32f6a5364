// What our own windows need of X11 beyond Qt: the task bar entry, the frame and state that the
// window manager gives them, and its news about them. The
// X11 headers stay in this file: their macros clash with Qt's names.
#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include "platform/forms/forms.h"
#include "platform/forms/forms_p.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace morvik::forms_detail {

namespace {

QNativeInterface::QX11Application* X11() {
  return qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
}

// Set for good once the toolkit's connection has broken.
bool gDisplayGone = false;

}  // namespace

bool DisplayAlive() {
  if (gDisplayGone) return false;
  auto* x11 = X11();
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  // Asking the connection whether it broke does no I/O; any Xlib request on a broken one ends
  // the process (Xlib's I/O error handler exits), saves unwritten.
  if (c && xcb_connection_has_error(c)) gDisplayGone = true;
  return !gDisplayGone;
}

void ForgetDisplay() {
  gDisplayGone = true;
}

namespace {

// The toolkit's own connection; null off X11 (the offscreen platform has the interface but no
// display) and once the display is gone: nothing here asks a broken connection anything.
Display* QtDisplay() {
  auto* x11 = X11();
  if (!x11 || !DisplayAlive()) return nullptr;
  return x11->display();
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
std::optional<TPixMargins> ReadFrameExtents(Display* dpy, Window win, Atom extents) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<TPixMargins> m;
  if (XGetWindowProperty(dpy, win, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      data) {
    if (type == XA_CARDINAL && format == 32 && count == 4) {
      const auto* v = reinterpret_cast<const long*>(data);
      auto side = [](long x) { return static_cast<int>(std::clamp(x, 0L, 1000L)); };
      m = TPixMargins{side(v[0]), side(v[2]), side(v[1]), side(v[3])};
    }
    XFree(data);
  }
  return m;
}

}  // namespace

namespace {

bool HasWindowManager(Display* dpy) {
  const std::string wmSelection = "WM_S" + std::to_string(DefaultScreen(dpy));
  return XGetSelectionOwner(dpy, XInternAtom(dpy, wmSelection.c_str(), False)) != 0;
}

// The X window of a form's widget, or 0 while it has none.
Window NativeWindow(QWidget* window) {
  if (!window || !window->testAttribute(Qt::WA_WState_Created)) return 0;
  QWindow* handle = window->windowHandle();
  return handle ? static_cast<Window>(handle->winId()) : 0;
}

Window ParentOf(Display* dpy, Window win) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, win, &root, &parent, &children, &n)) return 0;
  if (children) XFree(children);
  return parent == root ? 0 : parent;
}

// The top-level ancestor of a client whose parent is `parent` (its manager's frame window).
Window TopLevelFrom(Display* dpy, Window parent) {
  Window top = parent;
  for (Window p = ParentOf(dpy, parent); p; p = ParentOf(dpy, p)) top = p;
  return top;
}

// The frame around a framed client that does not publish its extents (i3): the client's place
// in its top-level ancestor, and that ancestor's outer size.
std::optional<TPixMargins> FrameFromTree(Display* dpy, Window win, Window top) {
  Window root = 0, child = 0;
  int tx = 0, ty = 0, cx = 0, cy = 0;
  unsigned tw = 0, th = 0, tb = 0, cw = 0, ch = 0, cb = 0, depth = 0;
  if (!XGetGeometry(dpy, top, &root, &tx, &ty, &tw, &th, &tb, &depth) ||
      !XGetGeometry(dpy, win, &root, &cx, &cy, &cw, &ch, &cb, &depth) ||
      !XTranslateCoordinates(dpy, win, top, 0, 0, &cx, &cy, &child))
    return std::nullopt;
  const int left = cx + static_cast<int>(tb), topSide = cy + static_cast<int>(tb);
  const int right = static_cast<int>(tw + 2 * tb) - left - static_cast<int>(cw);
  const int bottom = static_cast<int>(th + 2 * tb) - topSide - static_cast<int>(ch);
  if (left < 0 || topSide < 0 || right < 0 || bottom < 0) return std::nullopt;
  return TPixMargins{left, topSide, right, bottom};
}

}  // namespace

TFrame ReadFrame(QWidget* window) {
  Display* dpy = QtDisplay();
  // Off X11 (the offscreen platform) nobody draws a frame; without a window manager nobody
  // draws one now.
  if (!dpy) return {TPixMargins{}, TFrameSource::Reported};
  if (window && window->testAttribute(Qt::WA_WState_Created) && !HasWindowManager(dpy))
    return {TPixMargins{}, TFrameSource::NoManager};
  const Window win = NativeWindow(window);
  if (!win) return {};
  TFrameReading reading;
  reading.extents = ReadFrameExtents(dpy, win, XInternAtom(dpy, "_NET_FRAME_EXTENTS", False));
  // Managers reparent a client into their frame when they manage it: until then the extents
  // are only what the manager said it will draw.
  const Window parent = ParentOf(dpy, win);
  reading.reparented = parent != 0;
  // The frame window is looked for only when the extents do not say it all (FrameOf).
  if (parent && (!reading.extents || reading.extents->isNull())) {
    const Window top = TopLevelFrom(dpy, parent);
    reading.tree = FrameFromTree(dpy, win, top);
    reading.ancestorHasShadow =
        ReadFrameExtents(dpy, top, XInternAtom(dpy, "_GTK_FRAME_EXTENTS", False)).has_value();
  }
  return FrameOf(reading);
}

TFrame PredictFrame(QWidget* window) {
  Display* dpy = QtDisplay();
  if (!window || !dpy) return ReadFrame(window);
  window->winId();
  const Window win = NativeWindow(window);
  if (!win) return {};
  if (!HasWindowManager(dpy)) return {TPixMargins{}, TFrameSource::NoManager};
  const TFrame known = ReadFrame(window);
  if (known.source != TFrameSource::Unknown) return known;
  const Atom extents = XInternAtom(dpy, "_NET_FRAME_EXTENTS", False);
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
    if (auto m = ReadFrameExtents(dpy, win, extents)) return {*m, TFrameSource::Predicted};
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  } while (std::chrono::steady_clock::now() < deadline);
  return {};
}

bool ShownNormal(QWidget* window) {
  Display* dpy = QtDisplay();
  const Window win = NativeWindow(window);
  if (!dpy || !win) {
    return window && !(window->windowState() &
                       (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
  }
  // A manager that quit leaves its last state on the window: nobody keeps it any more.
  if (!HasWindowManager(dpy)) return true;
  // Read from the window itself, not from the toolkit's idea of it: the toolkit hears of a new
  // state only with the property's notification, which may come after the geometry it brings.
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool normal = true;
  const Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
  if (XGetWindowProperty(dpy, win, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    if (type == XA_ATOM && format == 32) {
      const Atom special[] = {XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                              XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_HORZ", False),
                              XInternAtom(dpy, "_NET_WM_STATE_FULLSCREEN", False),
                              XInternAtom(dpy, "_NET_WM_STATE_HIDDEN", False)};
      const auto* list = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < count; ++i)
        for (Atom a : special)
          if (list[i] == a) normal = false;
    }
    XFree(data);
  }
  return normal;
}

TPixRect ClientGeometry(QWidget* window) {
  auto toolkit = [window] {
    const QRect g = window ? window->geometry() : QRect();
    return TPixRect{g.x(), g.y(), g.width(), g.height()};
  };
  Display* dpy = QtDisplay();
  const Window win = NativeWindow(window);
  if (!dpy || !win) return toolkit();
  Window root = 0, child = 0;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  if (!XGetGeometry(dpy, win, &root, &x, &y, &w, &h, &border, &depth) ||
      !XTranslateCoordinates(dpy, win, root, 0, 0, &x, &y, &child))
    return toolkit();
  return TPixRect{x, y, static_cast<int>(w), static_cast<int>(h)};
}

bool Mapped(QWidget* window) {
  Display* dpy = QtDisplay();
  const Window win = NativeWindow(window);
  if (!dpy || !win) return window && window->isVisible();
  XWindowAttributes a;
  return XGetWindowAttributes(dpy, win, &a) && a.map_state == IsViewable;
}

void ConfigureClient(QWidget* window, const TPixRect& client) {
  Display* dpy = QtDisplay();
  const Window win = NativeWindow(window);
  if (!dpy || !win) return;
  XMoveResizeWindow(dpy, win, client.x, client.y, static_cast<unsigned>(std::max(1, client.width)),
                    static_cast<unsigned>(std::max(1, client.height)));
  XFlush(dpy);
}

namespace {

// Hands the window manager's news about our forms' windows to the forms, once the toolkit has
// handled the event: the frame drawn around a window (it is reparented, or its extents set),
// the window mapped, and its state. None of them always comes with a move or a resize the
// toolkit would report.
class WindowManagerNews : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* e = static_cast<const xcb_generic_event_t*>(message);
    xcb_window_t window = 0;
    switch (e->response_type & 0x7f) {
      case XCB_REPARENT_NOTIFY:
        window = reinterpret_cast<const xcb_reparent_notify_event_t*>(e)->window;
        break;
      case XCB_MAP_NOTIFY:
        window = reinterpret_cast<const xcb_map_notify_event_t*>(e)->window;
        break;
      case XCB_PROPERTY_NOTIFY: {
        const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
        if (p->atom != AtomOf("_NET_FRAME_EXTENTS") && p->atom != AtomOf("_NET_WM_STATE"))
          return false;
        window = p->window;
        break;
      }
      default:
        return false;
    }
    QWidget* widget = nullptr;
    TCustomForm* form = nullptr;
    {
      std::lock_guard<std::mutex> g(HandleLock());
      const auto it = Handles().find(static_cast<TWindowHandle>(window));
      if (it == Handles().end()) return false;
      widget = it->second.widget;
      form = it->second.form;
    }
    QMetaObject::invokeMethod(
        widget, [form] { Guarded([&] { form->WindowManagerNews(); }); }, Qt::QueuedConnection);
    return false;
  }

 private:
  xcb_atom_t AtomOf(const char* name) {
    auto& a = atoms_[name];
    if (!a) {
      if (Display* dpy = QtDisplay()) a = static_cast<xcb_atom_t>(XInternAtom(dpy, name, False));
    }
    return a;
  }
  std::map<std::string, xcb_atom_t> atoms_;
};

}  // namespace

void WatchWindowManager() {
  static WindowManagerNews* filter = nullptr;
  if (filter || !QtDisplay()) return;
  filter = new WindowManagerNews;
  qApp->installNativeEventFilter(filter);
}

}  // namespace morvik::forms_detail

namespace morvik {

void DisplayLost() {
  forms_detail::ForgetDisplay();
}

}  // namespace morvik
