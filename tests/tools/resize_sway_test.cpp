// brelvane-resize under sway as a script runs it: a real process on a real headless sway, on a
// native Wayland client (foot) and an Xwayland client (xterm); its output, exit status and what
// sway's tree says happened to the windows. Also the messages of the Wayland desktops it cannot
// reach.
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/rects.h"
#include "support/swaysession.h"
#include "tools/resize_tool.h"

namespace morvik {
namespace {

using ::testing::HasSubstr;
using testing::RunTool;
using testing::Size;
using testing::SwaySession;
using testing::TResult;
using testing::TTool;

struct ClientKind {
  const char* label;
  std::vector<std::string> argv;
  const char* name;  // app_id or X class
  bool xwayland;
};

// Each terminal runs cat, which waits on the terminal for good (the session user's shell is
// nologin).
const ClientKind kFoot{"foot", {"foot", "-a", "footsized", "cat"}, "footsized", false};
const ClientKind kXterm{
    "xterm", {"xterm", "-class", "XtermSized", "-e", "cat"}, "XtermSized", true};

class ResizeUnderSway : public ::testing::TestWithParam<ClientKind> {
 protected:
  void SetUp() override {
    sway_ = std::make_unique<SwaySession>();
    env_ = sway_->Environment();
  }
  int64_t Spawn(const ClientKind& k) {
    const int64_t id = sway_->SpawnWindow(k.argv, k.name);
    EXPECT_NE(id, 0) << k.label << " did not map";
    return id;
  }
  TSwayView ViewOf(int64_t id) {
    const std::optional<TSwayView> v = sway_->View(id);
    EXPECT_TRUE(v) << "no con " << id;
    return v.value_or(TSwayView{});
  }
  std::unique_ptr<SwaySession> sway_;
  std::map<std::string, std::string> env_;
};

// The tool gives the window exactly 640x480 outer (floating, its left/top kept) and prints the
// tiled state; --restore puts it back in its tile.
TEST_P(ResizeUnderSway, ExactSizeThenRestoreToTiled) {
  const ClientKind& k = GetParam();
  const int64_t id = Spawn(k);
  ASSERT_NE(id, 0);
  const TSwayView before = ViewOf(id);
  ASSERT_FALSE(before.floating);
  EXPECT_EQ(before.xwindow != 0, k.xwayland);

  const TResult r = RunTool({"640x480", "--window", std::to_string(id)}, env_);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string line = std::to_string(id) + " " + Size(before.outer) + " tiled\n";
  EXPECT_EQ(r.out, line);
  const TSwayView after = ViewOf(id);
  EXPECT_TRUE(after.floating);
  EXPECT_EQ(after.outer, (TRect{before.outer.Left, before.outer.Top, before.outer.Left + 640,
                                before.outer.Top + 480}));

  const TResult back = RunTool({"--restore", line.substr(0, line.size() - 1)}, env_);
  ASSERT_EQ(back.code, 0) << back.err;
  EXPECT_EQ(back.out, std::to_string(id) + " 640x480 normal\n");
  const TSwayView restored = ViewOf(id);
  EXPECT_FALSE(restored.floating);
  EXPECT_EQ(restored.outer, before.outer);
}

// A fullscreen window leaves fullscreen for the size, and goes back to it on --restore: tiled
// and fullscreen as it was, not fullscreen and floating.
TEST_P(ResizeUnderSway, FullscreenIsLeftAndRestored) {
  const ClientKind& k = GetParam();
  const int64_t id = Spawn(k);
  ASSERT_NE(id, 0);
  ASSERT_TRUE(sway_->Command(SwayCriteria(id) + "fullscreen enable"));
  ASSERT_TRUE(ViewOf(id).fullscreen);

  const TResult r = RunTool({"640x480", "--active"}, env_);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, std::to_string(id) + " 1280x1024 fullscreen\n");
  const TSwayView sized = ViewOf(id);
  EXPECT_FALSE(sized.fullscreen);
  EXPECT_TRUE(sized.floating);
  EXPECT_EQ(Size(sized.outer), "640x480");

  const TResult back = RunTool({"--restore", "-"}, env_, r.out);
  ASSERT_EQ(back.code, 0) << back.err;
  const TSwayView restored = ViewOf(id);
  EXPECT_TRUE(restored.fullscreen);
  EXPECT_FALSE(restored.floating);
  EXPECT_EQ(restored.outer, (TRect{0, 0, 1280, 1024}));
}

INSTANTIATE_TEST_SUITE_P(Clients, ResizeUnderSway, ::testing::Values(kFoot, kXterm),
                         [](const auto& row) { return std::string(row.param.label); });

class ResizeUnderSwayBoth : public ResizeUnderSway {};

// A floating window moved and sized again keeps its state (normal) through --restore; --active
// takes the focused one of two, never the other.
TEST_F(ResizeUnderSwayBoth, ActiveTakesTheFocusedWindowAndFloatingStaysFloating) {
  const int64_t foot = Spawn(kFoot);
  const int64_t xterm = Spawn(kXterm);
  ASSERT_NE(foot, 0);
  ASSERT_NE(xterm, 0);
  // foot floats at 500x400 in its tile's corner, then the xterm has the focus.
  ASSERT_EQ(RunTool({"500x400", "--window", std::to_string(foot)}, env_).code, 0);
  ASSERT_TRUE(sway_->Command(SwayCriteria(foot) + "move position 100 120"));
  ASSERT_TRUE(sway_->Command(SwayCriteria(xterm) + "focus"));
  const TSwayView footBefore = ViewOf(foot);
  ASSERT_EQ(footBefore.outer, (TRect{100, 120, 600, 520}));
  ASSERT_TRUE(sway_->Command(SwayCriteria(foot) + "focus"));
  const TSwayView xtermBefore = ViewOf(xterm);

  const TResult r = RunTool({"800x600", "--active"}, env_);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, std::to_string(foot) + " 500x400 normal\n");
  EXPECT_EQ(ViewOf(foot).outer, (TRect{100, 120, 900, 720}));
  EXPECT_EQ(ViewOf(xterm).outer, xtermBefore.outer);

