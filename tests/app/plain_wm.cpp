// A window manager that neither reparents its clients nor publishes frame extents: it maps what
// asks to be mapped and configures what asks to be configured, as sway's Xwayland and simple
// managers do. It owns WM_S0, so programs know a manager runs, and tells the test it is ready
// by a property on the root window (MORVIK_PLAIN_WM).
#include <X11/Xatom.h>
#include <X11/Xlib.h>

int main() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 1;
  // A client that goes away between its request and our answer is no reason to stop.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const Window root = DefaultRootWindow(dpy);
  XSelectInput(dpy, root, SubstructureRedirectMask | SubstructureNotifyMask);
  const Window owner = XCreateSimpleWindow(dpy, root, -1, -1, 1, 1, 0, 0, 0);
  XSetSelectionOwner(dpy, XInternAtom(dpy, "WM_S0", False), owner, CurrentTime);
  const long ready = 1;
  XChangeProperty(dpy, root, XInternAtom(dpy, "MORVIK_PLAIN_WM", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&ready), 1);
  const Atom wmState = XInternAtom(dpy, "WM_STATE", False);
  XSync(dpy, False);
  for (;;) {
    XEvent e;
    XNextEvent(dpy, &e);
    if (e.type == MapRequest) {
      const long state[2] = {1 /* NormalState */, 0};
      XChangeProperty(dpy, e.xmaprequest.window, wmState, wmState, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(state), 2);
      XMapWindow(dpy, e.xmaprequest.window);
    } else if (e.type == ConfigureRequest) {
      const XConfigureRequestEvent& r = e.xconfigurerequest;
      XWindowChanges c{};
      c.x = r.x;
      c.y = r.y;
      c.width = r.width;
      c.height = r.height;
      c.border_width = r.border_width;
      c.sibling = r.above;
      c.stack_mode = r.detail;
      XConfigureWindow(dpy, r.window, static_cast<unsigned>(r.value_mask), &c);
    }
    XFlush(dpy);
  }
}
