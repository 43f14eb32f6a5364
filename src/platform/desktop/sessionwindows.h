// The window system of the session the program runs in: X11, or a Wayland compositor reached
// through its own channel (sway's IPC, KWin's scripting over D-Bus, our GNOME Shell extension
// over D-Bus). The program stays an X11 client (Xwayland) in every session; only the finding,
// sizing and activating of other programs' windows changes.
//
//   TWindowSystemChoice choice = ChooseWindowSystem();
//   TOpenedWindowSystem opened = OpenWindowSystem(choice);      // opened.ws may be null
//   if (opened.problem != TWindowSystemProblem::NoProblem) Tell(opened);  // in the caller's
//   language
//
// The choice, from the session's environment, first match wins:
//   1. BRELVANE_WINDOW_SYSTEM = x11 | kwin | sway | gnome: that one (any other text is a
//      BadOverride);
//   2. no WAYLAND_DISPLAY: X11;
//   3. SWAYSOCK: sway;
//   4. HYPRLAND_INSTANCE_SIGNATURE: Hyprland;
//   5. XDG_CURRENT_DESKTOP naming KDE or GNOME: KWin or GNOME Shell;
//   6. any other Wayland desktop: UnknownWayland.
// X11, sway, KWin and GNOME Shell have a backend (KWin's and GNOME's need a QCoreApplication,
// for D-Bus; the compositors' backends are built in or loaded, see compositors.h); every other
// choice, a bad override, a compositor that does not answer and a GNOME Shell without our
// extension fall back to X11 (which reaches the Xwayland windows) with a problem the caller
// tells the user once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/desktop/desktop.h"

namespace morvik {

// What the command-line tool and the program need beyond TWindowSystem; each backend has it.
// Window ids are the backend's own: X window ids under X11, con_ids under sway, the first 52
// bits of the window's uuid under KWin, Mutter's window stamps under GNOME Shell.
class TSessionWindowSystem : public TWindowSystem {
 public:
  // The handle of a window named by the backend's own id; null when no such window exists.
  virtual HWND HandleOfWindowId(uint64_t id) = 0;
  // The backend's own id of a live handle; 0 for a stale or null handle.
  virtual uint64_t WindowIdOfHandle(HWND window) = 0;

  // The window that has the keyboard focus; null when none (or no manager) says so.
  virtual HWND ActiveWindow() = 0;

  // Lets the user point at a window with a click. `ready` is called once the click can be
  // taken (the prompt's moment). *window gets the window (null over no window), *point the
  // click's place where the backend knows it.
  enum class TPickResult { Picked, Cancelled, GrabFailed };
  virtual TPickResult PickWindow(HWND* window, TPoint* point, void (*ready)(void*),
                                 void* context) = 0;

  // A file descriptor to watch for events the backend must read (ProcessPendingEvents), or -1
  // when it has none.
  virtual int ConnectionFd() const = 0;
  virtual void ProcessPendingEvents() = 0;

  // Upper bound of each wait for the window manager or compositor inside the placement calls.
  virtual void SetWaitTimeoutMs(int ms) = 0;
  // True when the last such wait ran out instead of seeing its answer.
  virtual bool LastWaitTimedOut() const = 0;

  // Called (with why, in English) when the compositor's channel that answered at the start
  // stops answering while the program runs (GNOME Shell's extension switched off): once, and
  // again only after it has answered in between.
  using TLostHandler = std::function<void(const std::string& why)>;
  void SetLostHandler(TLostHandler handler) { lostHandler_ = std::move(handler); }

 protected:
  TLostHandler lostHandler_;
};

enum class TWindowSystemKind { X11, Sway, KWin, Gnome, Hyprland, UnknownWayland, BadOverride };

struct TWindowSystemChoice {
  TWindowSystemKind kind = TWindowSystemKind::X11;
  bool overridden = false;  // named by BRELVANE_WINDOW_SYSTEM
  // For messages: XDG_CURRENT_DESKTOP (UnknownWayland and the desktops without a backend), or
  // the override's text (BadOverride).
  std::string desktop;
  std::string socket;  // SWAYSOCK: sway's IPC socket (empty when not set)
};

// From the process's environment; tests give another one.
TWindowSystemChoice ChooseWindowSystem();
using TGetEnv = const char* (*)(const char*);
TWindowSystemChoice ChooseWindowSystem(TGetEnv getenv);

enum class TWindowSystemProblem {
  NoProblem,
  Unsupported,         // a Wayland desktop without a backend here (desktop: its name)
  BadOverride,         // BRELVANE_WINDOW_SYSTEM names no window system (desktop: its text)
  Unreachable,         // the compositor's channel does not answer (detail: why)
  ExtensionMissing,    // GNOME Shell runs without our extension enabled (detail: why)
  ExtensionOutOfDate,  // our extension is installed but this GNOME Shell refuses its version
};

struct TOpenedWindowSystem {
  std::unique_ptr<TSessionWindowSystem> ws;         // null when even X11 cannot be reached
  TWindowSystemKind kind = TWindowSystemKind::X11;  // the backend ws is
  TWindowSystemProblem problem = TWindowSystemProblem::NoProblem;
  std::string detail;  // English, for the problem's message
};

// Opens the chosen backend, or X11 ($DISPLAY) in its place when it has a problem.
TOpenedWindowSystem OpenWindowSystem(const TWindowSystemChoice& choice);

}  // namespace morvik
