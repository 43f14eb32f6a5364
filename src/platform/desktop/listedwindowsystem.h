// The part of a compositor backend that works from the compositor's own window list (a KWin
// script's, the GNOME Shell extension's; see listedwindows.h): handles, the window at a point,
// the active window, placements read and written. A backend says how to get the list and how
// to place one window; this class does the rest the same way for each.
//
//   class TMyWindowSystem final : public TListedWindowSystem {
//     std::optional<std::vector<TListedWindow>> Windows() override;   // null: no answer
//     std::optional<TListReply> Place(const TListedWindow&, const TRect&, const char* state,
//                                     bool activate) override;
//     uint64_t ShortId(std::string_view id) const override;
//     ...
//   };
//
// Handles follow the compositor's window ids, which it never gives twice; a window whose id is
// no longer listed is gone for good. Not thread-safe: use it from one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/handletable.h"
#include "platform/desktop/listedwindows.h"
#include "platform/desktop/sessionwindows.h"

namespace morvik {

class TListedWindowSystem : public TSessionWindowSystem {
 public:
  // Every window the compositor lists; nothing when it does not answer.
  virtual std::optional<std::vector<TListedWindow>> Windows() = 0;

  HWND WindowFromPoint(TPoint point) override;
  // Transient windows are listed and placed on their own; none is walked up to its owner.
  HWND GetParent(HWND) override { return nullptr; }
  HWND GetDesktopWindow() override { return handles_.Desktop(); }
  bool IsWindow(HWND window) override;
  // The normal rectangle is the frame: neither compositor shows a script or an extension the
  // rectangle a maximized window will be restored to.
  bool GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) override;
  // Minimized and maximized are left, the frame set, then the state of showCmd applied and,
  // unless showCmd says otherwise, the window activated; the state is read back.
  bool SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement) override;
  HWND HandleOfNativeWindow(uint64_t native_id) override;
  HWND HandleOfWindowId(uint64_t id) override;
  uint64_t WindowIdOfHandle(HWND window) override;
  HWND ActiveWindow() override;
  int ConnectionFd() const override { return -1; }
  void ProcessPendingEvents() override {}
  // How long a placement watches for an X11 client's own late answer to its size.
  void SetWaitTimeoutMs(int ms) override { settleMs_ = ms; }
  // True when the last placement's answer did not come in time (what was done stands).
  bool LastWaitTimedOut() const override { return timedOut_; }

 protected:
  // Places `window` (see SetWindowPlacement) in the state "normal", "maximized" or
  // "minimized"; the compositor's reply, or nothing when it did not answer in time.
  virtual std::optional<TListReply> Place(const TListedWindow& window, const TRect& frame,
                                          const char* state, bool activate) = 0;
  // Whether a listed window is maximized in both directions.
  virtual bool Maximized(const TListedWindow& window) { return window.maximized.value_or(false); }
  // The number the tool prints and takes for a window id (0 for none).
  virtual uint64_t ShortId(std::string_view id) const = 0;

  // The window of a live handle in `windows`; null for a stale, null or desktop handle.
  const TListedWindow* WindowOf(const std::vector<TListedWindow>& windows, HWND window) const;
  HWND HandleOf(const std::string& id) { return handles_.HandleOf(id); }

  int settleMs_ = 250;
  bool timedOut_ = false;  // set by SetWindowPlacement

 private:
  THandleTable<std::string> handles_;  // by the compositor's window id
};

}  // namespace morvik
