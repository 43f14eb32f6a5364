// The window list a compositor's own helper sends back as JSON (a KWin script, the GNOME Shell
// extension), and the reader of it. Pure functions over text, so tests and fuzzers run them
// without a compositor; each backend asks its compositor in its own way.
//
//   std::optional<TListReply> r = ParseListReply(json, &error);
//   const TListedWindow* w = ListedWindowAt(r->windows, point, getpid());
//
// The json is one object:
//
//   {"windows": [W, ...]}     every window the compositor lists; with "outputs": [O, ...],
//                             its outputs' logical layout (KWin's list gives it)
//   {"ok": true}              a placement carried out
//   {"gone": true}            the window named is no longer there
//   {"error": "text"}         the helper threw
//
//   W = {"id": "{uuid}", "pid": 4385, "xid": 0, "cls": "zenity", "x": 490, "y": 312,
//        "w": 300, "h": 400, "min": false, "normal": true, "shown": true, "stack": 3,
//        "active": true, "max": false, "x11": false}
//
//   O = {"name": "Virtual-0", "x": 0, "y": 0, "w": 853, "h": 683}
//
// id is the compositor's own name for the window, never given to another; x/y/w/h the frame
// geometry (the outer rectangle, decoration included); xid the X window of an Xwayland client
// (0 for a Wayland one); normal false for the desktop, panels, menus, tooltips, notifications
// and other windows that are not the user's (tool windows and dialogs are); shown false for a
// window on another workspace; stack its place in the stacking order (higher is nearer the
// top); max, when the compositor can tell, whether it is maximized in both directions; x11,
// when given, whether it is an Xwayland client (KWin 6 tells that but not its X window).
//
// A window of at most one pixel across, or wholly above or left of the screen, is a
// compositor's own helper (KWin 6.7 keeps a 1x1 one at -1,-1, Mutter one at -100,-100): it is
// read as neither normal nor active, whatever the compositor says.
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
#include "platform/desktop/xwaylandmap.h"

class QJsonDocument;
class QJsonObject;

namespace morvik {

struct TListedWindow {
  std::string id;  // the compositor's name for it, never given to another window
  int64_t pid = 0;
  uint64_t xid = 0;  // X window of an Xwayland client; 0 for a Wayland client
  std::string resourceClass;
  TRect frame;  // outer rectangle, decoration included
  bool minimized = false;
  std::optional<bool> maximized;  // both directions; unset when the compositor does not say
  bool normal = false;            // a window of the user's (not a dock, desktop, menu, ...)
  bool shown = false;             // on the current workspace
  int64_t stack = 0;              // stacking order, higher is on top
  bool active = false;
  bool x11 = false;  // an Xwayland client (xid given or not)
};

struct TListReply {
  enum class TKind { Windows, Ok, Gone, Error } kind = TKind::Ok;
  std::vector<TListedWindow> windows;  // Windows
  std::vector<TOutputArea> outputs;    // Windows, when the compositor gives its layout
  std::string error;                   // Error: the helper's exception text
};

std::optional<TListReply> ParseListReply(std::string_view json, std::string* error);

// The topmost shown, unminimized window of the user's at a point; null over none, and over a
// window whose process is `excludedPid` (our own windows are never a target).
const TListedWindow* ListedWindowAt(const std::vector<TListedWindow>& windows, TPoint point,
                                    int64_t excludedPid);

// Readers of one field of a JSON object that the compositors' replies share; each is false
// (and *out untouched) when the field is missing or of another type.
namespace json {
// Parsed JSON, or nothing with *error saying why.
std::optional<QJsonDocument> Parse(std::string_view text, std::string* error);
// An integral number within [lo, hi].
bool Int(const QJsonObject& o, const char* key, int64_t lo, int64_t hi, int64_t* out);
bool Boolean(const QJsonObject& o, const char* key, bool* out);
bool String(const QJsonObject& o, const char* key, std::string* out);
}  // namespace json

}  // namespace morvik
