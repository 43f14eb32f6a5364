// The end of a resize as another client sees it, shared by the desktop benchmarks.
#pragma once

#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>

namespace morvik::bench {

// Waits (bounded) for a ConfigureNotify of `w` giving the client the size asked; `dpy` has
// StructureNotify selected on w.
inline bool WaitConfigured(Display* dpy, Window w, int width, int height, int timeout_ms = 2000) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    while (XPending(dpy)) {
      XEvent e;
      XNextEvent(dpy, &e);
      if (e.type == ConfigureNotify && e.xconfigure.window == w && e.xconfigure.width == width &&
          e.xconfigure.height == height)
        return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{XConnectionNumber(dpy), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left));
  }
}

}  // namespace morvik::bench
