// The compositor backends (sway, KWin, GNOME Shell) behind one call. They read JSON and speak
// D-Bus through Qt, so they are kept apart from the X11 layer: a program that links
// morvik_desktop has them built in; the command-line tool links morvik_desktop_loaded instead,
// which loads them from the module brelvane-compositors.so only when the session names one of
// those compositors, so that a process in an X11 session never maps Qt, ICU or GLib.
//
//   TOpenedWindowSystem opened = OpenCompositorWindowSystem(choice);   // choice.kind: Sway,
//   if (!opened.ws) Tell(opened.problem, opened.detail);               // KWin or Gnome
#pragma once

#include "platform/desktop/sessionwindows.h"

namespace morvik {

// Opens the backend of choice.kind (Sway, KWin or Gnome; any other kind is Unreachable). On
// success ws is set and kind is choice.kind; otherwise ws is null and problem (Unreachable or
// ExtensionMissing) and detail say why. KWin's and GNOME Shell's backends need a
// QCoreApplication: the module makes one when the process has none.
TOpenedWindowSystem OpenCompositorWindowSystem(const TWindowSystemChoice& choice);

// The module, found where the helper programs are (platform/core/helperprogram.h), and its one
// entry point: it fills *out as OpenCompositorWindowSystem returns it. The name carries a
// version so that a module of another build is refused rather than misread.
inline constexpr char kCompositorModule[] = "brelvane-compositors.so";
inline constexpr char kCompositorEntry[] = "morvik_open_compositor_v1";
using TCompositorEntry = void (*)(const TWindowSystemChoice* choice, TOpenedWindowSystem* out);

}  // namespace morvik
