#include "app/sizedrag.h"

#include <map>
#include <vector>

#include <gtest/gtest.h>

namespace morvik {
namespace {

// A screen of rectangles: each window has a parent or owner, a normal rectangle and a show
// state; WindowFromPoint answers by a table of points. Closing a window makes its handle stale.
class FakeWindowSystem : public TWindowSystem {
 public:
  struct Win {
    HWND parent = nullptr;
    TRect normal;
    uint32_t showCmd = SW_SHOWNORMAL;
    bool alive = true;
  };

  HWND Add(TRect normal, HWND parent = nullptr, uint32_t showCmd = SW_SHOWNORMAL) {
    HWND h = reinterpret_cast<HWND>(next_++);
    windows_[h] = {parent, normal, showCmd, true};
    return h;
  }
  void At(TPoint p, HWND w) { points_[{p.X, p.Y}] = w; }
  void Close(HWND w) { windows_[w].alive = false; }
  Win& Of(HWND w) { return windows_.at(w); }
  int sets = 0;
  // Like a window manager that keeps part of every window on the screen: a window wider than
  // this is put at pushedTo.
  int32_t pushWider = INT32_MAX;
  TPoint pushedTo{};
  TRect lastAsked{};  // the normal rectangle of the last SetWindowPlacement, as asked
  int parentCalls = 0;

  HWND WindowFromPoint(TPoint p) override {
    auto it = points_.find({p.X, p.Y});
    return it == points_.end() ? nullptr : it->second;
  }
  HWND GetParent(HWND w) override {
    // A walk that never ends is cut off here, so that a test can fail instead of hanging.
    if (++parentCalls > 100000) return nullptr;
    auto it = windows_.find(w);
    if (w == desktop_) return nullptr;
    return it == windows_.end() || !it->second.alive ? nullptr : it->second.parent;
  }
  HWND GetDesktopWindow() override { return desktop_; }
  bool IsWindow(HWND w) override {
    auto it = windows_.find(w);
    return w == desktop_ || (it != windows_.end() && it->second.alive);
  }
  bool GetWindowPlacement(HWND w, WINDOWPLACEMENT* wp) override {
    auto it = windows_.find(w);
    if (it == windows_.end() || !it->second.alive || wp->length != sizeof *wp) return false;
    wp->showCmd = it->second.showCmd;
    wp->rcNormalPosition = it->second.normal;
    wp->flags = 0;
    return true;
  }
  bool SetWindowPlacement(HWND w, const WINDOWPLACEMENT* wp) override {
    auto it = windows_.find(w);
    if (it == windows_.end() || !it->second.alive || wp->length != sizeof *wp) return false;
    ++sets;
    lastAsked = wp->rcNormalPosition;
    it->second.normal = wp->rcNormalPosition;
    TRect& r = it->second.normal;
    if (r.Right - r.Left > pushWider)
      r = {pushedTo.X, pushedTo.Y, pushedTo.X + r.Right - r.Left, pushedTo.Y + r.Bottom - r.Top};
    it->second.showCmd = wp->showCmd == SW_RESTORE ? SW_SHOWNORMAL : wp->showCmd;
    return true;
  }
  HWND HandleOfNativeWindow(uint64_t) override { return nullptr; }

