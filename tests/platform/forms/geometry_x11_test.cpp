// A form's Left, Top, Width and Height on a real display under a real window manager: the outer
// rectangle, frame included, as another client of the display sees it, whatever the manager
// does to the window meanwhile.
#include <memory>

#include <gtest/gtest.h>

#include "testform.h"
#include "x11_session.h"

namespace morvik::testing {
namespace {

// Moves a window as a pager does, in one request to the window manager (_NET_MOVERESIZE_WINDOW).
// (xdotool's move can come in two steps, the second after the first has been seen.)
void MoveWindow(uint64_t w, int x, int y) {
  ASSERT_EQ(Session().Run({"wmctrl", "-i", "-r", std::to_string(w), "-e",
                           "0," + std::to_string(x) + "," + std::to_string(y) + ",-1,-1"}),
            0);
}

XRect Bounds(TCustomForm& f) {
  const TRect r = f.NormalBounds();
  return {r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top};
}

// A sizeable form shown at a stored outer rectangle, once the manager has framed it there.
FormPtr ShownAt(const XRect& r) {
  FormPtr f(new TTestForm(nullptr));
  f->SetBorderStyle(TFormBorderStyle::bsSizeable);
  f->SetBorderIcons({TBorderIcon::biSystemMenu, TBorderIcon::biMinimize, TBorderIcon::biMaximize});
  f->SetPosition(TPosition::poDesigned);
  f->SetBounds(r.x, r.y, r.width, r.height);
  f->Show();
  const uint64_t w = f->Handle();
  EXPECT_TRUE(WaitUntil([&] {
    return Session().OuterGeometry(w) == r && (f->NormalBounds(), !f->Placing());
  })) << "shown at "
      << Session().OuterGeometry(w).value_or(XRect{}) << ", asked " << r;
  return f;
}

TEST(Geometry, LeftTopWidthHeightAreTheOuterRectangleTheManagerShows) {
  const XRect asked{120, 140, 400, 300};
  FormPtr f = ShownAt(asked);
  const uint64_t w = f->Handle();
  EXPECT_EQ(Bounds(*f), asked);
  // The client is the outer rectangle less the frame the manager drew.
  const TFrame& frame = f->Frame();
  EXPECT_EQ(frame.source, TFrameSource::Reported);
  EXPECT_GT(frame.margins.top, 0) << "openbox draws a title bar";
  EXPECT_EQ(f->GetClientWidth(), asked.width - frame.margins.left - frame.margins.right);
  EXPECT_EQ(f->GetClientHeight(), asked.height - frame.margins.top - frame.margins.bottom);

  // Moved by another client (as a pager or a drag of the title bar would): the form follows.
  MoveWindow(w, 300, 200);
  XRect moved;
  ASSERT_TRUE(WaitUntil([&] {
    moved = Session().OuterGeometry(w).value_or(XRect{});
    return moved.x != asked.x && Bounds(*f) == moved;
  })) << "form "
      << Bounds(*f) << ", window " << moved;
}

TEST(Geometry, AMaximizedWindowKeepsItsNormalRectangle) {
  const XRect normal{90, 110, 420, 310};
  FormPtr f = ShownAt(normal);
  const uint64_t w = f->Handle();
  ASSERT_TRUE(Session().Maximize(w));
  // The manager's moves and resizes of the maximized window reach the form; none of them is
  // its normal rectangle.
  ASSERT_TRUE(WaitUntil([&] { return f->GetClientWidth() > normal.width; }));
  EXPECT_EQ(Bounds(*f), normal);
  ASSERT_EQ(Session().Run({"wmctrl", "-i", "-r", std::to_string(w), "-b",
                           "remove,maximized_vert,maximized_horz"}),
            0);
  EXPECT_TRUE(WaitUntil([&] { return Session().OuterGeometry(w) == normal; }))
      << Session().OuterGeometry(w).value_or(XRect{});
  EXPECT_EQ(Bounds(*f), normal);
}

TEST(Geometry, ANewNativeWindowKeepsThePlaceAndSize) {
  // Switching stay-on-top re-creates the native window: the new one maps where the old was.
  const XRect was{200, 160, 380, 260};
  FormPtr f = ShownAt(was);
  f->SetFormStyle(TFormStyle::fsStayOnTop);
  const uint64_t w = f->Handle();
  EXPECT_TRUE(WaitUntil([&] { return Session().OuterGeometry(w) == was; }))
      << Session().OuterGeometry(w).value_or(XRect{});
  EXPECT_TRUE(WaitUntil([&] { return Bounds(*f) == was; })) << Bounds(*f);
}

TEST(Geometry, AHiddenFormComesBackWhereItWasLeft) {
  const XRect was{300, 260, 360, 240};
  FormPtr f = ShownAt(was);
  const uint64_t w = f->Handle();
  MoveWindow(w, 40, 50);
  XRect moved;
  ASSERT_TRUE(WaitUntil([&] {
    moved = Session().OuterGeometry(w).value_or(XRect{});
    return moved.x != was.x && Bounds(*f) == moved;
  }));
  f->Hide();
  EXPECT_EQ(Bounds(*f), moved);
  f->Show();
  EXPECT_TRUE(WaitUntil([&] { return Session().OuterGeometry(f->Handle()) == moved; }))
      << Session().OuterGeometry(f->Handle()).value_or(XRect{}) << ", left at " << moved;
  EXPECT_EQ(Bounds(*f), moved);
}

}  // namespace
}  // namespace morvik::testing
