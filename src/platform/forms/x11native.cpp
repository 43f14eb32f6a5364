// The task bar entry of our windows on X11. The X11 headers stay in this file: their macros
// clash with Qt's names.
#include <vector>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include "platform/forms/forms_p.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace morvik::forms_detail {

void SetSkipTaskbar(QWidget* window) {
  if (!window) return;
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display* dpy = x11 ? x11->display() : nullptr;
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

}  // namespace morvik::forms_detail