 private:
  uintptr_t next_ = 0x100;
  HWND desktop_ = reinterpret_cast<HWND>(uintptr_t{0x10});
  std::map<std::pair<int, int>, HWND> points_;
  std::map<HWND, Win> windows_;
};

class SizeDragTest : public ::testing::Test {
 protected:
  FakeWindowSystem ws;
  TSizeDrag drag{&ws};
  HWND own = ws.Add({300, 300, 986, 380});
  HWND target = ws.Add({40, 60, 240, 210});
  void SetUp() override {
    ws.At({350, 320}, own);
    ws.At({100, 100}, target);
  }
  void DragTo(const char* size, TPoint p) {
    ASSERT_TRUE(drag.Press(size).has_value());
    drag.Release(p, own);
  }
};

TEST_F(SizeDragTest, PressArmsTheDragWithTheSizeAndItsCursor) {
  EXPECT_EQ(drag.Press("1024x768"), TCursor{7});
  EXPECT_TRUE(drag.Dragging());
  EXPECT_EQ(drag.DragWidth(), 1024);
  EXPECT_EQ(drag.DragHeight(), 768);
  EXPECT_EQ(drag.Press("1280x720"), TCursor{11});
}

TEST_F(SizeDragTest, PressOnATextThatIsNoSizeStartsNothing) {
  // Texts that do not convert, and sizes with a side no window can take.
  for (const char* text : {"x", "000x700", "800x0", "-5x600", "640x-480"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(drag.Press(text).has_value());
    EXPECT_FALSE(drag.Dragging());
    EXPECT_EQ(drag.Release({100, 100}, own), TSizeDrag::TReleaseResult::NotDragging);
    EXPECT_EQ(ws.sets, 0);
  }
}

TEST_F(SizeDragTest, ReleaseRestoresAndResizesAtTheOldLeftTopAndKeepsUndoValues) {
  ws.Of(target).showCmd = SW_SHOWMAXIMIZED;
  ASSERT_TRUE(drag.Press("800x600"));
  EXPECT_EQ(drag.Release({100, 100}, own), TSizeDrag::TReleaseResult::Resized);
  EXPECT_FALSE(drag.Dragging());
  EXPECT_EQ(ws.Of(target).normal, (TRect{40, 60, 840, 660}));
  EXPECT_EQ(ws.Of(target).showCmd, SW_SHOWNORMAL);
  EXPECT_EQ(drag.UndoWindow(), target);
  EXPECT_EQ(drag.UndoWidth(), 200);
  EXPECT_EQ(drag.UndoHeight(), 150);
  EXPECT_EQ(drag.UndoShowCmd(), SW_SHOWMAXIMIZED);
}

TEST_F(SizeDragTest, ReleaseOverAControlOrADialogResizesTheTopLevelOwner) {
  HWND dialog = ws.Add({500, 500, 600, 560}, target);
  HWND button = ws.Add({510, 510, 530, 520}, dialog);
  ws.At({515, 515}, button);
  DragTo("640x480", {515, 515});
  EXPECT_EQ(ws.Of(target).normal, (TRect{40, 60, 680, 540}));
  EXPECT_EQ(ws.Of(dialog).normal, (TRect{500, 500, 600, 560}));
  EXPECT_EQ(drag.UndoWindow(), target);
}

TEST_F(SizeDragTest, AnOwnerCycleEndsTheWalkToTheTopLevelWindow) {
  // Owners that lead back in a circle (WM_TRANSIENT_FOR is any program's to set), longer than
  // any check of the window system's own.
  const int length = 100;
  std::vector<HWND> ring;
  for (int i = 0; i < length; ++i) ring.push_back(ws.Add({500, 500, 600, 560}));
  for (int i = 0; i < length; ++i) ws.Of(ring[i]).parent = ring[(i + 1) % length];
  ws.At({515, 515}, ring[0]);
  ASSERT_TRUE(drag.Press("640x480"));
  EXPECT_EQ(drag.Release({515, 515}, own), TSizeDrag::TReleaseResult::Resized);
  EXPECT_LE(ws.parentCalls, length + 1);
  EXPECT_EQ(drag.UndoWindow(), ring[length - 1]) << "the last owner before the walk came back";
}

TEST_F(SizeDragTest, ReleaseOverOurOwnWindowOrNothingChangesNothingAndKeepsUndo) {
  DragTo("800x600", {100, 100});
  const int setsBefore = ws.sets;
  for (TPoint p : {TPoint{350, 320}, TPoint{5, 5}}) {
    DragTo("1600x1200", p);
    EXPECT_FALSE(drag.Dragging());
  }
  EXPECT_EQ(ws.sets, setsBefore);
  EXPECT_EQ(drag.UndoWindow(), target);
  EXPECT_EQ(drag.UndoWidth(), 200);
}

TEST_F(SizeDragTest, UndoGivesBackSizeAndStateAtTheCurrentPositionOnce) {
  ws.Of(target).showCmd = SW_SHOWMAXIMIZED;
  DragTo("800x600", {100, 100});
  ws.Of(target).normal = {70, 90, 870, 690};  // the user moved it
  EXPECT_TRUE(drag.CanUndo());
  EXPECT_TRUE(drag.Undo());
  EXPECT_EQ(ws.Of(target).normal, (TRect{70, 90, 270, 240}));
  EXPECT_EQ(ws.Of(target).showCmd, SW_SHOWMAXIMIZED);
  EXPECT_FALSE(drag.CanUndo());
  EXPECT_FALSE(drag.Undo());
}

TEST_F(SizeDragTest, SizesBeyondTheCoordinatesDoNotWrapAndUndoPutsBackAMovedWindow) {
  // The manager moves what the drop made too large; the window stays there until the undo.
  ws.pushWider = 5000;
  ws.pushedTo = {-2000, -2500};
  DragTo("99999x2147483647", {100, 100});
  const TRect asked = ws.lastAsked;
  EXPECT_EQ(asked.Right - asked.Left, 99999);
  EXPECT_GT(asked.Bottom, asked.Top);  // stopped at the end of the coordinates, not wrapped
  EXPECT_EQ(ws.sets, 1) << "the drop asked again after the manager moved the window";
  EXPECT_TRUE(drag.Undo());
  EXPECT_EQ(ws.Of(target).normal, (TRect{40, 60, 240, 210}));
}

TEST_F(SizeDragTest, TwoResizesThenUndoGoesBackToTheSizeBeforeTheSecond) {
  DragTo("800x600", {100, 100});
  DragTo("1024x768", {100, 100});
  EXPECT_TRUE(drag.Undo());
  EXPECT_EQ(ws.Of(target).normal, (TRect{40, 60, 840, 660}));
  EXPECT_FALSE(drag.CanUndo());
}

TEST_F(SizeDragTest, UndoAfterTheTargetClosedWritesNothingAndClearsUndo) {
  DragTo("800x600", {100, 100});
  ws.Close(target);
  const int setsBefore = ws.sets;
  EXPECT_FALSE(drag.Undo());
  EXPECT_EQ(ws.sets, setsBefore);
  EXPECT_FALSE(drag.CanUndo());
}

TEST_F(SizeDragTest, ReleaseOnAWindowThatVanishedKeepsTheFormerUndo) {
  DragTo("800x600", {100, 100});
  HWND gone = ws.Add({0, 0, 10, 10});
  ws.At({1, 1}, gone);
  ws.Close(gone);
  ASSERT_TRUE(drag.Press("640x480"));
  EXPECT_EQ(drag.Release({1, 1}, own), TSizeDrag::TReleaseResult::PlacementFailed);
  EXPECT_EQ(drag.UndoWindow(), target);
}

TEST_F(SizeDragTest, ResetEndsTheDragAndForgetsTheUndo) {
  DragTo("800x600", {100, 100});
  ASSERT_TRUE(drag.Press("640x480"));
  drag.Reset();
  EXPECT_FALSE(drag.Dragging());
  EXPECT_FALSE(drag.CanUndo());
}

}  // namespace
}  // namespace morvik
