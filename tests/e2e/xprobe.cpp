/*
 * Opens a second Xlib connection, with XKB, to watch a test session's display. It counts bell
 * notifications, reads the on-screen pixels of a window's bottom rows, checks whether a window or
 * a popup is mapped, and sends move and close requests as client messages. Every method works
 * through one TImpl that holds the display, XKB's event base and the running bell count. The
 * constructor selects bell events, so only bells rung after it returns can be counted. WaitForExit
 * stands apart: it waits on a child process through a pidfd.
 */
#include "e2e/xprobe.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace morvik::testing {

// Kept behind the pointer so that the header needs no X types.
struct TXProbe::TImpl {
  Display* dpy = nullptr;
  int xkbEvent = 0;  // first event number of XKB on this display
  // Running total that Bells adds to each time it drains the queue; nothing resets it.
  int bells = 0;
  // Restored by the destructor.
  XErrorHandler previousHandler = nullptr;
};

namespace {

// X errors on a window that has just gone are expected here; nothing to report. The
// session's own handler ignores its errors too, so this one may stand in for it meanwhile.
int IgnoreErrors(Display*, XErrorEvent*) {
  // Returning lets Xlib carry on where its default handler would end the process, for example on
  // BadWindow from a window that has just been destroyed.
  return 0;
}

}  // namespace

TXProbe::TXProbe(const std::string& display) : d_(std::make_unique<TImpl>()) {
  // These go in as the XKB version the test was built with; the call gives null when the server's
  // XKB does not fit it.
  int major = XkbMajorVersion, minor = XkbMinorVersion, error = 0, reason = 0;
  d_->dpy = XkbOpenDisplay(display.c_str(), &d_->xkbEvent, &error, &major, &minor, &reason);
  if (!d_->dpy) throw std::runtime_error("cannot open " + display + " with XKB");
  // The handler is process-wide, so errors on every connection are ignored until the probe is
  // destroyed.
  d_->previousHandler = XSetErrorHandler(IgnoreErrors);
  XkbSelectEvents(d_->dpy, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
  // Makes sure the selection has reached the server before the constructor returns, so a bell rung
  // straight afterwards is not missed.
  XSync(d_->dpy, False);
}

TXProbe::~TXProbe() {
  // The display is closed before the old handler comes back, so errors that surface while closing
  // still reach IgnoreErrors.
  XCloseDisplay(d_->dpy);
  XSetErrorHandler(d_->previousHandler);
}

int TXProbe::Bells() {
  // Pulls in every event the server has already sent, so bells rung before this call are counted.
  XSync(d_->dpy, False);
  while (XPending(d_->dpy) > 0) {
    XEvent e;
    XNextEvent(d_->dpy, &e);
    // All XKB events share one core event type; xkb_type tells the bell apart from the others.
    if (e.type == d_->xkbEvent && reinterpret_cast<XkbAnyEvent*>(&e)->xkb_type == XkbBellNotify) {
      ++d_->bells;
    }
  }
  return d_->bells;
}

std::optional<std::vector<uint32_t>> TXProbe::BottomRows(uint64_t window, int rows) {
  const Window w = static_cast<Window>(window);
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(d_->dpy, w, &attrs) || attrs.map_state != IsViewable ||
      attrs.height < rows || attrs.width <= 0) {
    return std::nullopt;
  }
  // Only the part on the screen can be read: the rest of a window has no pixels.
  int rootX = 0, rootY = 0;
  Window child = 0;
  if (!XTranslateCoordinates(d_->dpy, w, attrs.root, 0, 0, &rootX, &rootY, &child)) {
    return std::nullopt;
  }
  // Clips horizontally only: a window at rootX = -50 and 200 wide on a 1024-wide screen gives left
  // 50 and right 200, so 150 columns are read.
  const int left = std::max(0, -rootX);
  const int right = std::min(attrs.width, WidthOfScreen(attrs.screen) - rootX);
  const int top = attrs.height - rows;
  // There is no vertical clipping: if any of the wanted rows is off screen, nothing is returned.
  if (right <= left || rootY + top < 0 || rootY + attrs.height > HeightOfScreen(attrs.screen)) {
    return std::nullopt;
  }
  XImage* image = XGetImage(d_->dpy, w, left, top, static_cast<unsigned>(right - left),
                            static_cast<unsigned>(rows), AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  // Row-major, right - left pixels to a row.
  std::vector<uint32_t> pixels;
  pixels.reserve(static_cast<size_t>(right - left) * static_cast<size_t>(rows));
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < right - left; ++x) {
      // XGetPixel yields the visual's pixel value; the cast keeps its low 32 bits.
      pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)));
    }
  }
  XDestroyImage(image);
  return pixels;
}

bool TXProbe::Viewable(uint64_t window) {
  XWindowAttributes attrs{};
  return XGetWindowAttributes(d_->dpy, static_cast<Window>(window), &attrs) &&
         attrs.map_state == IsViewable;
}

bool TXProbe::PopupShown() {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d_->dpy, DefaultRootWindow(d_->dpy), &root, &parent, &children, &count))
    return false;
  bool shown = false;
  // Only the root's direct children are looked at, and the search stops at the first match.
  for (unsigned int i = 0; i < count && !shown; ++i) {
    XWindowAttributes attrs{};
    shown = XGetWindowAttributes(d_->dpy, children[i], &attrs) && attrs.override_redirect &&
            attrs.map_state == IsViewable && attrs.width > 20 && attrs.height > 20;
  }
  if (children) XFree(children);
  return shown;
}

std::optional<std::pair<int, int>> TXProbe::ClientOrigin(uint64_t window) {
  int x = 0, y = 0;
  Window child = 0;
  if (!XTranslateCoordinates(d_->dpy, static_cast<Window>(window), DefaultRootWindow(d_->dpy), 0, 0,
                             &x, &y, &child)) {
    return std::nullopt;
  }
  return std::make_pair(x, y);
}

void TXProbe::MoveWindow(uint64_t window, int x, int y) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = static_cast<Window>(window);
  e.xclient.message_type = XInternAtom(d_->dpy, "_NET_MOVERESIZE_WINDOW", False);
  e.xclient.format = 32;
  // North-west gravity, x and y given, from a pager.
  e.xclient.data.l[0] = NorthWestGravity | (1L << 8) | (1L << 9) | (2L << 12);
  e.xclient.data.l[1] = x;
  e.xclient.data.l[2] = y;
  // Sent to the root with the substructure masks so that it reaches the window manager; the window
  // to move is named inside the message.
  XSendEvent(d_->dpy, DefaultRootWindow(d_->dpy), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSync(d_->dpy, False);
}

void TXProbe::CloseWindow(uint64_t window) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = static_cast<Window>(window);
  e.xclient.message_type = XInternAtom(d_->dpy, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d_->dpy, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask, X delivers the event to the client that created the window, which is
  // the program itself.
  XSendEvent(d_->dpy, static_cast<Window>(window), False, NoEventMask, &e);
  XSync(d_->dpy, False);
}

int WaitForExit(pid_t pid, int timeout_ms) {
  // A pidfd becomes readable when the process ends, so poll sleeps until then.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return -1;
  pollfd p{fd, POLLIN, 0};
  const int ready = ::poll(&p, 1, timeout_ms);
  ::close(fd);
  // On a time-out or an error, the child is left unreaped.
  if (ready != 1) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // For example, a child killed by SIGKILL (9) gives 137.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace morvik::testing
