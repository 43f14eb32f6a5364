// KWin's scripting, as the window layer drives it: the JavaScript texts it loads into KWin and
// the reader of what those scripts send back. Pure functions over text, so tests and the fuzzer
// run them without a compositor; the D-Bus side lives in kwinwindowsystem.cpp.
//
//   const std::string js = KWinScript(KWinListBody(), service, token);   // loadScript, run
//   std::optional<TKWinReply> r = ParseKWinReply(jsonFromCallDBus, &error);
//
// Every script ends by calling back (callDBus) the method Result(token, json) of our object
// kKWinReplyPath, interface kKWinReplyInterface, on our connection's unique name. The json is
// one object:
//
//   {"windows": [W, ...]}     the list script: every client, in KWin's clientList() order
//   {"ok": true}              a placement script carried out
//   {"gone": true}            the window named is no longer there
//   {"error": "text"}         the script threw
//
//   W = {"id": "{uuid}", "pid": 4385, "xid": 0, "cls": "zenity", "x": 490, "y": 312,
//        "w": 300, "h": 400, "min": false, "normal": true, "shown": true, "stack": 3,
//        "active": true}
//
// x/y/w/h is the frame geometry (the outer rectangle, decoration included); xid the X window
// of an Xwayland client (0 for a Wayland one); normal false for the desktop, panels, menus,
// tooltips, notifications and other windows that are not the user's (tool windows and dialogs
// are); shown false for a window on another virtual desktop;
// stack its place in KWin's stacking order (higher is nearer the top).
//
// Plasma 5.27 names the list and the focus workspace.clientList() and workspace.activeClient;
// Plasma 6 renames them workspace.windowList() and workspace.activeWindow; these scripts use
// the 5.27 names.
//
// Errors: a reply that is not such an object (malformed JSON, wrong types, coordinates out of
// range) is a returned failure with a reason, never an assert.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/desktop.h"

namespace morvik {

inline constexpr char kKWinReplyPath[] = "/org/brelvane/KWinScript";
inline constexpr char kKWinReplyInterface[] = "org.brelvane.KWinScript";
inline constexpr char kKWinReplyMethod[] = "Result";

struct TKWinWindow {
  std::string uuid;  // KWin's internalId, "{...}": never given to another window
  int64_t pid = 0;
  uint64_t xid = 0;  // X window of an Xwayland client; 0 for a Wayland client
  std::string resourceClass;
  TRect frame;  // outer rectangle, decoration included
  bool minimized = false;
  bool normal = false;  // a window of the user's (not a dock, desktop, menu, ...)
  bool shown = false;   // on the current virtual desktop
  int64_t stack = 0;    // stacking order, higher is on top
  bool active = false;
};

struct TKWinReply {
  enum class TKind { Windows, Ok, Gone, Error } kind = TKind::Ok;
  std::vector<TKWinWindow> windows;  // Windows
  std::string error;                 // Error: the script's exception text
};

std::optional<TKWinReply> ParseKWinReply(std::string_view json, std::string* error);

// The topmost shown, unminimized window of the user's at a point, whose process is not
// `excludedPid` (our own windows are never a target); null over none.
const TKWinWindow* KWinWindowAt(const std::vector<TKWinWindow>& windows, TPoint point,
                                int64_t excludedPid);

// The short numeric id the tool prints and takes for a window: the first 13 hex digits of its
// uuid (52 bits, exact in a double); 0 when the uuid has none.
uint64_t KWinShortId(std::string_view uuid);

// A whole script: `body` run inside a function that has reply(object) (the callback above, on
// `service` with `token`) and find(uuid) (the client with that internalId, or null).
std::string KWinScript(std::string_view body, std::string_view service, std::string_view token);

// The body that replies {"windows": [...]}.
std::string KWinListBody();

// The body that places the window `uuid`: out of minimized and (when `maximized`, which only
// KWin's D-Bus side can tell) out of maximized, waiting for the frame to follow; then its frame
// set to `frame`, waiting for a Wayland client to take the size; then the state `state`
// ("normal", "maximized" or "minimized"), waiting for a maximized frame too; then activated
// when `activate`. Replies {"ok": true} at the end, {"gone": true} when there is no such
// window; for an X11 client, {"ok": true} again at each later change of its frame (the client's
// own answer to the size), as long as the script stays loaded.
std::string KWinPlaceBody(std::string_view uuid, const TRect& frame, bool maximized,
                          std::string_view state, bool activate);

}  // namespace morvik
