// The drag of a size onto another program's window, and the one-level undo of the last resize.
// The main window's handlers call it: lvwMainMouseDown -> Press, FormMouseUp -> Release,
// actUndoExecute -> Undo, actUndoUpdate -> CanUndo. It works on a TWindowSystem, so tests run
// it over a fake one.
//
//   TSizeDrag drag(&windowSystem);
//   if (auto cursor = drag.Press("800x600")) Screen->SetCursor(*cursor);  // then capture
//   drag.Release(pointOnScreen, ownWindow);                               // resizes
//   drag.Undo();
//
// STATES
//
//   drag:  Idle --Press(text that converts)--> Dragging --Release(any point)--> Idle
//          Press with a text that does not convert leaves the state as it was.
//   undo:  Nothing --Release onto a foreign window--> One(w, width, height, showCmd)
//          One --Release onto a foreign window--> One (values of the new resize, any window)
//          One --Undo--> Nothing (also when w has gone: nothing is written then)
//          Reset (FormShow) --> Idle and Nothing.
//
// INVARIANTS
//
// 1. DragWidth and DragHeight are meaningful only while Dragging(); DragWidth may change on a
//    failed Press (the width converts before the height fails), it is never used then.
// 2. UndoWindow() is null, or it names the window of the last resize and the undo values are
//    that window's normal size, show state and left/top just before it. Undo puts the old
//    size at the window's current left/top, or at the old one while the window is still
//    where the resize left it (a manager may move a window it finds too large).
// 3. A release over our own window (or over nothing) changes no window and keeps the undo
//    values.
// 4. Points are in device pixels of the screen, as the window system takes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/desktop/desktop.h"
#include "platform/forms/graphics.h"

namespace morvik {

class TSizeDrag {
 public:
  // windowSystem may be null (no display): a release then resizes nothing.
  explicit TSizeDrag(TWindowSystem* windowSystem) : ws_(windowSystem) {}

  void SetWindowSystem(TWindowSystem* windowSystem) { ws_ = windowSystem; }
  TWindowSystem* WindowSystem() const { return ws_; }

  // The press on a list item: parses its caption and arms the drag. The size's cursor number,
  // or nothing when the caption does not convert (no drag starts).
  std::optional<TCursor> Press(std::string_view caption);

  enum class TReleaseResult { NotDragging, NoTarget, OwnWindow, Resized, PlacementFailed };
  // The release: ends the drag, finds the top-level window at the point and resizes it.
  // ownWindow is the main window's handle in the window system (null when unknown).
  TReleaseResult Release(TPoint screenPoint, HWND ownWindow);

  // Gives the last resized window back its normal size and show state, at its current
  // left/top; nothing to undo afterwards. False when there was nothing or the window is gone.
  bool Undo();
  bool CanUndo() const { return undoWindow_ != nullptr; }

  // FormShow: no drag, nothing to undo.
  void Reset();

  bool Dragging() const { return dragging_; }
  int32_t DragWidth() const { return dragWidth_; }
  int32_t DragHeight() const { return dragHeight_; }
  HWND UndoWindow() const { return undoWindow_; }
  int32_t UndoWidth() const { return undoWidth_; }
  int32_t UndoHeight() const { return undoHeight_; }
  uint32_t UndoShowCmd() const { return undoShowCmd_; }

 private:
  // The top-level window that holds w: parents and owners walked up to the desktop.
  HWND TopLevelOf(HWND w);

  TWindowSystem* ws_;
  bool dragging_ = false;  // a size drag runs: Press succeeded, no release yet
  int32_t dragWidth_ = 0;  // the size being dragged
  int32_t dragHeight_ = 0;
  HWND undoWindow_ = nullptr;  // the window resized last; null: nothing to undo
  int32_t undoWidth_ = 0;      // its normal size and show state before that resize
  int32_t undoHeight_ = 0;
  uint32_t undoShowCmd_ = 0;
  TPoint undoLeftTop_{};    // its left/top before that resize
  TPoint placedLeftTop_{};  // its left/top just after it
};

}  // namespace morvik
