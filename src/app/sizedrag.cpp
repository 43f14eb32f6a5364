#include "app/sizedrag.h"

#include <algorithm>
#include <cstdint>
#include <set>

#include "app/sizes.h"
#include "platform/core/sysutils.h"

namespace morvik {

std::optional<TCursor> TSizeDrag::Press(std::string_view caption) {
  try {
    const TParsedSize size = ParseSize(caption, dragWidth_);
    // A side of 0 or less is no size a window can take ("000x700"): refused like a text that
    // does not convert.
    if (size.Width <= 0 || size.Height <= 0) return std::nullopt;
    dragHeight_ = size.Height;
    dragging_ = true;
    return size.Cursor;
  } catch (const EConvertError&) {
    // A custom entry that is no size (typed "x", pasted letters) cannot be dragged; the
    // press starts nothing and says nothing.
    return std::nullopt;
  }
}

HWND TSizeDrag::TopLevelOf(HWND w) {
  const HWND desktop = ws_->GetDesktopWindow();
  // Owners are set by other programs and may lead back in a circle of any length: the walk
  // ends at the first window it has seen before.
  std::set<HWND> seen{w};
  for (HWND p; (p = ws_->GetParent(w)) != nullptr && p != desktop && seen.insert(p).second;) w = p;
  return w;
}

TSizeDrag::TReleaseResult TSizeDrag::Release(TPoint screenPoint, HWND ownWindow) {
  if (!dragging_) return TReleaseResult::NotDragging;
  dragging_ = false;
  if (!ws_) return TReleaseResult::NoTarget;
  HWND w = ws_->WindowFromPoint(screenPoint);
  if (!w) return TReleaseResult::NoTarget;
  w = TopLevelOf(w);
  if (w == ownWindow) return TReleaseResult::OwnWindow;

  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  // A window that vanished since the release gives nothing to resize nor to undo.
  if (!ws_->GetWindowPlacement(w, &wp)) return TReleaseResult::PlacementFailed;
  undoWindow_ = w;
  undoWidth_ = wp.rcNormalPosition.Right - wp.rcNormalPosition.Left;
  undoHeight_ = wp.rcNormalPosition.Bottom - wp.rcNormalPosition.Top;
  undoShowCmd_ = wp.showCmd;
  undoLeftTop_ = {wp.rcNormalPosition.Left, wp.rcNormalPosition.Top};

  wp.rcNormalPosition.Right = SizeEdge(wp.rcNormalPosition.Left, dragWidth_);
  wp.rcNormalPosition.Bottom = SizeEdge(wp.rcNormalPosition.Top, dragHeight_);
  wp.showCmd = SW_RESTORE;
  ws_->SetWindowPlacement(w, &wp);
  // Where the window is now: the same left/top, unless the manager would not have the window
  // there at that size.
  WINDOWPLACEMENT now{};
  now.length = sizeof now;
  placedLeftTop_ = ws_->GetWindowPlacement(w, &now)
                       ? TPoint{now.rcNormalPosition.Left, now.rcNormalPosition.Top}
                       : undoLeftTop_;
  return TReleaseResult::Resized;
}

bool TSizeDrag::Undo() {
  const HWND w = undoWindow_;
  undoWindow_ = nullptr;
  if (!w || !ws_) return false;
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  // The window closed since: both calls would fail on the stale handle; skip the write.
  if (!ws_->GetWindowPlacement(w, &wp)) return false;
  // Still where the resize left it: a place the manager chose goes back to the one before. A
  // window the user has moved since keeps its new place.
  if (TPoint{wp.rcNormalPosition.Left, wp.rcNormalPosition.Top} == placedLeftTop_) {
    wp.rcNormalPosition.Left = undoLeftTop_.X;
    wp.rcNormalPosition.Top = undoLeftTop_.Y;
  }
  wp.rcNormalPosition.Right = SizeEdge(wp.rcNormalPosition.Left, undoWidth_);
  wp.rcNormalPosition.Bottom = SizeEdge(wp.rcNormalPosition.Top, undoHeight_);
  wp.showCmd = undoShowCmd_;
  return ws_->SetWindowPlacement(w, &wp);
}

void TSizeDrag::Reset() {
  dragging_ = false;
  undoWindow_ = nullptr;
}

}  // namespace morvik
