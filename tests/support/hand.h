// A user's hand as the tests play it: a drag or a click with the first button, Ctrl+Z, Escape.
// XTestHand plays it on an X display; a compositor session may have its own (ShellSession).
#pragma once

#include "platform/desktop/desktop.h"

namespace morvik::testing {

class Hand {
 public:
  virtual ~Hand() = default;
  // Presses at `from`, moves through the middle to `to` and releases there (root coordinates).
  virtual void Drag(TPoint from, TPoint to) = 0;
  virtual void Click(TPoint at) = 0;
  virtual void CtrlZ() = 0;
  virtual void Escape() = 0;
};

}  // namespace morvik::testing
