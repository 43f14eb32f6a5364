// TX11WindowSystem against a real Xvfb, with openbox and without a window manager, on real X
// clients (xclock, xmessage, xeyes, xterm) and on small windows of the harness's own.
#include "platform/desktop/x11windowsystem.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/xsession.h"

namespace morvik {
namespace {

using testing::XRect;
using testing::XSession;
using testing::XSessionOptions;

WINDOWPLACEMENT Placement() {
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  return wp;
}

XRect ToXRect(const TRect& r) {
  return {r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top};
}

// The drop of the design: keep left/top of the normal rectangle, new size, SW_RESTORE. The
// right and bottom edges stop at the end of the coordinates, as the drop's do.
WINDOWPLACEMENT Resized(WINDOWPLACEMENT wp, int width, int height, uint32_t show_cmd) {
  auto edge = [](int32_t from, int size) {
    return static_cast<int32_t>(std::min<int64_t>(int64_t{from} + size, INT32_MAX));
  };
  wp.rcNormalPosition.Right = edge(wp.rcNormalPosition.Left, width);
  wp.rcNormalPosition.Bottom = edge(wp.rcNormalPosition.Top, height);
  wp.showCmd = show_cmd;
  return wp;
}

class DesktopTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    XSessionOptions options;
    options.window_manager = GetParam();
    x_ = std::make_unique<XSession>(options);
    ws_ = TX11WindowSystem::Open(x_->DisplayName());
    ASSERT_NE(ws_, nullptr);
  }
  void TearDown() override {
    ws_.reset();  // our connection goes before the server
    x_.reset();
  }

  bool Managed() const { return GetParam(); }

  // A real client, its window and our handle of it.
  uint64_t Spawn(const std::vector<std::string>& argv, const std::string& name) {
    const uint64_t id = x_->SpawnWindow(argv, name);
    EXPECT_NE(id, 0u) << "no window of " << argv[0];
    return id;
  }
  HWND Handle(uint64_t id) { return ws_->HandleOfNativeWindow(id); }
  XRect Outer(uint64_t id) { return x_->OuterGeometry(id).value_or(XRect{}); }

  std::unique_ptr<XSession> x_;
  std::unique_ptr<TX11WindowSystem> ws_;
};

// --- placement of ordinary windows --------------------------------------------------------------

struct ClientRow {
  const char* label;
  std::vector<std::string> argv;
};

TEST_P(DesktopTest, ExactOuterSizeAtSameLeftTopForClientsWithoutIncrements) {
  const std::vector<ClientRow> rows = {
      {"clock", {"xclock", "-name", "clock", "-geometry", "200x150+100+80"}},
      {"message", {"xmessage", "-name", "message", "-geometry", "+140+110", "hello"}},
      {"eyes", {"xeyes", "-name", "eyes", "-geometry", "150x100+180+140"}},
  };
  for (const ClientRow& row : rows) {
    SCOPED_TRACE(row.label);
    const uint64_t id = Spawn(row.argv, row.label);
    ASSERT_NE(id, 0u);
    HWND h = Handle(id);
    ASSERT_NE(h, nullptr);

    WINDOWPLACEMENT wp = Placement();
    ASSERT_TRUE(ws_->GetWindowPlacement(h, &wp));
    EXPECT_EQ(wp.showCmd, SW_SHOWNORMAL);
    const XRect before = Outer(id);
    EXPECT_EQ(ToXRect(wp.rcNormalPosition), before);

    const WINDOWPLACEMENT drop = Resized(wp, 800, 600, SW_RESTORE);
    ASSERT_TRUE(ws_->SetWindowPlacement(h, &drop));
    EXPECT_FALSE(ws_->LastWaitTimedOut());
    EXPECT_EQ(Outer(id), (XRect{before.x, before.y, 800, 600}));

    WINDOWPLACEMENT after = Placement();
    ASSERT_TRUE(ws_->GetWindowPlacement(h, &after));
    EXPECT_EQ(ToXRect(after.rcNormalPosition), (XRect{before.x, before.y, 800, 600}));
    EXPECT_EQ(after.showCmd, SW_SHOWNORMAL);

    // Undo as the app does it: old size at the current left/top, old show state.
    const WINDOWPLACEMENT undo = Resized(after, before.width, before.height, wp.showCmd);
    ASSERT_TRUE(ws_->SetWindowPlacement(h, &undo));
    EXPECT_EQ(Outer(id), before);
  }
}

