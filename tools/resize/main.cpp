// brelvane-resize: gives another program's window a size from a script, as a drop does.
//
//   brelvane-resize WIDTHxHEIGHT [--window ID | --active | --pick]
//   brelvane-resize --restore 'LINE'          (no LINE, or "-": the line is read from stdin)
//
// The window is restored if maximized or minimized and gets exactly that outer size (frame
// included), its left and top kept. The window's previous state is printed on one line,
// "<id> <width>x<height> <state>", which --restore takes back: the old outer size and show
// state at the window's current left/top (the undo of the list). Under X11 the id is the X
// window id (0x-hex) and the state normal, maximized or minimized; under sway the id is the
// con_id and the state floating (written normal), tiled or fullscreen; under KWin the id is the
// first 52 bits of the window's uuid, in decimal, under GNOME Shell Mutter's window stamp, and
// the state normal, maximized or minimized.
// Exit status: see the Exit enum and the man page (brelvane-resize.1).
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/sizes.h"
#include "platform/core/sysutils.h"
#include "platform/desktop/gnome/gnomewindowsystem.h"
#include "platform/desktop/sessionwindows.h"
#include "platform/desktop/x11windowsystem.h"

using namespace morvik;

namespace {

enum Exit : int {
  kOk = 0,
  kUsage = 1,
  kBadSize = 2,
  kNoWindow = 3,
  kNoDisplay = 4,
  kRefused = 5,
  kWayland = 6,
  kCancelled = 7,
};

constexpr const char* kUsageText =
    "usage: brelvane-resize WIDTHxHEIGHT [--window ID | --active | --pick]\n"
    "       brelvane-resize --restore [LINE | -]\n"
    "       brelvane-resize --help\n";

constexpr const char* kHelpText =
    "Gives another program's window an exact outer size (frame included), keeping its left\n"
    "and top edges; a maximized or minimized window is restored first.\n"
    "\n"
    "  WIDTHxHEIGHT   the size, as in the size list (800x600)\n"
    "  --window ID    the window with this X id (decimal or 0x-hex), or the one holding it;\n"
    "                 under sway, the window with this con_id; under KWin and GNOME Shell,\n"
    "                 the id an earlier run printed\n"
    "  --active       the window manager's active window (sway: the focused one)\n"
    "  --pick         click the window (Escape or the right button cancels); the default.\n"
    "                 sway tells no program where the pointer is: there the window that\n"
    "                 takes the focus next (the one clicked) is resized\n"
    "  --restore LINE puts back the state printed by an earlier run (LINE \"-\" or none: the\n"
    "                 first line of standard input)\n"
    "\n"
    "The window's previous state is printed on one line for --restore.\n"
    "Exit status: 0 done, 1 usage, 2 bad size text, 3 no such window, 4 no display,\n"
    "5 the window manager gave another size, 6 Wayland window out of reach, 7 pick cancelled.\n"
    "\n"
    "Under Wayland, sway's windows are reached through its IPC ($SWAYSOCK), KWin's through\n"
    "its scripting on the session bus, GNOME Shell's through Brelvane's GNOME Shell\n"
    "extension (gnome-extensions enable brelvane@velmarin.example); other Wayland desktops\n"
    "are not supported (only their XWayland windows can be resized).\n"
    "BRELVANE_WINDOW_SYSTEM=x11|sway|kwin|gnome overrides the choice.\n";

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "brelvane-resize: %s\n", message.c_str());
  return code;
}

bool WaylandSession() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return type && std::string_view(type) == "wayland";
}

// Why the windows of this Wayland session are out of reach, when its compositor could not be
// used and the X11 layer stands in (empty otherwise).
std::string gWaylandProblem;
// True when the compositor's own channel is used: every window of the session is in reach.
bool gCompositor = false;

// A window that cannot be found is, in a Wayland session, most likely one of its own.
int NoWindow(const std::string& message) {
  if (gCompositor) return Fail(kNoWindow, message);
  if (!gWaylandProblem.empty())
    return Fail(kWayland, message + " (" + gWaylandProblem +
                              ": only programs running through XWayland have X11 windows "
                              "that can be resized)");
  if (WaylandSession())
    return Fail(kWayland, message +
                              " (this is a Wayland session: only programs running through "
                              "XWayland have X11 windows that can be resized)");
  return Fail(kNoWindow, message);
}

// "123" or "0x7b"; X ids and con_ids are 29 bits at most, KWin's short ids 52, GNOME's stamps
// 15 decimal digits.
std::optional<uint64_t> ParseWindowId(std::string_view text, uint64_t max) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  uint64_t id = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id, base);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || id == 0 || id > max)
    return std::nullopt;
  return id;
}

