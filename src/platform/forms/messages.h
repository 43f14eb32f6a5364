// Window messages of the forms: the message record, the numbers the program and the settings
// library use, and posting or sending a message to a form by its window handle.
//
//   // worker thread: hand a result over to the main window
//   if (!PostMessage(targetWindow, WM_ADLIST, 1, 0)) { /* the window is gone */ }
//   // GUI thread: run a message through the form's WindowProc chain at once
//   intptr_t r = SendMessage(form->Handle(), WM_CLOSE, 0, 0);
#pragma once

#include <cstdint>
#include <functional>

namespace morvik {

// A form's window handle: the native (X11) id of its top-level window, as other programs'
// windows are named by the display. 0 is no window.
using TWindowHandle = uintptr_t;

// One message as it passes through a form's WindowProc chain.
struct TMessage {
  uint32_t Msg = 0;
  uintptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
};

using TWndMethod = std::function<void(TMessage&)>;

inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_QUIT = 0x0012;
inline constexpr uint32_t WM_ENDSESSION = 0x0016;
inline constexpr uint32_t WM_SHOWWINDOW = 0x0018;
inline constexpr uint32_t WM_WINDOWPOSCHANGED = 0x0047;
inline constexpr uint32_t WM_SYSCOMMAND = 0x0112;
inline constexpr uint32_t WM_USER = 0x0400;

inline constexpr uintptr_t SC_MINIMIZE = 0xF020;
inline constexpr uintptr_t SC_MAXIMIZE = 0xF030;
inline constexpr uintptr_t SC_RESTORE = 0xF120;
inline constexpr uintptr_t SC_CLOSE = 0xF060;

// The record WM_WINDOWPOSCHANGED points to in its LParam (valid during the call only).
struct WINDOWPOS {
  TWindowHandle hwnd = 0;
  TWindowHandle hwndInsertAfter = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t cx = 0;
  int32_t cy = 0;
  uint32_t flags = 0;
};

inline constexpr uint32_t SWP_NOSIZE = 0x0001;
inline constexpr uint32_t SWP_NOMOVE = 0x0002;
inline constexpr uint32_t SWP_NOZORDER = 0x0004;
inline constexpr uint32_t SWP_NOACTIVATE = 0x0010;
inline constexpr uint32_t SWP_FRAMECHANGED = 0x0020;
inline constexpr uint32_t SWP_SHOWWINDOW = 0x0040;
inline constexpr uint32_t SWP_HIDEWINDOW = 0x0080;

// Queues a message for the form whose handle is wnd; callable from any thread. It passes
// through the form's WindowProc on the GUI thread later. False (nothing queued, nothing
// leaked) when no live form has that handle.
bool PostMessage(TWindowHandle wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);

// Runs a message through the WindowProc of the form whose handle is wnd at once and returns
// its Result; GUI thread only. 0 when no form has that handle.
intptr_t SendMessage(TWindowHandle wnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);

}  // namespace morvik