TEST_P(DesktopTest, SizeIncrementsLeaveTheManagersResultAndKeepLeftTop) {
  const uint64_t id =
      Spawn({"xterm", "-name", "term", "-geometry", "60x20+120+90", "-e", "cat"}, "term");
  ASSERT_NE(id, 0u);
  HWND h = Handle(id);
  WINDOWPLACEMENT wp = Placement();
  ASSERT_TRUE(ws_->GetWindowPlacement(h, &wp));
  const XRect before = Outer(id);

  const WINDOWPLACEMENT drop = Resized(wp, 800, 600, SW_RESTORE);
  ASSERT_TRUE(ws_->SetWindowPlacement(h, &drop));
  const XRect after = Outer(id);
  EXPECT_EQ(after.x, before.x);
  EXPECT_EQ(after.y, before.y);
  if (Managed()) {
    // Rounded down to whole character cells, never up.
    EXPECT_LE(after.width, 800);
    EXPECT_GT(after.width, 800 - 20);
    EXPECT_LE(after.height, 600);
    EXPECT_GT(after.height, 600 - 30);
  } else {
    EXPECT_EQ(after, (XRect{before.x, before.y, 800, 600}));  // nobody applies the hints
  }
  WINDOWPLACEMENT read = Placement();
  ASSERT_TRUE(ws_->GetWindowPlacement(h, &read));
  EXPECT_EQ(ToXRect(read.rcNormalPosition), after);
}

TEST_P(DesktopTest, WindowPushedBackOnScreenGetsItsLeftTopBack) {
  const uint64_t id = Spawn({"xclock", "-name", "edge", "-geometry", "200x150+700+500"}, "edge");
  ASSERT_NE(id, 0u);
  HWND h = Handle(id);
  WINDOWPLACEMENT wp = Placement();
  ASSERT_TRUE(ws_->GetWindowPlacement(h, &wp));
  const XRect before = Outer(id);
  ASSERT_GT(before.x + 800, x_->ScreenWidth());  // the new size leaves the screen

  const WINDOWPLACEMENT drop = Resized(wp, 800, 600, SW_RESTORE);
  ASSERT_TRUE(ws_->SetWindowPlacement(h, &drop));
  EXPECT_EQ(Outer(id), (XRect{before.x, before.y, 800, 600}));
}

// --- finding the window -------------------------------------------------------------------------

TEST_P(DesktopTest, SizesBeyondWhatXHoldsAreClampedAtTheSameLeftTopAndUndone) {
  // X keeps window sizes and places in 16 bits: a larger size must neither wrap to a small one
  // nor move the window away from its place, and the undo puts the old size back there.
  struct Row {
    const char* label;
    int width, height;
  } rows[] = {{"both huge", 99999, 99999}, {"height at int max", 300, 2147483647}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    const pid_t pid = x_->Spawn({"xclock", "-name", "big", "-geometry", "200x150+40+60"});
    const uint64_t id = x_->WaitForWindow("big");
    ASSERT_NE(id, 0u);
    HWND h = Handle(id);
    WINDOWPLACEMENT wp = Placement();
    ASSERT_TRUE(ws_->GetWindowPlacement(h, &wp));
    const XRect before = Outer(id);
    const WINDOWPLACEMENT drop = Resized(wp, r.width, r.height, SW_RESTORE);
    ASSERT_TRUE(ws_->SetWindowPlacement(h, &drop));
    const XRect big = Outer(id);
    EXPECT_EQ(big.width, std::min(r.width, 32767)) << big;
    EXPECT_EQ(big.height, std::min(r.height, 32767)) << big;
    // openbox keeps a tenth of every window on the screen, whatever it is asked: a window this
    // large is moved. Without a manager the place is kept.
    if (!Managed()) {
      EXPECT_EQ(big.x, before.x) << big;
      EXPECT_EQ(big.y, before.y) << big;
    }

    // The undo of the drop (the window has not moved since: the place before it).
    const WINDOWPLACEMENT undo = Resized(wp, before.width, before.height, wp.showCmd);
    ASSERT_TRUE(ws_->SetWindowPlacement(h, &undo));
    EXPECT_EQ(Outer(id), before);
    x_->Kill(pid);
    ASSERT_TRUE(x_->WaitUntil([&] { return !x_->WindowExists(id); }));
  }
}

