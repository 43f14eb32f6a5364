// KWin's scripting, as the window layer drives it: the JavaScript texts it loads into KWin.
// Pure functions over text, so tests run them without a compositor; the D-Bus side lives in
// kwinwindowsystem.cpp, the reader of the scripts' answers in listedwindows.h.
//
//   const std::string js = KWinScript(KWinListBody(), service, token);   // loadScript, run
//   std::optional<TListReply> r = ParseListReply(jsonFromCallDBus, &error);
//
// Every script ends by calling back (callDBus) the method Result(token, json) of our object
// kKWinReplyPath, interface kKWinReplyInterface, on our connection's unique name. The json is
// one of the replies listedwindows.h reads; the list script gives every client, in KWin's
// clientList() order, without "max" (5.27 scripts cannot read it: KWin's D-Bus getWindowInfo
// can). A window's id is its uuid (internalId, "{...}").
//
// Plasma 5.27 names the list and the focus workspace.clientList() and workspace.activeClient;
// Plasma 6 renames them workspace.windowList() and workspace.activeWindow; these scripts use
// the 5.27 names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/desktop/listedwindows.h"

namespace morvik {

inline constexpr char kKWinReplyPath[] = "/org/brelvane/KWinScript";
inline constexpr char kKWinReplyInterface[] = "org.brelvane.KWinScript";
inline constexpr char kKWinReplyMethod[] = "Result";

// The short numeric id the tool prints and takes for a window: the first 13 hex digits of its
// uuid (52 bits, exact in a double); 0 when the uuid has none.
uint64_t KWinShortId(std::string_view uuid);

// A frame as KWin itself has it: its logical pixels, fractional at fractional scales.
struct TKWinFrame {
  double x = 0, y = 0, width = 0, height = 0;
};

// Whether KWin's `frame` is the frame `asked` at `scale` X pixels per logical pixel (the X
// root's against KWin's layout): its left, top, width and height each less than one X pixel
// from the asked ones. An X
// client's frame is whole X pixels, so at 1.5 an odd logical size (641: 961.5 X pixels) does
// not exist; KWin gives one of the two nearest (962: 641.33), which whole-pixel edges read as 641
// or 642 by where the window is. A Wayland client's whole logical pixels are met exactly.
bool KWinFrameIsAsked(const TKWinFrame& frame, const TRect& asked, double scale);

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
