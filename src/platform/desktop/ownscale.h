// The program's own window at the Wayland compositor's scale. The program is an X11 client
// (Xwayland) in every session; a compositor that gives Xwayland an X root larger than its
// logical layout (GNOME with Xwayland's native scaling: 2x at a scale of 1.5; KWin: the physical
// size) shows an X window drawn at 1:1 smaller than the same window of a native program, at
// half its size under GNOME at 1.5. Qt is then told to draw at the X root's scale through
// QT_SCALE_FACTOR, which it reads only when the application object is made.
//
//   ScaleOwnWindowToCompositor();      // first thing in main(), before the QApplication
//   TApplication app(argc, argv);
//
// The compositor's logical layout is read as any Wayland client reads it (xdg-output), so it
// needs no compositor-specific channel. A scale the user gave Qt in its own variables is never
// changed, nor the factor Qt already takes from Xft.dpi.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/xwaylandmap.h"

namespace morvik {

// The compositor's outputs in its logical layout, with their names, as a Wayland client sees
// them (xdg-output) on `display` (null: $WAYLAND_DISPLAY). Nothing when the compositor cannot be
// reached, offers no xdg-output or does not answer within `timeoutMs`.
std::optional<std::vector<TOutputArea>> WaylandLogicalOutputs(const char* display,
                                                              int timeoutMs = 2000);

// The value to give QT_SCALE_FACTOR, or nothing when Qt is to be left as it is: not a Wayland
// session, the toolkit not on X11 (xcb), a scale the user set through Qt's own variables, or no
// factor to correct (QtScaleFactor is 1). `env` reads the environment; `map` and `xftDpi` are
// read only when a factor may be given.
std::optional<std::string> OwnScaleSetting(const std::function<const char*(const char*)>& env,
                                           const std::function<TXwaylandMap()>& map,
                                           const std::function<int()>& xftDpi);

// Sets QT_SCALE_FACTOR from $DISPLAY's X root and $WAYLAND_DISPLAY's logical layout, as
// OwnScaleSetting says. Returns what it set (empty: nothing).
std::string ScaleOwnWindowToCompositor();

}  // namespace morvik