TEST_P(DesktopTest, WindowFromPointFindsTheClientOnItsAreaAndTitleBar) {
  const uint64_t id = Spawn({"xclock", "-name", "pt", "-geometry", "200x150+300+200"}, "pt");
  ASSERT_NE(id, 0u);
  const XRect outer = Outer(id);
  HWND on_area = ws_->WindowFromPoint({outer.x + outer.width / 2, outer.y + outer.height / 2});
  ASSERT_NE(on_area, nullptr);
  EXPECT_EQ(ws_->NativeWindowOfHandle(on_area), id);
  EXPECT_EQ(on_area, Handle(id));  // one handle per window
  EXPECT_EQ(ws_->GetParent(on_area), nullptr);
  if (Managed()) {
    HWND on_title = ws_->WindowFromPoint({outer.x + 5, outer.y + 5});
    EXPECT_EQ(on_title, on_area);
  }
  EXPECT_EQ(ws_->WindowFromPoint({5, 5}), nullptr);  // bare root
  EXPECT_EQ(ws_->WindowFromPoint({-1, 10}), nullptr);
  EXPECT_EQ(ws_->WindowFromPoint({x_->ScreenWidth(), 10}), nullptr);
}

TEST_P(DesktopTest, WindowFromPointLooksThroughMenusAndTooltips) {
  const uint64_t id = Spawn({"xclock", "-name", "under", "-geometry", "300x200+200+150"}, "under");
  ASSERT_NE(id, 0u);
  const XRect outer = Outer(id);
  const uint64_t popup = x_->CreatePopup({outer.x + 50, outer.y + 60, 100, 50});
  ASSERT_NE(popup, 0u);
  HWND w = ws_->WindowFromPoint({outer.x + 70, outer.y + 80});
  EXPECT_EQ(ws_->NativeWindowOfHandle(w), id);
}

TEST_P(DesktopTest, OwnedDialogWalksToItsOwner) {
  const uint64_t owner = x_->CreateWindow("owner", {100, 100, 300, 200});
  ASSERT_NE(owner, 0u);
  const uint64_t dialog = x_->CreateWindow("dialog", {500, 400, 150, 100}, owner);
  ASSERT_NE(dialog, 0u);
  const XRect d = Outer(dialog);

  HWND w = ws_->WindowFromPoint({d.x + d.width / 2, d.y + d.height / 2});
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(ws_->NativeWindowOfHandle(w), dialog);
  // The walk of the drop.
  const HWND desktop = ws_->GetDesktopWindow();
  for (HWND p; (p = ws_->GetParent(w)) && p != desktop;) w = p;
  EXPECT_EQ(ws_->NativeWindowOfHandle(w), owner);
}

TEST_P(DesktopTest, AnApplicationsHiddenLeaderIsNoOwner) {
  // Toolkits make their tool windows and dialogs transient for the application's leader, a
  // window that is never mapped: a drop on such a window resizes that window itself.
  Display* app = XOpenDisplay(x_->DisplayName().c_str());
  ASSERT_NE(app, nullptr);
  const Window leader = XCreateSimpleWindow(app, DefaultRootWindow(app), 0, 0, 1, 1, 0, 0, 0);
  XSync(app, False);
  const uint64_t tool = x_->CreateWindow("tool", {500, 400, 150, 100}, leader);
  ASSERT_NE(tool, 0u);
  const XRect t = Outer(tool);
  const HWND w = ws_->WindowFromPoint({t.x + t.width / 2, t.y + t.height / 2});
  EXPECT_EQ(ws_->NativeWindowOfHandle(w), tool);
  EXPECT_EQ(ws_->GetParent(w), nullptr);
  XCloseDisplay(app);
}

TEST_P(DesktopTest, OwnerCycleEndsTheWalk) {
  // c -> b -> a -> b: a broken program's owners form a loop; the walk must still end.
  const uint64_t a = x_->CreateWindow("a", {100, 100, 100, 100});
  const uint64_t b = x_->CreateWindow("b", {300, 100, 100, 100}, a);
  const uint64_t c = x_->CreateWindow("c", {500, 100, 100, 100}, b);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  ASSERT_NE(c, 0u);
  x_->SetTransientFor(a, b);
  HWND w = Handle(c);
  EXPECT_EQ(ws_->GetParent(w), Handle(b));
  int steps = 0;
  for (HWND p; (p = ws_->GetParent(w)) && steps < 10; ++steps) w = p;
  EXPECT_LT(steps, 10);
  EXPECT_NE(w, nullptr);
}

// --- stale handles ------------------------------------------------------------------------------