  const TResult back = RunTool({"--restore", r.out.substr(0, r.out.size() - 1)}, env_);
  ASSERT_EQ(back.code, 0) << back.err;
  const TSwayView restored = ViewOf(foot);
  EXPECT_TRUE(restored.floating);
  EXPECT_EQ(restored.outer, footBefore.outer);
}

// --pick says it needs a click and takes the window that takes the focus next.
TEST_F(ResizeUnderSwayBoth, PickTakesTheWindowThatTakesTheFocus) {
  const int64_t foot = Spawn(kFoot);
  const int64_t xterm = Spawn(kXterm);
  ASSERT_NE(foot, 0);
  ASSERT_NE(xterm, 0);
  ASSERT_TRUE(sway_->Command(SwayCriteria(xterm) + "focus"));
  const TSwayView footBefore = ViewOf(foot);

  TTool tool({"640x480", "--pick"}, env_);
  ASSERT_TRUE(tool.WaitForStderr("takes the focus next")) << tool.err;
  // The user's click, as sway carries it out.
  ASSERT_TRUE(sway_->Command(SwayCriteria(foot) + "focus"));
  ASSERT_EQ(tool.Wait(), 0) << tool.err;
  EXPECT_EQ(tool.out, std::to_string(foot) + " " + Size(footBefore.outer) + " tiled\n");
  EXPECT_EQ(Size(ViewOf(foot).outer), "640x480");
  EXPECT_FALSE(ViewOf(xterm).floating);
}

// A size sway will not give (over its floating maximum) is told with exit status 5 and the size
// it gave; a con_id that names no window is exit status 3.
TEST_F(ResizeUnderSwayBoth, RefusedSizeAndUnknownWindow) {
  const int64_t foot = Spawn(kFoot);
  ASSERT_NE(foot, 0);
  ASSERT_TRUE(sway_->Command("floating_maximum_size 600 x 400"));
  const TResult r = RunTool({"640x480", "--window", std::to_string(foot)}, env_);
  EXPECT_EQ(r.code, 5) << r.err;
  EXPECT_THAT(r.err, HasSubstr("instead of 640x480"));
  EXPECT_THAT(r.err, HasSubstr("gave 600x"));

  const TResult none = RunTool({"640x480", "--window", "99999"}, env_);
  EXPECT_EQ(none.code, 3) << none.err;
  EXPECT_THAT(none.err, HasSubstr("no such window: 99999"));
}

// Wayland desktops without a backend, a bad override and compositors that do not answer: one
// clear message each, without any server.
TEST(ResizeToolWaylandErrors, EachSaysWhy) {
  struct Row {
    const char* label;
    std::map<std::string, std::string> env;
    int code;
    const char* message;
  };
  const std::map<std::string, std::string> base = {{"DISPLAY", ""},
                                                   {"SWAYSOCK", ""},
                                                   {"HYPRLAND_INSTANCE_SIGNATURE", ""},
                                                   {"BRELVANE_WINDOW_SYSTEM", ""},
                                                   {"XDG_SESSION_TYPE", "wayland"},
                                                   {"WAYLAND_DISPLAY", "wayland-77"}};
  auto with = [&](std::map<std::string, std::string> more) {
    for (const auto& [k, v] : base) more.try_emplace(k, v);
    return more;
  };
  const std::vector<Row> rows = {
      {"KWin gone",
       with({{"XDG_CURRENT_DESKTOP", "KDE"},
             {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}}),
       6, "KWin does not answer (no session bus"},
      {"GNOME Shell gone",
       with({{"XDG_CURRENT_DESKTOP", "GNOME"},
             {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}}),
       6, "GNOME Shell does not answer (no session bus"},
      {"Hyprland", with({{"HYPRLAND_INSTANCE_SIGNATURE", "x"}}), 6, "(Hyprland) is not supported"},
      {"unnamed", with({{"XDG_CURRENT_DESKTOP", "Wayfire"}}), 6, "(Wayfire) is not supported"},
      {"sway gone", with({{"SWAYSOCK", "/nonexistent/sway.sock"}}), 6,
       "sway does not answer (/nonexistent/sway.sock: cannot connect"},
      {"bad override", with({{"BRELVANE_WINDOW_SYSTEM", "weston"}}), 1,
       "BRELVANE_WINDOW_SYSTEM='weston' names no window system"},
  };
  for (const Row& row : rows) {
    const TResult r = RunTool({"640x480", "--active"}, row.env);
    EXPECT_EQ(r.code, row.code) << row.label << ": " << r.err;
    EXPECT_THAT(r.err, HasSubstr(row.message)) << row.label;
  }
}

}  // namespace
}  // namespace morvik
