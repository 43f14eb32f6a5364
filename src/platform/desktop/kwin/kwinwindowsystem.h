// TWindowSystem under KWin (Plasma 5.27 and 6, Wayland), over the session bus: each question or
// change is a small script loaded into KWin (org.kde.kwin.Scripting), run, and answered by a
// call back to an object of ours, which takes answers from KWin's own bus name only; the
// maximized state, which 5.27 scripts cannot read, comes from KWin's D-Bus getWindowInfo, and
// --pick from its queryWindowInfo. Points of the program's X root are mapped to KWin's logical
// layout (TXwaylandMap) before KWin's list is looked at.
//
//   std::string why;
//   auto ws = TKWinWindowSystem::Open(&why);   // needs a QCoreApplication; null: why says
//   HWND w = ws->WindowFromPoint({x, y});
//
// Window ids: KWin names a window by a uuid (its internalId), never given twice. The tool's
// numeric id is the uuid's first 52 bits (KWinShortId); HandleOfNativeWindow takes the X window
// id of an Xwayland client, such as our own window (KWin 6 shows scripts no X ids: our own
// topmost Xwayland window stands for it). States: normal, maximized (both
// directions) and minimized; the normal rectangle of a maximized window is its frame (KWin's
// scripts do not show the rectangle it will restore). Placements run inside KWin and wait
// there for a Wayland client's commit; an X11 client's own answer to the size is watched for a
// bounded while (SetWaitTimeoutMs, 250 ms by default), as the X11 layer does. Each script's
// answer is waited for with a nested event loop that takes no user input. Not thread-safe: use
// it from the thread of the application object.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QVariantMap>

#include "platform/desktop/kwin/kwinscript.h"
#include "platform/desktop/listedwindowsystem.h"
#include "platform/desktop/xwaylandmap.h"

namespace morvik {

class TKWinReceiver;

class TKWinWindowSystem final : public TListedWindowSystem {
 public:
  // Connects to the session bus (or the bus at `busAddress` when it is not empty) and checks
  // that KWin runs our scripts. Null (with *error) otherwise, and when there is no
  // QCoreApplication to deliver the answers.
  static std::unique_ptr<TKWinWindowSystem> Open(std::string* error,
                                                 const std::string& busAddress = {});
  ~TKWinWindowSystem() override;
  TKWinWindowSystem(const TKWinWindowSystem&) = delete;
  TKWinWindowSystem& operator=(const TKWinWindowSystem&) = delete;

  // KWin's own picker (queryWindowInfo): a cross pointer, the window clicked; Escape cancels.
  TPickResult PickWindow(HWND* window, TPoint* point, void (*ready)(void*), void* context) override;
  // How long a script's answer is waited for (default 3 s; a placement waiting for a Wayland
  // client's commit is within it).
  void SetReplyTimeoutMs(int ms) { replyMs_ = ms; }
  // How long PickWindow waits for a click (default 30 s).
  void SetPickTimeoutMs(int ms) { pickMs_ = ms; }

  // The window under a point of Xwayland's X root: mapped to KWin's logical layout first (on a
  // scaled output the X root has the physical size).
  HWND WindowFromPoint(TPoint point) override;
  // Every client KWin lists, as the list script reads it (without "max").
  std::optional<std::vector<TListedWindow>> Windows() override;
  // KWin's getWindowInfo: both directions maximized. Nothing when KWin knows no such window.
  std::optional<bool> Maximized(const std::string& uuid);
  // As the listed windows say, but for a normal window last placed by this object at a frame
  // that does not exist at a fractional scale (see KWinFrameIsAsked): a frame of whole X
  // pixels within one X pixel of it on every edge reads as that frame.
  bool GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) override;
  // The X window's own listed window; under KWin 6, whose scripts give no X ids, the topmost
  // Xwayland window of this process.
  HWND HandleOfNativeWindow(uint64_t native_id) override;
  // Our unique name on the bus: the only name KWin's scripts may call back, and only KWin may
  // call (anyone else gets org.freedesktop.DBus.Error.AccessDenied).
  const std::string& BusName() const { return busName_; }
  // Why the last script gave no answer or failed (KWin's own error text when it threw).
  const std::string& ScriptError() const { return scriptError_; }

 protected:
  std::optional<TListReply> Place(const TListedWindow& window, const TRect& frame,
                                  const char* state, bool activate) override;
  bool Maximized(const TListedWindow& window) override;
  uint64_t ShortId(std::string_view id) const override;

 private:
  TKWinWindowSystem();
  // Loads `body` as a script, runs it, returns its first answer (within the reply time-out);
  // while `more` is set, the script stays loaded for *more ms more and *more tells whether a
  // second answer came.
  std::optional<TListReply> RunScript(const std::string& body, int* moreMs = nullptr,
                                      bool* more = nullptr);
  // KWin's getWindowInfo of a window; nothing when KWin knows no such window.
  std::optional<QVariantMap> WindowInfo(const std::string& uuid);

  // The frame each window was last placed at (by its handle), with its uuid.
  struct TAsked {
    std::string uuid;
    TRect frame;
  };
  std::map<HWND, TAsked> asked_;
  std::vector<TOutputArea> outputs_;  // KWin's logical layout, as the last list gave it

  std::unique_ptr<TKWinReceiver> receiver_;  // our object the scripts call back
  std::string service_;                      // the name of our connection to the bus
  std::string busName_;                      // its unique name on the bus
  std::string scriptError_;                  // see ScriptError
  uint64_t scripts_ = 0;                     // scripts run so far: each one's name and token
  int replyMs_ = 3000;
  int pickMs_ = 30000;
};

}  // namespace morvik
