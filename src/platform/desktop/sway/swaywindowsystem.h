// TWindowSystem under sway, over its IPC socket ($SWAYSOCK): the window at a point, outer
// rectangles and states from get_tree, sizing and state changes as sway commands.
//
//   std::string why;
//   auto ws = TSwayWindowSystem::Open(std::getenv("SWAYSOCK"), &why);   // null: why says
//   HWND w = ws->WindowFromPoint({x, y});
//
// Window ids are sway's con_ids, which sway never gives twice in a run: a handle is stale for
// good once its container has left the tree. HandleOfNativeWindow takes an X window id (an
// Xwayland client's, such as our own window's); HandleOfWindowId a con_id.
// States: floating is SW_SHOWNORMAL, tiled SW_SHOWTILED, fullscreen SW_SHOWFULLSCREEN (also
// reached by SW_SHOWMAXIMIZED: sway has no maximize). sway has no minimize either: the
// minimized states are refused. A window that was tiled and fullscreen goes back to both (a
// hidden sway mark, "_brelvane_tiled_<con_id>", remembers it meanwhile). Our own process's windows
// are never the window at a point. sway cannot keep a window above a floating one that has the
// focus. Its IPC shows the layout it asked a client for at once and says nothing of the client's
// answer; but a client still drawing an earlier size (one that has just been tiled or made
// fullscreen) may commit that size afterwards, even before the placement is first read back, and
// sway then gives the floating window the client's size and asks the client for it. So a floating
// placement watches the tree until the window has kept the size asked for a quiet while
// (SetWaitTimeoutMs, 250 ms by default), asking for the size again each time it finds another
// one, a few times at most. Not thread-safe: use it from one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop/handletable.h"
#include "platform/desktop/sessionwindows.h"
#include "platform/desktop/sway/swayipc.h"

namespace morvik {

class TSwayWindowSystem final : public TSessionWindowSystem {
 public:
  // Connects to sway's IPC socket and checks that it answers. Null (with *error) otherwise.
  static std::unique_ptr<TSwayWindowSystem> Open(const std::string& socketPath, std::string* error);
  ~TSwayWindowSystem() override;
  TSwayWindowSystem(const TSwayWindowSystem&) = delete;
  TSwayWindowSystem& operator=(const TSwayWindowSystem&) = delete;

  HWND WindowFromPoint(TPoint point) override;
  HWND GetParent(HWND window) override;
  HWND GetDesktopWindow() override;
  bool IsWindow(HWND window) override;
  bool GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) override;
  bool SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement) override;
  HWND HandleOfNativeWindow(uint64_t native_id) override;
  HWND HandleOfWindowId(uint64_t id) override;
  uint64_t WindowIdOfHandle(HWND window) override;
  HWND ActiveWindow() override;
  // sway tells no client where the pointer is: after `ready`, the window that takes the focus
  // next (the user's click) is picked; Cancelled when none does within the pick time-out.
  TPickResult PickWindow(HWND* window, TPoint* point, void (*ready)(void*), void* context) override;
  int ConnectionFd() const override { return -1; }
  void ProcessPendingEvents() override {}
  // How long a floating placement watches for the client's late size (see above).
  void SetWaitTimeoutMs(int ms) override { settleMs_ = ms; }
  // True when the window still took another size after the size was asked for again.
  bool LastWaitTimedOut() const override { return timedOut_; }
  // How long PickWindow waits for a click (default 30 s).
  void SetPickTimeoutMs(int ms) { pickMs_ = ms; }

 private:
  TSwayWindowSystem(std::string socketPath, int fd);
  std::optional<TSwayTree> Tree();
  // The view of a live handle in `tree`; null for a stale, null or desktop handle.
  const TSwayView* ViewOf(const TSwayTree& tree, HWND window) const;
  bool Run(const std::string& commands);
  // Watches a window just placed floating at `asked`: runs `again` whenever the window has
  // changed to another rectangle (a few times at most), until it has kept one for the quiet
  // while. False when the window is gone.
  bool Settle(HWND window, const TRect& asked, const std::string& again);

  std::string socketPath_;
  int fd_;  // the request socket; only replies ever arrive on it (no subscription)
  THandleTable<int64_t> handles_;  // by con_id
  int pickMs_ = 30000;
  int settleMs_ = 250;
  bool timedOut_ = false;  // set by SetWindowPlacement (Settle)
};

}  // namespace morvik
