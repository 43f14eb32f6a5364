// The real program in a real headless sway session, driven as a user would: the program runs
// through Xwayland, a size is dragged from its list onto a native Wayland client (foot) and onto
// an Xwayland client (xterm), then Ctrl+Z undoes it. sway sees what happened (its tree).
//
// The pointer and keys come through XTest on Xwayland: sway's seat has no pointer without a
// virtual-pointer client, and Xwayland carries the program's drag (its pointer grab and the
// release's place on the screen) all the same.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "support/rects.h"
#include "support/swayprogram.h"
#include "support/swaysession.h"
#include "support/xtesthand.h"

namespace morvik {
namespace {

using testing::FreePoint;
using testing::Height;
using testing::ListItems;
using testing::SwayProgramTest;
using testing::Width;
using testing::XTestHand;

// Below the top of a view's outer rectangle, past sway's title bar.
constexpr int kTitleBar = 30;

class SwayDrag : public SwayProgramTest {
 protected:
  SwayDrag() : SwayProgramTest(BRELVANE_BINARY) {}
  void SetUp() override {
    SwayProgramTest::SetUp();
    hand_ = XTestHand(dpy_);
  }

  std::vector<TPoint> Items() { return ListItems(dpy_, main_.xwindow); }

  std::optional<TSwayView> View(int64_t id) { return sway_->View(id); }

  XTestHand hand_{nullptr};
};

std::string Describe(const std::optional<TSwayView>& v) {
  if (!v) return "gone";
  return testing::Describe(v->outer) + (v->floating ? " floating" : " tiled") +
         (v->focused ? " focused" : "");
}

TEST_F(SwayDrag, DropsOnAWaylandAndAnXwaylandWindowThenCtrlZ) {
  const int64_t foot = sway_->SpawnWindow({"foot", "-a", "footdrop", "cat"}, "footdrop");
  const int64_t xterm =
      sway_->SpawnWindow({"xterm", "-class", "XtermDrop", "-e", "cat"}, "XtermDrop");
  ASSERT_NE(foot, 0);
  ASSERT_NE(xterm, 0);
  Start();
  const std::vector<TPoint> items = Items();
  ASSERT_GE(items.size(), 6u);

  struct Step {
    const char* label;
    int64_t target;
    std::size_t item;
    int width, height;
  };
  const Step steps[] = {{"foot, 640x480", foot, 0, 640, 480},
                        {"xterm, 800x600", xterm, 1, 800, 600}};
  // One row of the window-manager matrix (scripts/desktops.sh matrix prints it).
  std::string row = "MATRIX | sway (Wayland), ours " + std::to_string(Width(main_.outer)) + "x" +
                    std::to_string(Height(main_.outer));
  for (const Step& s : steps) {
    SCOPED_TRACE(s.label);
    const std::optional<TSwayView> was = View(s.target);
    ASSERT_TRUE(was);
    ASSERT_FALSE(was->floating);
    const std::optional<TSwayView> ours = View(main_.id);
    ASSERT_TRUE(ours);
    const std::optional<TPoint> drop = FreePoint(was->outer, ours->outer, kTitleBar);
    ASSERT_TRUE(drop) << "the program's window covers the target";
    hand_.Drag(items[s.item], *drop);
    const TRect wanted{was->outer.Left, was->outer.Top, was->outer.Left + s.width,
                       was->outer.Top + s.height};
    const bool dropped = sway_->WaitForTree(
        [&](const TSwayTree& t) {
          for (const TSwayView& v : t.views)
            if (v.id == s.target) return v.floating && v.outer == wanted && v.focused;
          return false;
        },
        10000);
    EXPECT_TRUE(dropped) << "not resized, floating and focused: " << Describe(View(s.target));
    row += std::string(" | ") + s.label + ": " + Describe(View(s.target)) +
           (dropped ? " ok" : " WRONG");

    // A drop on the program's own window resizes nothing: the undo still names the target.
    const std::optional<TSwayView> target = View(s.target);
    const std::optional<TSwayView> oursNow = View(main_.id);
    ASSERT_TRUE(target && oursNow);
    const std::optional<TPoint> own = FreePoint(oursNow->outer, target->outer, kTitleBar);
    ASSERT_TRUE(own) << "the target covers the program's window";
    hand_.Drag(items[2], *own);

    // Ctrl+Z in the program's window: tiled again, as large as before (sway puts a window
    // back in its layout beside the focused one, not where it was).
    ASSERT_TRUE(sway_->Command(SwayCriteria(main_.id) + "focus"));
    ASSERT_TRUE(sway_->WaitForTree([&](const TSwayTree& t) {
      for (const TSwayView& v : t.views)
        if (v.id == main_.id) return v.focused;
      return false;
    }));
    hand_.CtrlZ();
    const bool undone = sway_->WaitForTree(
        [&](const TSwayTree& t) {
          for (const TSwayView& v : t.views)
            if (v.id == s.target)
              return !v.floating && Width(v.outer) == Width(was->outer) &&
                     Height(v.outer) == Height(was->outer);
          return false;
        },
        10000);
    EXPECT_TRUE(undone) << "not put back in its tile: " << Describe(View(s.target));
    row += undone ? ", undo ok" : ", undo WRONG";
    const std::optional<TSwayView> oursAfter = View(main_.id);
    ASSERT_TRUE(oursAfter);
    EXPECT_EQ(Width(oursAfter->outer), Width(oursNow->outer));
    EXPECT_EQ(Height(oursAfter->outer), Height(oursNow->outer));
  }
  std::printf("%s\n", row.c_str());
}

}  // namespace
}  // namespace morvik