TEST_P(DesktopTest, ClosedWindowsHandleIsDeadAndItsIdsNextOwnerIsUntouched) {
  const std::vector<std::string> argv = {"xmessage",  "-name",    "gone",
                                         "-geometry", "+200+150", "first"};
  const pid_t first = x_->Spawn(argv);
  const uint64_t id = x_->WaitForWindow("gone");
  ASSERT_NE(id, 0u);
  HWND h = Handle(id);
  WINDOWPLACEMENT wp = Placement();
  ASSERT_TRUE(ws_->GetWindowPlacement(h, &wp));

  x_->Kill(first);
  ASSERT_TRUE(x_->WaitUntil([&] { return !x_->WindowExists(id); }));
  // The server gives the next client the same id range: the id comes back.
  const uint64_t reused =
      Spawn({"xmessage", "-name", "again", "-geometry", "+200+150", "second"}, "again");
  ASSERT_EQ(reused, id) << "precondition: the server reused the window id";
  const XRect untouched = Outer(reused);

  EXPECT_FALSE(ws_->IsWindow(h));
  WINDOWPLACEMENT stale = Placement();
  EXPECT_FALSE(ws_->GetWindowPlacement(h, &stale));
  const WINDOWPLACEMENT undo = Resized(wp, 640, 480, SW_SHOWNORMAL);
  EXPECT_FALSE(ws_->SetWindowPlacement(h, &undo));
  EXPECT_EQ(ws_->GetParent(h), nullptr);
  EXPECT_EQ(Outer(reused), untouched);

  HWND fresh = Handle(reused);
  EXPECT_NE(fresh, nullptr);
  EXPECT_NE(fresh, h);
}

TEST_P(DesktopTest, CallsRefuseNullDesktopAndBadLength) {
  const uint64_t id = Spawn({"xclock", "-name", "len", "-geometry", "100x100+10+10"}, "len");
  ASSERT_NE(id, 0u);
  struct Row {
    const char* label;
    HWND window;
    uint32_t length;
  };
  const Row rows[] = {
      {"null handle", nullptr, sizeof(WINDOWPLACEMENT)},
      {"desktop window", ws_->GetDesktopWindow(), sizeof(WINDOWPLACEMENT)},
      {"length 0", Handle(id), 0},
      {"length 40", Handle(id), 40},
  };
  const XRect before = Outer(id);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    WINDOWPLACEMENT wp{};
    wp.length = row.length;
    EXPECT_FALSE(ws_->GetWindowPlacement(row.window, &wp));
    wp.rcNormalPosition = {0, 0, 300, 300};
    wp.showCmd = SW_RESTORE;
    EXPECT_FALSE(ws_->SetWindowPlacement(row.window, &wp));
  }
  WINDOWPLACEMENT hide = Placement();
  ASSERT_TRUE(ws_->GetWindowPlacement(Handle(id), &hide));
  hide.showCmd = SW_HIDE;
  EXPECT_FALSE(ws_->SetWindowPlacement(Handle(id), &hide));
  EXPECT_EQ(Outer(id), before);
  EXPECT_TRUE(ws_->IsWindow(ws_->GetDesktopWindow()));
  EXPECT_EQ(ws_->HandleOfNativeWindow(0x7ffffff0), nullptr);  // no such window: no abort
  EXPECT_EQ(ws_->HandleOfNativeWindow(0), nullptr);
  EXPECT_EQ(ws_->GetParent(ws_->GetDesktopWindow()), nullptr);
}

INSTANTIATE_TEST_SUITE_P(WindowManager, DesktopTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "Openbox" : "Bare";
                         });

// --- states: only a window manager has them ------------------------------------------------------

class ManagedDesktopTest : public DesktopTest {};