// The desktop, as the messages name it.
std::string DesktopName(const TWindowSystemChoice& c) {
  switch (c.kind) {
    case TWindowSystemKind::KWin:
      return "KDE Plasma (KWin)";
    case TWindowSystemKind::Gnome:
      return "GNOME Shell";
    case TWindowSystemKind::Hyprland:
      return "Hyprland";
    default:
      return c.desktop.empty() ? "unnamed" : c.desktop;
  }
}

// The compositor whose channel the backend uses.
std::string CompositorName(TWindowSystemKind kind) {
  switch (kind) {
    case TWindowSystemKind::KWin:
      return "KWin";
    case TWindowSystemKind::Gnome:
      return "GNOME Shell";
    default:
      return "sway";
  }
}

const char* StateName(uint32_t show_cmd) {
  switch (show_cmd) {
    case SW_SHOWMAXIMIZED:
      return "maximized";
    case SW_SHOWMINIMIZED:
      return "minimized";
    case SW_SHOWTILED:
      return "tiled";
    case SW_SHOWFULLSCREEN:
      return "fullscreen";
    default:
      return "normal";
  }
}

std::optional<uint32_t> StateOfName(std::string_view name) {
  if (name == "normal") return SW_SHOWNORMAL;
  if (name == "maximized") return SW_SHOWMAXIMIZED;
  if (name == "minimized") return SW_SHOWMINIMIZED;
  if (name == "tiled") return SW_SHOWTILED;
  if (name == "fullscreen") return SW_SHOWFULLSCREEN;
  return std::nullopt;
}

int32_t Width(const TRect& r) {
  return r.Right - r.Left;
}
int32_t Height(const TRect& r) {
  return r.Bottom - r.Top;
}

// The size as the list reads it; the list's own parser and rules.
std::optional<TParsedSize> ParseSizeText(std::string_view text) {
  try {
    int32_t width = 0;
    return ParseSize(text, width);
  } catch (const EConvertError&) {
    return std::nullopt;
  }
}

enum class TTarget { Window, Active, Pick };

struct TRequest {
  bool help = false;
  bool restore = false;
  std::string restore_line;
  bool restore_from_stdin = false;
  std::string size;
  TTarget target = TTarget::Pick;
  std::string window;
};

std::optional<TRequest> ParseArgs(const std::vector<std::string>& args) {
  TRequest r;
  bool target_given = false;
  auto set_target = [&](TTarget t) {
    if (target_given) return false;  // one way of naming the window
    target_given = true;
    r.target = t;
    return true;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      r.help = true;
    } else if (a == "--window") {
      if (i + 1 >= args.size() || !set_target(TTarget::Window)) return std::nullopt;
      r.window = args[++i];
    } else if (a == "--active") {
      if (!set_target(TTarget::Active)) return std::nullopt;
    } else if (a == "--pick") {
      if (!set_target(TTarget::Pick)) return std::nullopt;
    } else if (a == "--restore") {
      r.restore = true;
      if (i + 1 < args.size() && args[i + 1] != "-") {
        r.restore_line = args[++i];
      } else {
        if (i + 1 < args.size()) ++i;
        r.restore_from_stdin = true;
      }
    } else if (a.rfind("--", 0) == 0) {
      return std::nullopt;  // an unknown option (a size such as "-1x5" is left to the parser)
    } else if (r.size.empty()) {
      r.size = a;
    } else {
      return std::nullopt;
    }
  }
  if (r.help) return r;
  if (r.restore ? (!r.size.empty() || target_given) : r.size.empty()) return std::nullopt;
  return r;
}

// The top-level window that holds w: parents and owners walked up, as a drop does.
HWND TopLevelOf(TWindowSystem& ws, HWND w) {
  const HWND desktop = ws.GetDesktopWindow();
  for (HWND p; (p = ws.GetParent(w)) != nullptr && p != desktop;) w = p;
  return w;
}

void PrintPrompt(void*) {
  std::fputs("Click the window to resize (Escape or the right button cancels).\n", stderr);
  std::fflush(stderr);
}

// KWin's and the GNOME Shell extension's pickers.
void PrintShellPrompt(void*) {
  std::fputs("Click the window to resize (Escape cancels).\n", stderr);
  std::fflush(stderr);
}

void PrintFocusPrompt(void*) {
  std::fputs(
      "Click the window to resize: sway tells no program where the pointer is, so the window "
      "that takes the focus next is resized (click another window first if it has the focus "
      "already; 30 s, Ctrl+C cancels).\n",
      stderr);
  std::fflush(stderr);
}

