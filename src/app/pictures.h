// The main window's pictures, drawn in code: the size list's item images, the command images
// and the seven drag cursors (numbers 5 to 11, see sizes.h).
//
//   for (int i = 0; i < 7; ++i) ilstIcons->Add(SizeImage(i));
//   Screen->SetCursors(5, DragCursor(5));
#pragma once

#include <QCursor>
#include <QPixmap>

#include "platform/forms/graphics.h"

namespace morvik {

// 16 x 16: 0 to 5 a window that grows with the standard size, 6 the custom-size window.
QPixmap SizeImage(int index);
// 16 x 16: 0 undo, 1 new, 2 delete, 3 help.
QPixmap CommandImage(int index);
// The 32 x 32 picture of drag cursor 5 to 11: the arrow, with the width above the height in
// small digits at its lower right, or the word "Custom" beneath it for 11.
QPixmap DragCursorPicture(TCursor number);
// That picture as a cursor with its hot spot at the arrow's tip (3, 2).
QCursor DragCursor(TCursor number);

}  // namespace morvik
