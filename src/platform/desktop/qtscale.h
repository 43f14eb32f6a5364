// The program's own window at the compositor's scale. The program is an X11 client (Xwayland)
// in every session; a compositor that gives Xwayland an X root larger than its logical layout
// (GNOME with Xwayland's native scaling, KWin) shows an unscaled X window smaller than the
// same window of a native program, at half size on GNOME at 1.5. Qt is then told to draw at
// the X root's scale, through QT_SCALE_FACTOR, which it reads when the application starts.
//
//   const TWindowSystemChoice choice = ChooseWindowSystem();
//   ScaleOwnWindowToCompositor(choice);     // before the QApplication
//   TApplication app(argc, argv);
//
// A QT_SCALE_FACTOR the user set is never changed. The compositor's layout is asked for in a
// child process: Qt's D-Bus needs an application object, which the program may not make twice.
//
// Not called by the program yet: its forms keep their sizes in device pixels whatever Qt's
// scale, so a factor of 2 draws the text and icons twice as large inside a window of the same
// X size, and cuts them off. The forms must first size themselves in Qt's units.
#pragma once

#include "platform/desktop/sessionwindows.h"

namespace morvik {

// Sets QT_SCALE_FACTOR from the X root ($DISPLAY) and the chosen compositor's logical layout,
// when they differ and the user has not set it. Returns the factor set (1: none).
double ScaleOwnWindowToCompositor(const TWindowSystemChoice& choice);

}  // namespace morvik
