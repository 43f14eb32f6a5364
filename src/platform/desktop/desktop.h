// Other programs' windows, with the user32 calls' names and meaning: find the window under a
// screen point, walk to its top-level window, read and write its placement.
//
//   HWND w = ws.WindowFromPoint({x, y});
//   for (HWND p; (p = ws.GetParent(w)) && p != ws.GetDesktopWindow();) w = p;
//   WINDOWPLACEMENT wp{}; wp.length = sizeof wp; if (ws.GetWindowPlacement(w, &wp)) ...
//
// Sizes and positions are those of the window's OUTER rectangle (frame included), in device
// pixels of the screen, as on the platform the design targets. No X11 or Qt header here: the
// X11 implementation lives in x11windowsystem.h/.cpp.
#pragma once

#include <cstdint>

namespace morvik {

// Opaque window handle; null (0) is no window. A handle names one window for that window's
// whole life: once the window is destroyed the handle is stale for good, even when the display
// server hands the same native id to a new window (that one gets a new handle).
struct HWND__;
using HWND = HWND__*;

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
};

struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
};

inline bool operator==(const TPoint& a, const TPoint& b) {
  return a.X == b.X && a.Y == b.Y;
}
inline bool operator==(const TRect& a, const TRect& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

// Whether a window with this outer rectangle is a compositor's helper, not a window of the
// user's: at most one pixel wide or high, or wholly left of or above the screen's origin
// (KWin 6.7 points the active window at a 1x1 one at -1,-1; Mutter lists one at -100,-100).
inline bool IsHelperFrame(const TRect& frame) {
  return frame.Right - frame.Left <= 1 || frame.Bottom - frame.Top <= 1 || frame.Right <= 0 ||
         frame.Bottom <= 0;
}

// The record of GetWindowPlacement/SetWindowPlacement, laid out as the platform's (44 bytes).
struct WINDOWPLACEMENT {
  uint32_t length;  // must be sizeof(WINDOWPLACEMENT) on every call
  uint32_t flags;
  uint32_t showCmd;
  TPoint ptMinPosition;
  TPoint ptMaxPosition;
  TRect rcNormalPosition;  // outer rectangle of the window in its normal (restored) state
};
static_assert(sizeof(WINDOWPLACEMENT) == 44, "WINDOWPLACEMENT must keep the platform's size");

// showCmd values.
inline constexpr uint32_t SW_HIDE = 0;
inline constexpr uint32_t SW_SHOWNORMAL = 1;
inline constexpr uint32_t SW_NORMAL = 1;
inline constexpr uint32_t SW_SHOWMINIMIZED = 2;
inline constexpr uint32_t SW_SHOWMAXIMIZED = 3;
inline constexpr uint32_t SW_MAXIMIZE = 3;
inline constexpr uint32_t SW_SHOWNOACTIVATE = 4;
inline constexpr uint32_t SW_SHOW = 5;
inline constexpr uint32_t SW_MINIMIZE = 6;
inline constexpr uint32_t SW_SHOWMINNOACTIVE = 7;
inline constexpr uint32_t SW_SHOWNA = 8;
inline constexpr uint32_t SW_RESTORE = 9;
inline constexpr uint32_t SW_SHOWDEFAULT = 10;
inline constexpr uint32_t SW_FORCEMINIMIZE = 11;
// States of tiling compositors that the platform has no value for; only backends that have
// these states report and take them (the X11 one refuses them as unknown values).
inline constexpr uint32_t SW_SHOWTILED = 0x100;       // laid out in the compositor's tiles
inline constexpr uint32_t SW_SHOWFULLSCREEN = 0x101;  // fullscreen, where there is no maximize

// The showCmd values that leave a window in its normal state, shown.
inline bool ShowsNormal(uint32_t showCmd) {
  switch (showCmd) {
    case SW_SHOWNORMAL:
    case SW_SHOWNOACTIVATE:
    case SW_SHOW:
    case SW_SHOWNA:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
      return true;
    default:
      return false;
  }
}

// flags values (reported by GetWindowPlacement, ignored by SetWindowPlacement).
inline constexpr uint32_t WPF_SETMINPOSITION = 0x1;
inline constexpr uint32_t WPF_RESTORETOMAXIMIZED = 0x2;

// The window calls the sizing code needs. The app holds one of these; tests of the drag and
// undo logic give it a fake.
class TWindowSystem {
 public:
  virtual ~TWindowSystem() = default;

  // The top-level client window at a point of the screen (device pixels of the root), or null
  // over the bare desktop, outside the screen, or over a desktop or dock window.
  virtual HWND WindowFromPoint(TPoint point) = 0;

  // The owner of an owned (transient) window, the parent of a child window; null for an
  // unowned top-level window, the desktop window, a stale handle or null.
  virtual HWND GetParent(HWND window) = 0;

  // The handle of the screen's root window.
  virtual HWND GetDesktopWindow() = 0;

  // False for a stale or null handle; the desktop window is a window too.
  virtual bool IsWindow(HWND window) = 0;

  // Fills showCmd (SW_SHOWNORMAL, SW_SHOWMINIMIZED or SW_SHOWMAXIMIZED) and the normal outer
  // rectangle. False (placement untouched) on a stale handle, the desktop window, or when
  // placement->length is not sizeof(WINDOWPLACEMENT).
  virtual bool GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) = 0;

  // Gives the window the normal outer rectangle and then the state of showCmd; returns once
  // the window manager has handled it. Where the window's size hints forbid the exact size,
  // the manager's result stands. False on a stale handle, the desktop window, a wrong length,
  // or a showCmd it does not carry out (SW_HIDE, unknown values).
  virtual bool SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement) = 0;

  // The handle of a native window id (an X window id here), e.g. to compare the window under
  // the pointer with our own; null when no such window exists.
  virtual HWND HandleOfNativeWindow(uint64_t native_id) = 0;
};

}  // namespace morvik
