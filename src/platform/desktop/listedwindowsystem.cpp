/*
 * Implements TListedWindowSystem's Win32-style window calls over a list that the subclass supplies
 * through Windows(), Place(), Maximized() and ShortId(). Most calls fetch a fresh list and find a
 * handle's window by taking its id string from handles_ and matching it against the listed ids;
 * HandleOf maps an id back to a handle. A placement is requested through Place and then checked by
 * reading the list again.
 */
#include "platform/desktop/listedwindowsystem.h"

#include <unistd.h>

namespace morvik {

namespace {

// These four show commands minimize; Activates treats them, like SW_SHOWNOACTIVATE and SW_SHOWNA,
// as not activating.
bool Minimizes(uint32_t showCmd) {
  return showCmd == SW_SHOWMINIMIZED || showCmd == SW_MINIMIZE || showCmd == SW_SHOWMINNOACTIVE ||
         showCmd == SW_FORCEMINIMIZE;
}

bool Activates(uint32_t showCmd) {
  return showCmd != SW_SHOWNOACTIVATE && showCmd != SW_SHOWNA && !Minimizes(showCmd);
}

}  // namespace

const TListedWindow* TListedWindowSystem::WindowOf(const std::vector<TListedWindow>& windows,
                                                   HWND window) const {
  // A handle with no id in handles_ is unknown, and one whose id is no longer listed also gives
  // null.
  const std::string* id = handles_.KeyOf(window);
  if (!id) return nullptr;
  for (const TListedWindow& w : windows)
    if (w.id == *id) return &w;
  return nullptr;
}

HWND TListedWindowSystem::WindowFromPoint(TPoint point) {
  const std::optional<std::vector<TListedWindow>> windows = Windows();
  if (!windows) return nullptr;
  const TListedWindow* w = ListedWindowAt(*windows, point, static_cast<int64_t>(::getpid()));
  return w ? HandleOf(w->id) : nullptr;
}

bool TListedWindowSystem::IsWindow(HWND window) {
  // The desktop window is accepted without asking the compositor.
  if (window == GetDesktopWindow()) return true;
  const std::optional<std::vector<TListedWindow>> windows = Windows();
  return windows && WindowOf(*windows, window) != nullptr;
}

bool TListedWindowSystem::GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) {
  if (!placement || placement->length != sizeof(WINDOWPLACEMENT)) return false;
  const std::optional<std::vector<TListedWindow>> windows = Windows();
  const TListedWindow* w = windows ? WindowOf(*windows, window) : nullptr;
  if (!w) return false;
  const bool maximized = Maximized(*w);
  // The restore-to-maximized flag is set only for a window that is both minimized and read as
  // maximized. The normal rectangle is the current frame.
  placement->flags = w->minimized && maximized ? WPF_RESTORETOMAXIMIZED : 0;
  placement->showCmd = w->minimized ? SW_SHOWMINIMIZED
                       : maximized  ? SW_SHOWMAXIMIZED
                                    : SW_SHOWNORMAL;
  placement->ptMinPosition = {-1, -1};
  placement->ptMaxPosition = {-1, -1};
  placement->rcNormalPosition = w->frame;
  return true;
}

bool TListedWindowSystem::SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement) {
  if (!placement || placement->length != sizeof(WINDOWPLACEMENT)) return false;
  const uint32_t cmd = placement->showCmd;
  const bool maximize = cmd == SW_SHOWMAXIMIZED;  // = SW_MAXIMIZE
  // Only normal, maximize and minimize commands are accepted; any other command fails before the
  // list is asked for.
  if (!ShowsNormal(cmd) && !maximize && !Minimizes(cmd)) return false;
  const std::optional<std::vector<TListedWindow>> windows = Windows();
  const TListedWindow* w = windows ? WindowOf(*windows, window) : nullptr;
  if (!w) return false;
  const char* state = maximize ? "maximized" : Minimizes(cmd) ? "minimized" : "normal";
  // timedOut_ is reset on each call, so it describes only this placement.
  timedOut_ = false;
  const std::optional<TListReply> reply =
      Place(*w, placement->rcNormalPosition, state, Activates(cmd));
  if (!reply) {
    // The client did not answer in time (or the compositor did not): what was done stands.
    timedOut_ = true;
    // With no reply, the result only says whether the window still exists, not whether the state
    // took.
    return IsWindow(window);
  }
  if (reply->kind != TListReply::TKind::Ok) return false;
  // The state asked for is read back: the window may have refused it, or be gone.
  const std::optional<std::vector<TListedWindow>> after = Windows();
  const TListedWindow* now = after ? WindowOf(*after, window) : nullptr;
  // Success needs the minimized state read back to match the command, and for a maximize, the
  // window must now read as maximized. A normal request accepts any non-minimized state.
  if (!now || now->minimized != Minimizes(cmd)) return false;
  return !maximize || Maximized(*now);
}

HWND TListedWindowSystem::HandleOfNativeWindow(uint64_t native_id) {
  const std::optional<std::vector<TListedWindow>> windows = Windows();
  // An id of 0 is never looked up, since listed Wayland clients carry xid 0.
  if (!windows || native_id == 0) return nullptr;
  for (const TListedWindow& w : *windows)
    if (w.xid == native_id) return HandleOf(w.id);
  return nullptr;
}

HWND TListedWindowSystem::HandleOfWindowId(uint64_t id) {
  const std::optional<std::vector<TListedWindow>> windows = Windows();
  if (!windows || id == 0) return nullptr;
  for (const TListedWindow& w : *windows)
    if (ShortId(w.id) == id) return HandleOf(w.id);
  return nullptr;
}

uint64_t TListedWindowSystem::WindowIdOfHandle(HWND window) {
  const std::string* id = handles_.KeyOf(window);
  // 0 is returned for an unknown handle or one whose window is no longer listed.
  if (!id || !IsWindow(window)) return 0;
  return ShortId(*id);
}

HWND TListedWindowSystem::ActiveWindow() {
  const std::optional<std::vector<TListedWindow>> windows = Windows();
  if (!windows) return nullptr;
  // The first window flagged active is returned; a list with none gives null.
  for (const TListedWindow& w : *windows)
    if (w.active) return HandleOf(w.id);
  return nullptr;
}

}  // namespace morvik
