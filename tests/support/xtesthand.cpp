#include "support/xtesthand.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <utility>

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace morvik::testing {

namespace {

constexpr unsigned long kHandMs = 30;  // between two events of the hand
constexpr int kMoveTries = 20;         // motions played until the pointer is where it was sent
// How far from the point sent the pointer may be: a compositor that carries the motion through
// its own logical layout (KWin, on a scaled output) may round it by a pixel.
constexpr int kPointerSlack = 2;
constexpr int kToolbar = 22;  // the main window's toolbar, above the list

// A pixel of an icon's dark blue title bar (0x000080): drawn at a scale, a title bar one pixel
// high is blended with its neighbours, so a dark pixel well bluer than it is red or green counts.
bool IconTitle(unsigned long pixel) {
  const unsigned long r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
  return b >= 0x50 && b <= 0xa0 && b >= std::max(r, g) + 0x40;
}

}  // namespace

void XTestHand::Move(TPoint p) {
  // A new Xwayland may let the first motion pass without moving its pointer (24.1.14 under sway
  // 1.12 does, and a press then lands where the pointer started, at the root's centre): the
  // pointer is read back, and the motion played again (a hand's moment later) until it is there.
  for (int tries = 0; tries < kMoveTries; ++tries) {
    XTestFakeMotionEvent(dpy_, -1, p.X, p.Y, kHandMs);
    XSync(dpy_, False);
    ::Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root, &child, &x, &y, &wx, &wy, &mask) &&
        std::abs(x - p.X) <= kPointerSlack && std::abs(y - p.Y) <= kPointerSlack)
      return;
  }
}

void XTestHand::Button(bool pressed) {
  XTestFakeButtonEvent(dpy_, 1, pressed ? True : False, kHandMs);
  XSync(dpy_, False);
}

void XTestHand::Drag(TPoint from, TPoint to) {
  Move(from);
  Button(true);
  Move({(from.X + to.X) / 2, (from.Y + to.Y) / 2});
  Move(to);
  Button(false);
}

void XTestHand::Click(TPoint at) {
  Move(at);
  Button(true);
  Button(false);
}

void XTestHand::Escape() {
  const KeyCode escape = XKeysymToKeycode(dpy_, XK_Escape);
  XTestFakeKeyEvent(dpy_, escape, True, kHandMs);
  XTestFakeKeyEvent(dpy_, escape, False, kHandMs);
  XSync(dpy_, False);
}

void XTestHand::CtrlZ() {
  const KeyCode ctrl = XKeysymToKeycode(dpy_, XK_Control_L);
  const KeyCode z = XKeysymToKeycode(dpy_, XK_z);
  XTestFakeKeyEvent(dpy_, ctrl, True, kHandMs);
  XTestFakeKeyEvent(dpy_, z, True, kHandMs);
  XTestFakeKeyEvent(dpy_, z, False, kHandMs);
  XTestFakeKeyEvent(dpy_, ctrl, False, kHandMs);
  XSync(dpy_, False);
}

std::vector<TPoint> ListItems(Display* dpy, ::Window window) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(dpy, window, &a) || a.map_state != IsViewable) return {};
  XImage* img = XGetImage(dpy, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!img) return {};
  std::vector<std::pair<int, int>> navy;
  for (int y = kToolbar; y < a.height - 14; ++y)
    for (int x = 0; x < a.width; ++x)
      if (IconTitle(XGetPixel(img, x, y))) navy.push_back({x, y});
  XDestroyImage(img);
  int rx = 0, ry = 0;
  ::Window child = 0;
  XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), 0, 0, &rx, &ry, &child);
  // Columns of navy pixels closer than 4 pixels to each other are one icon's title bar.
  std::sort(navy.begin(), navy.end());
  std::vector<TPoint> items;
  int lastX = -100;
  std::size_t first = 0;
  for (std::size_t i = 0; i <= navy.size(); ++i) {
    if (i == navy.size() || navy[i].first - lastX > 3) {
      if (i > 0 && lastX >= 0)
        items.push_back({rx + (navy[first].first + lastX) / 2, ry + navy[first].second});
      if (i < navy.size()) first = i;
    }
    if (i < navy.size()) lastX = navy[i].first;
  }
  return items;
}

}  // namespace morvik::testing