// The window the request names, or an exit status.
int FindTarget(TSessionWindowSystem& ws, TWindowSystemKind kind, const TRequest& r, HWND& out) {
  HWND w = nullptr;
  switch (r.target) {
    case TTarget::Window: {
      const uint64_t max = kind == TWindowSystemKind::KWin    ? (uint64_t{1} << 52) - 1
                           : kind == TWindowSystemKind::Gnome ? uint64_t{999999999999999}
                                                              : 0x1FFFFFFF;
      const std::optional<uint64_t> id = ParseWindowId(r.window, max);
      if (!id) return Fail(kUsage, "'" + r.window + "' is not a window id (decimal or 0x-hex)");
      w = ws.HandleOfWindowId(*id);
      if (!w || w == ws.GetDesktopWindow()) return NoWindow("no such window: " + r.window);
      break;
    }
    case TTarget::Active:
      w = ws.ActiveWindow();
      if (!w) return NoWindow("no active window (is a window manager running?)");
      break;
    case TTarget::Pick: {
      TPoint point;
      const bool sway = kind == TWindowSystemKind::Sway;
      const bool shell = kind == TWindowSystemKind::KWin || kind == TWindowSystemKind::Gnome;
      void (*prompt)(void*) = sway ? &PrintFocusPrompt : shell ? &PrintShellPrompt : &PrintPrompt;
      switch (ws.PickWindow(&w, &point, prompt, nullptr)) {
        case TSessionWindowSystem::TPickResult::Cancelled:
          return Fail(kCancelled, sway ? "no window took the focus" : "cancelled");
        case TSessionWindowSystem::TPickResult::GrabFailed:
          return Fail(kCancelled, sway ? "cannot follow sway's focus changes"
                                       : "cannot take the pointer: another program holds it");
        case TSessionWindowSystem::TPickResult::Picked:
          break;
      }
      if (!w && sway) return NoWindow("the window that took the focus is gone");
      if (!w && shell) return NoWindow("no window of another program was clicked");
      if (!w)
        return NoWindow("no window at " + std::to_string(point.X) + "," + std::to_string(point.Y));
      break;
    }
  }
  out = TopLevelOf(ws, w);
  return kOk;
}

std::string StateLine(TSessionWindowSystem& ws, TWindowSystemKind kind, HWND w,
                      const WINDOWPLACEMENT& wp) {
  char id[32];
  // X ids read best in hex, as X tools print them; sway's con_ids, KWin's short ids and GNOME's
  // stamps are decimals.
  std::snprintf(id, sizeof id, kind == TWindowSystemKind::X11 ? "0x%08llx" : "%llu",
                static_cast<unsigned long long>(ws.WindowIdOfHandle(w)));
  return std::string(id) + " " + std::to_string(Width(wp.rcNormalPosition)) + "x" +
         std::to_string(Height(wp.rcNormalPosition)) + " " + StateName(wp.showCmd);
}

// Gives w the normal outer size width x height at its normal left/top, then show_cmd; prints
// the state before. kRefused when the window ends in its normal state with another rectangle.
int Apply(TSessionWindowSystem& ws, TWindowSystemKind kind, HWND w, int32_t width, int32_t height,
          uint32_t show_cmd) {
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  if (!ws.GetWindowPlacement(w, &wp)) return NoWindow("the window is gone");
  std::printf("%s\n", StateLine(ws, kind, w, wp).c_str());
  std::fflush(stdout);
  const TRect asked{wp.rcNormalPosition.Left, wp.rcNormalPosition.Top,
                    SizeEdge(wp.rcNormalPosition.Left, width),
                    SizeEdge(wp.rcNormalPosition.Top, height)};
  wp.rcNormalPosition = asked;
  wp.showCmd = show_cmd;
  if (!ws.SetWindowPlacement(w, &wp)) {
    if (!ws.IsWindow(w)) return NoWindow("the window is gone");
    return Fail(kRefused, std::string("the window cannot be put in the state ") +
                              StateName(show_cmd) + " here");
  }
  if (show_cmd != SW_RESTORE && show_cmd != SW_SHOWNORMAL) return kOk;
  WINDOWPLACEMENT now{};
  now.length = sizeof now;
  if (!ws.GetWindowPlacement(w, &now)) return NoWindow("the window is gone");
  const TRect& got = now.rcNormalPosition;
  if (got == asked && now.showCmd == SW_SHOWNORMAL) return kOk;
  std::string message = "the window manager gave " + std::to_string(Width(got)) + "x" +
                        std::to_string(Height(got)) + " at " + std::to_string(got.Left) + "," +
                        std::to_string(got.Top);
  if (now.showCmd != SW_SHOWNORMAL) message += std::string(" (") + StateName(now.showCmd) + ")";
  message += " instead of " + std::to_string(width) + "x" + std::to_string(height) + " at " +
             std::to_string(asked.Left) + "," + std::to_string(asked.Top);
  return Fail(kRefused, message);
}

