// A private X display for end-to-end tests: Xvfb (or Xorg) on a free display number, optionally a
// window manager (openbox, xfwm4 or i3), real X clients spawned on it, and a connection of its own
// to look at and drive them.
//
//   morvik::testing::XSession x({.window_manager = true, .manager = "xfwm4"});
//   uint64_t clock = x.SpawnWindow({"xclock", "-name", "clk", "-geometry", "200x150+40+60"},
//   "clk"); auto outer = x.OuterGeometry(clock);   // frame included
//
// Every wait is bounded and event-driven (it wakes on the display's events, re-checking its
// condition in short slices); a wait that runs out returns false or 0. The destructor kills
// every process it started. Destroy other connections to the display before the session.
// No X11 header here, so Qt-based tests can include it; window ids are plain integers.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace morvik::testing {

struct XSessionOptions {
  bool window_manager = true;  // start `manager` and wait until it manages the screen
  // "openbox", "xfwm4", "i3", "kwin" or "mutter" (the last two X11 managers, in
  // scripts/wm-matrix.sh only). Under i3 every window floats except those whose WM_CLASS
  // instance starts with "tiled", which i3 tiles.
  std::string manager = "openbox";
  int width = 1024;
  int height = 768;
  // The X server: "Xvfb", or "Xorg" (its dummy driver, xorgdummy.h) for a display whose
  // monitors follow `xrandr --setmonitor`. Either starts as one monitor of width x height.
  std::string server = "Xvfb";
  int start_timeout_ms = 15000;
};

struct XRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const XRect&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const XRect& r) {  // as X geometry: WxH+X+Y
  return os << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

class XSession {
 public:
  // Throws std::runtime_error when the server or the window manager does not come up in time.
  explicit XSession(XSessionOptions options = {});
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  const std::string& DisplayName() const;  // ":N"
  bool HasWindowManager() const;
  // Ends the manager (SIGTERM) and waits until WM_S0 has no owner; its clients stay on the
  // screen.
  bool StopWindowManager(int timeout_ms = 5000);
  int ScreenWidth() const;
  int ScreenHeight() const;

  // --- processes ---
  // Starts argv[0] (looked up in PATH) with DISPLAY set to this display, in a process group
  // of its own; killed with the session. Returns its pid, or -1 when it cannot start.
  pid_t Spawn(const std::vector<std::string>& argv);
  // Kills a spawned process group and reaps it.
  void Kill(pid_t pid);
  // Runs a command on this display to its end; its exit status, or -1 (also on time-out).
  int Run(const std::vector<std::string>& argv, int timeout_ms = 10000);

  // --- windows ---
  // The mapped top-level client window whose WM_CLASS instance or class, or WM_NAME, equals
  // `name`; under a window manager also managed (WM_STATE and frame extents set). 0 when none
  // shows up within the time-out.
  uint64_t WaitForWindow(const std::string& name, int timeout_ms = 10000);
  // Spawn + WaitForWindow. 0 when either fails.
  uint64_t SpawnWindow(const std::vector<std::string>& argv, const std::string& name,
                       int timeout_ms = 10000);
  // A window made on the session's own connection (a tiny client of our own), with WM_CLASS
  // and WM_NAME `name`, owned by `transient_for` when not 0; mapped and waited for.
  uint64_t CreateWindow(const std::string& name, XRect client, uint64_t transient_for = 0);
  // An override-redirect window (as menus and tooltips are), mapped and waited for.
  uint64_t CreatePopup(XRect rect);
  void DestroyWindow(uint64_t window);
  // Sets (owner != 0) or deletes WM_TRANSIENT_FOR of one of the session's own windows.
  void SetTransientFor(uint64_t window, uint64_t owner);
  bool WindowExists(uint64_t window);

  // Outer rectangle, frame included, read independently of the library under test: the
  // client's rectangle grown by the _NET_FRAME_EXTENTS its manager published, or else the
  // geometry of the window's ancestor among the root's children.
  std::optional<XRect> OuterGeometry(uint64_t window);
  // Waits until the outer rectangle satisfies `ok` (wakes on configure events).
  bool WaitForOuterGeometry(uint64_t window, const std::function<bool(const XRect&)>& ok,
                            int timeout_ms = 5000);
  // Names of the atoms in the window's _NET_WM_STATE.
  std::vector<std::string> NetWmState(uint64_t window);
  bool IsIconic(uint64_t window);     // WM_STATE IconicState
  bool IsMaximized(uint64_t window);  // both _NET_WM_STATE_MAXIMIZED_* atoms
  // Asks the window manager, as a pager would, to maximize or iconify, and waits for it.
  bool Maximize(uint64_t window, int timeout_ms = 5000);
  bool Iconify(uint64_t window, int timeout_ms = 5000);

  // Waits until `condition` holds, re-checking it at every event of the display.
  bool WaitUntil(const std::function<bool()>& condition, int timeout_ms = 5000);

  // --- input and pictures ---
  void PointerMove(int x, int y);                        // XTest, root coordinates
  void PointerButton(int button, bool pressed);          // XTest
  std::optional<std::pair<int, int>> PointerPosition();  // root coordinates
  // The whole screen as a PNG file. False when the tool fails.
  bool Screenshot(const std::string& png_path);

  struct TImpl;

 private:
  std::unique_ptr<TImpl> d_;
};

}  // namespace morvik::testing
