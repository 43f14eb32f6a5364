/*
 * Picks the session's window-system backend from environment variables and opens it.
 * ChooseWindowSystem only reads the variables, through a getenv callback that tests can replace.
 * OpenWindowSystem tries the chosen backend and on any failure records a problem and a detail.
 * Every kind that is not opened falls through to an X11 backend.
 */
#include "platform/desktop/sessionwindows.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

#include "platform/desktop/gnome/gnomewindowsystem.h"
#include "platform/desktop/kwin/kwinwindowsystem.h"
#include "platform/desktop/sway/swaywindowsystem.h"
#include "platform/desktop/x11windowsystem.h"

namespace morvik {

namespace {

// An unset variable reads as empty, so set-but-empty is treated as unset throughout.
std::string Value(TGetEnv getenv, const char* name) {
  const char* v = getenv(name);
  return v ? std::string(v) : std::string();
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// XDG_CURRENT_DESKTOP is a colon-separated list ("ubuntu:GNOME").
bool NamesDesktop(const std::string& list, std::string_view name) {
  std::string_view rest(list);
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    if (Lower(std::string(rest.substr(0, colon))) == name) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

}  // namespace

TWindowSystemChoice ChooseWindowSystem() {
  return ChooseWindowSystem([](const char* name) -> const char* { return std::getenv(name); });
}

TWindowSystemChoice ChooseWindowSystem(TGetEnv getenv) {
  TWindowSystemChoice c;
  // Read before the override check, so a forced "sway" still gets the socket.
  c.socket = Value(getenv, "SWAYSOCK");
  const std::string desktop = Value(getenv, "XDG_CURRENT_DESKTOP");
  const std::string forced = Value(getenv, "BRELVANE_WINDOW_SYSTEM");
  // An override wins even without WAYLAND_DISPLAY, and its name is matched case-insensitively:
  // "KWin" selects KWin.
  if (!forced.empty()) {
    c.overridden = true;
    const std::string name = Lower(forced);
    if (name == "x11") {
      c.kind = TWindowSystemKind::X11;
    } else if (name == "sway") {
      c.kind = TWindowSystemKind::Sway;
    } else if (name == "kwin") {
      c.kind = TWindowSystemKind::KWin;
      c.desktop = desktop;
    } else if (name == "gnome") {
      c.kind = TWindowSystemKind::Gnome;
      c.desktop = desktop;
    } else {
      // The text is kept as given, not lowercased, for the message.
      c.kind = TWindowSystemKind::BadOverride;
      c.desktop = forced;
    }
    return c;
  }
  // Kind is still the default X11 here, with desktop left empty.
  if (Value(getenv, "WAYLAND_DISPLAY").empty()) return c;  // X11
  c.desktop = desktop;
  // Order matters: SWAYSOCK beats HYPRLAND_INSTANCE_SIGNATURE, which beats XDG_CURRENT_DESKTOP, so
  // a sway session that reports a GNOME desktop still gets sway.
  if (!c.socket.empty()) {
    c.kind = TWindowSystemKind::Sway;
  } else if (!Value(getenv, "HYPRLAND_INSTANCE_SIGNATURE").empty()) {
    c.kind = TWindowSystemKind::Hyprland;
  } else if (NamesDesktop(desktop, "kde")) {
    c.kind = TWindowSystemKind::KWin;
  } else if (NamesDesktop(desktop, "gnome")) {
    c.kind = TWindowSystemKind::Gnome;
  } else {
    c.kind = TWindowSystemKind::UnknownWayland;
  }
  return c;
}

// Each successful backend returns at once. Every break leaves problem and detail set, and reaches
// the X11 open at the end. The X11 case breaks with no problem, so it takes the same path.
TOpenedWindowSystem OpenWindowSystem(const TWindowSystemChoice& choice) {
  TOpenedWindowSystem r;
  switch (choice.kind) {
    case TWindowSystemKind::X11:
      break;
    case TWindowSystemKind::Sway: {
      const std::string& socket = choice.socket;
      if (socket.empty()) {
        r.problem = TWindowSystemProblem::Unreachable;
        r.detail = "SWAYSOCK is not set";
        break;
      }
      std::string why;
      if (auto sway = TSwayWindowSystem::Open(socket, &why)) {
        r.ws = std::move(sway);
        r.kind = TWindowSystemKind::Sway;
        return r;
      }
      r.problem = TWindowSystemProblem::Unreachable;
      // The detail names the socket tried, as "<socket>: <why>".
      r.detail = socket + ": " + why;
      break;
    }
    case TWindowSystemKind::KWin: {
      std::string why;
      if (auto kwin = TKWinWindowSystem::Open(&why)) {
        r.ws = std::move(kwin);
        r.kind = TWindowSystemKind::KWin;
        return r;
      }
      r.problem = TWindowSystemProblem::Unreachable;
      r.detail = why;
      break;
    }
    case TWindowSystemKind::Gnome: {
      std::string why;
      TGnomeTrouble trouble = TGnomeTrouble::None;
      if (auto gnome = TGnomeWindowSystem::Open(&why, &trouble)) {
        r.ws = std::move(gnome);
        r.kind = TWindowSystemKind::Gnome;
        return r;
      }
      // Out of date and unreachable map to their own problems; any other trouble, None included,
      // is reported as the extension missing.
      r.problem =
          trouble == TGnomeTrouble::ExtensionOutOfDate ? TWindowSystemProblem::ExtensionOutOfDate
          : trouble == TGnomeTrouble::ShellUnreachable ? TWindowSystemProblem::Unreachable
                                                       : TWindowSystemProblem::ExtensionMissing;
      r.detail = why;
      break;
    }
    case TWindowSystemKind::Hyprland:
    case TWindowSystemKind::UnknownWayland:
      r.problem = TWindowSystemProblem::Unsupported;
      break;
    case TWindowSystemKind::BadOverride:
      r.problem = TWindowSystemProblem::BadOverride;
      break;
  }
  // The problem recorded above is kept alongside the fallback, so the caller both gets a working
  // backend and can tell the user why it is X11.
  r.ws = TX11WindowSystem::Open("");
  r.kind = TWindowSystemKind::X11;
  return r;
}

}  // namespace morvik
