// TWindowSystem over Xlib and the EWMH window-manager protocol, on a private connection of its
// own (never the toolkit's), so its errors and events stay apart from the toolkit's.
//
//   auto ws = TX11WindowSystem::Open("");            // $DISPLAY; null when it cannot connect
//   QSocketNotifier n(ws->ConnectionFd(), QSocketNotifier::Read);
//   connect(&n, &QSocketNotifier::activated, [&] { ws->ProcessPendingEvents(); });
//
// Every call on a foreign window runs under one scoped X error trap: a window that vanished
// makes the call return failure, never abort. Handles of destroyed windows die at their
// DestroyNotify, so a stale handle never reaches a new window that got the same id.
// Sizes are outer sizes: the frame extents the manager publishes are added to the client's.
// The manager keeps a maximized window's normal rectangle to itself, so GetWindowPlacement
// on a maximized (or fullscreen) window leaves that state for a moment to read it and takes it
// back, waiting for the manager each time; SetWindowPlacement leaves it, sizes the window at
// the normal left/top (moving it back where the manager pushed it onto the screen), then
// applies showCmd's state, and returns once the manager has handled all of it.
// Works under an EWMH window manager and on a bare X server. Not thread-safe: use it from one
// thread (the GUI thread).
#pragma once

#include <memory>
#include <string>

#include "platform/desktop/sessionwindows.h"

namespace morvik {

class TX11WindowSystem final : public TSessionWindowSystem {
 public:
  // Connects to display_name ("" = $DISPLAY). Null when the display cannot be opened.
  static std::unique_ptr<TX11WindowSystem> Open(const std::string& display_name);
  // Called once, on the thread that noticed, when a connection to the X server breaks (the
  // display went away); the process ends right after it returns.
  static void SetConnectionLostHandler(void (*handler)());
  ~TX11WindowSystem() override;
  TX11WindowSystem(const TX11WindowSystem&) = delete;
  TX11WindowSystem& operator=(const TX11WindowSystem&) = delete;

  HWND WindowFromPoint(TPoint point) override;
  HWND GetParent(HWND window) override;
  HWND GetDesktopWindow() override;
  bool IsWindow(HWND window) override;
  bool GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) override;
  bool SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement) override;
  HWND HandleOfNativeWindow(uint64_t native_id) override;
  // The backend's ids are the X window ids.
  HWND HandleOfWindowId(uint64_t id) override { return HandleOfNativeWindow(id); }
  uint64_t WindowIdOfHandle(HWND window) override { return NativeWindowOfHandle(window); }

  // The X window id behind a live handle; 0 for a stale or null handle.
  uint64_t NativeWindowOfHandle(HWND window);

  // The window manager's active window (_NET_ACTIVE_WINDOW); null with no manager, when it
  // names no window, or when that window is gone.
  HWND ActiveWindow() override;

  // Lets the user point at a window: grabs the pointer (crosshair cursor) and the keyboard and
  // waits for a left click; *point gets the click's place on the screen. Escape or a right
  // click cancels. `grabbed` is called once the grab holds (the prompt's moment).
  TPickResult PickPoint(TPoint* point, void (*grabbed)(void*) = nullptr, void* context = nullptr);

  // PickPoint, then the window at the click.
  TPickResult PickWindow(HWND* window, TPoint* point, void (*ready)(void*), void* context) override;

  // The connection's file descriptor, readable when events are waiting.
  int ConnectionFd() const override;
  // Reads and handles every event waiting on the connection, without blocking (marks the
  // handles of destroyed windows dead).
  void ProcessPendingEvents() override;

  // Upper bound of each wait for the window manager inside SetWindowPlacement and
  // GetWindowPlacement (default 1000 ms).
  void SetWaitTimeoutMs(int ms) override;
  // True when the last wait for the window manager ran out instead of seeing its answer.
  bool LastWaitTimedOut() const override;

  struct TState;  // the connection and the handle table; X11 types only in the .cpp

 private:
  explicit TX11WindowSystem(std::unique_ptr<TState> state);
  std::unique_ptr<TState> d_;
};

}  // namespace morvik
