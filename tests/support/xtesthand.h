// A user's hand on an X display, played through XTest: the pointer, its first button and the
// keys, each event a short moment after the one before, as a hand makes them, so that the
// program under test sees a press, a move and a release as a drag. Under the headless compositor
// sessions the display is their Xwayland: the sessions have no input device, and Xwayland carries
// the program's pointer grab and the release's place on the screen all the same.
//
// Also what the drag tests read of the program's main window: where its list items are.
//
//   XTestHand hand(dpy);
//   std::vector<TPoint> items = ListItems(dpy, mainWindow);
//   hand.Drag(items[0], dropPoint);
//   hand.CtrlZ();
#pragma once

#include <vector>

#include <X11/Xlib.h>

#include "platform/desktop/desktop.h"
#include "support/hand.h"

namespace morvik::testing {

class XTestHand final : public Hand {
 public:
  explicit XTestHand(Display* dpy) : dpy_(dpy) {}

  void Move(TPoint p);        // root coordinates
  void Button(bool pressed);  // the first button
  // Presses at `from`, moves through the middle to `to` and releases there.
  void Drag(TPoint from, TPoint to) override;
  void Click(TPoint at) override;
  void CtrlZ() override;
  void Escape() override;

 private:
  Display* dpy_;
};

// The list items of the program's main window `window`, left to right, found in the window's
// own pixels (below the toolbar) by their icons' dark blue title bars; each point lies on an
// item's image, in root coordinates. Empty while the window is not viewable.
std::vector<TPoint> ListItems(Display* dpy, ::Window window);

}  // namespace morvik::testing