TEST_P(ManagedDesktopTest, MaximizedWindowIsRestoredToTheSizeAndUndoMaximizesAgain) {
  const uint64_t id = Spawn({"xclock", "-name", "max", "-geometry", "200x150+150+120"}, "max");
  ASSERT_NE(id, 0u);
  HWND h = Handle(id);
  const XRect normal = Outer(id);
  ASSERT_TRUE(x_->Maximize(id));

  WINDOWPLACEMENT wp = Placement();
  ASSERT_TRUE(ws_->GetWindowPlacement(h, &wp));
  EXPECT_EQ(wp.showCmd, SW_SHOWMAXIMIZED);
  EXPECT_EQ(ToXRect(wp.rcNormalPosition), normal);
  EXPECT_TRUE(x_->IsMaximized(id));  // reading left it as it was
  EXPECT_EQ(Outer(id).width, x_->ScreenWidth());

  const WINDOWPLACEMENT drop = Resized(wp, 800, 600, SW_RESTORE);
  ASSERT_TRUE(ws_->SetWindowPlacement(h, &drop));
  EXPECT_FALSE(x_->IsMaximized(id));
  EXPECT_EQ(Outer(id), (XRect{normal.x, normal.y, 800, 600}));

  // Undo: the former normal size, then maximized again.
  WINDOWPLACEMENT now = Placement();
  ASSERT_TRUE(ws_->GetWindowPlacement(h, &now));
  const WINDOWPLACEMENT undo = Resized(now, normal.width, normal.height, wp.showCmd);
  ASSERT_TRUE(ws_->SetWindowPlacement(h, &undo));
  EXPECT_TRUE(x_->IsMaximized(id));
  EXPECT_EQ(Outer(id).width, x_->ScreenWidth());
  // The manager restores to the size undo gave back.
  WINDOWPLACEMENT restored = Placement();
  ASSERT_TRUE(ws_->GetWindowPlacement(h, &restored));
  EXPECT_EQ(ToXRect(restored.rcNormalPosition), normal);
}

TEST_P(ManagedDesktopTest, IconifiedWindowIsShownAtTheSizeAndUndoIconifiesAgain) {
  const uint64_t id = Spawn({"xclock", "-name", "ico", "-geometry", "200x150+150+120"}, "ico");
  ASSERT_NE(id, 0u);
  HWND h = Handle(id);
  const XRect normal = Outer(id);
  ASSERT_TRUE(x_->Iconify(id));

  WINDOWPLACEMENT wp = Placement();
  ASSERT_TRUE(ws_->GetWindowPlacement(h, &wp));
  EXPECT_EQ(wp.showCmd, SW_SHOWMINIMIZED);
  EXPECT_EQ(ToXRect(wp.rcNormalPosition), normal);

  const WINDOWPLACEMENT drop = Resized(wp, 800, 600, SW_RESTORE);
  ASSERT_TRUE(ws_->SetWindowPlacement(h, &drop));
  EXPECT_FALSE(x_->IsIconic(id));
  const XRect want{normal.x, normal.y, 800, 600};
  EXPECT_EQ(Outer(id), want);  // openbox's animation of the frame has ended too
  WINDOWPLACEMENT now = Placement();
  ASSERT_TRUE(ws_->GetWindowPlacement(h, &now));
  EXPECT_EQ(now.showCmd, SW_SHOWNORMAL);
  EXPECT_EQ(ToXRect(now.rcNormalPosition), want);

  const WINDOWPLACEMENT undo = Resized(now, normal.width, normal.height, wp.showCmd);
  ASSERT_TRUE(ws_->SetWindowPlacement(h, &undo));
  EXPECT_TRUE(x_->IsIconic(id));
  WINDOWPLACEMENT after = Placement();
  ASSERT_TRUE(ws_->GetWindowPlacement(h, &after));
  EXPECT_EQ(after.showCmd, SW_SHOWMINIMIZED);
  EXPECT_EQ(ToXRect(after.rcNormalPosition), normal);
}

TEST_P(ManagedDesktopTest, StatesAndFramesLeftBehindByAManagerThatQuitAreIgnored) {
  const uint64_t id = Spawn({"xclock", "-name", "left", "-geometry", "200x150+150+120"}, "left");
  ASSERT_NE(id, 0u);
  HWND h = Handle(id);
  ASSERT_TRUE(x_->Maximize(id));
  ASSERT_TRUE(x_->StopWindowManager());
  ASSERT_TRUE(x_->IsMaximized(id));  // the stale state is still on the window

  WINDOWPLACEMENT wp = Placement();
  ASSERT_TRUE(ws_->GetWindowPlacement(h, &wp));
  EXPECT_EQ(wp.showCmd, SW_SHOWNORMAL);
  const XRect now = Outer(id);
  EXPECT_EQ(ToXRect(wp.rcNormalPosition), now);
  const WINDOWPLACEMENT drop = Resized(wp, 640, 480, SW_RESTORE);
  ASSERT_TRUE(ws_->SetWindowPlacement(h, &drop));
  EXPECT_EQ(Outer(id), (XRect{now.x, now.y, 640, 480}));
}

INSTANTIATE_TEST_SUITE_P(WindowManager, ManagedDesktopTest, ::testing::Values(true),
                         [](const ::testing::TestParamInfo<bool>&) { return "Openbox"; });

}  // namespace
}  // namespace morvik