int Run(const TRequest& r) {
  // Everything that can be checked without a display is checked first.
  std::optional<TParsedSize> size;
  uint32_t show_cmd = SW_RESTORE;
  std::string window_text;
  if (r.restore) {
    std::string line = r.restore_line;
    if (r.restore_from_stdin && !std::getline(std::cin, line))
      return Fail(kUsage, "no state line on standard input");
    std::istringstream in(line);
    std::string size_text, state, rest;
    if (!(in >> window_text >> size_text >> state) || (in >> rest))
      return Fail(kUsage, "'" + line + "' is not a state line (ID WIDTHxHEIGHT STATE)");
    size = ParseSizeText(size_text);
    if (!size) return Fail(kBadSize, "'" + size_text + "' is not a size (WIDTHxHEIGHT)");
    const std::optional<uint32_t> cmd = StateOfName(state);
    if (!cmd)
      return Fail(kUsage, "'" + state +
                              "' is not a state (normal, maximized, minimized, tiled, fullscreen)");
    show_cmd = *cmd;
  } else {
    size = ParseSizeText(r.size);
    if (!size) return Fail(kBadSize, "'" + r.size + "' is not a size (WIDTHxHEIGHT, as 800x600)");
  }
  if (size->Width <= 0 || size->Height <= 0)
    return Fail(kBadSize, "a window needs a width and a height of at least 1");

  const TWindowSystemChoice choice = ChooseWindowSystem();
  if (choice.kind == TWindowSystemKind::BadOverride)
    return Fail(kUsage, "BRELVANE_WINDOW_SYSTEM='" + choice.desktop +
                            "' names no window system (x11, sway, kwin, gnome)");
  // Only a session that names a compositor loads its backend (and Qt with it): an X11 session
  // stays on Xlib.
  std::unique_ptr<TSessionWindowSystem> ws;
  TWindowSystemKind kind = TWindowSystemKind::X11;
  const char* display = std::getenv("DISPLAY");
  if (choice.kind != TWindowSystemKind::X11) {
    TOpenedWindowSystem opened = OpenWindowSystem(choice);
    ws = std::move(opened.ws);
    kind = opened.kind;
    gCompositor = kind != TWindowSystemKind::X11;
    if (opened.problem == TWindowSystemProblem::Unsupported)
      gWaylandProblem = "this Wayland desktop (" + DesktopName(choice) +
                        ") is not supported, only sway, KWin and GNOME Shell are";
    else if (opened.problem == TWindowSystemProblem::Unreachable)
      gWaylandProblem = CompositorName(choice.kind) + " does not answer (" + opened.detail + ")";
    else if (opened.problem == TWindowSystemProblem::ExtensionMissing)
      gWaylandProblem = std::string(
                            "Brelvane's GNOME Shell extension is not enabled (enable it "
                            "with: gnome-extensions enable ") +
                        kGnomeExtensionUuid + "; " + opened.detail + ")";
    else if (opened.problem == TWindowSystemProblem::ExtensionOutOfDate)
      gWaylandProblem =
          "Brelvane's GNOME Shell extension is installed but refused as out of date "
          "(install the one that comes with this version of Brelvane; " +
          opened.detail + ")";
    if (!ws) {
      const std::string what = display && *display ? std::string("cannot open display ") + display
                                                   : std::string("no display (DISPLAY is not set)");
      return Fail(kWayland, what + ": " + gWaylandProblem +
                                ", and there is no X server (XWayland) to stand in");
    }
  } else {
    ws = display && *display ? TX11WindowSystem::Open(display) : nullptr;
  }
  if (!ws) {
    const std::string what = display && *display ? std::string("cannot open display ") + display
                                                 : std::string("no display (DISPLAY is not set)");
    if (WaylandSession())
      return Fail(kWayland, what +
                                ": this is a Wayland session without an X server (XWayland); "
                                "only X11 windows can be resized");
    return Fail(kNoDisplay, what);
  }

  HWND w = nullptr;
  TRequest target = r;
  if (r.restore) {
    target.target = TTarget::Window;
    target.window = window_text;
  }
  if (const int rc = FindTarget(*ws, kind, target, w); rc != kOk) return rc;
  return Apply(*ws, kind, w, size->Width, size->Height, show_cmd);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::optional<TRequest> request = ParseArgs(args);
  if (!request) {
    std::fputs(kUsageText, stderr);
    return kUsage;
  }
  if (request->help) {
    std::fputs(kUsageText, stdout);
    std::fputs("\n", stdout);
    std::fputs(kHelpText, stdout);
    return kOk;
  }
  return Run(*request);
}
