// brelvane-resize as a script runs it: a real process on a real Xvfb (with openbox, and bare),
// on real X clients; its output, exit status and what happened to the windows.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "support/xsession.h"
#include "tools/resize_tool.h"

namespace morvik {
namespace {

using ::testing::HasSubstr;
using testing::XRect;
using testing::XSession;
using testing::XSessionOptions;
using Clock = std::chrono::steady_clock;

using testing::kToolTimeoutMs;
using testing::RunTool;
using testing::TResult;
using testing::TTool;

// Formats an id as the tool's output is expected to print it: "0x" and at least eight lowercase
// hex digits, zero-padded, so 0x400001 gives "0x00400001".
std::string Hex(uint64_t id) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%08llx", static_cast<unsigned long long>(id));
  return buf;
}

// The exact state line the tool prints for its target, newline included; Line(0x400001, 200, 150,
// "normal") gives "0x00400001 200x150 normal\n". The tests pass the size the window had before the
// tool changed it.
std::string Line(uint64_t id, int width, int height, const char* state) {
  return Hex(id) + " " + std::to_string(width) + "x" + std::to_string(height) + " " + state + "\n";
}

// --- errors found before any window is looked at ----------------------------------------------

struct ErrorRow {
  // Shown by SCOPED_TRACE, so a failing row can be told apart.
  const char* label;
  std::vector<std::string> args;
  // The only environment variables the row hands to RunTool.
  std::map<std::string, std::string> env;
  int code;
  // A substring that standard error must contain; the rest of the message is free.
  const char* message;
};

// Status 2 is a malformed size, 1 is a usage or state-line error, 4 is no display and 6 is a
// Wayland session the tool cannot reach.
TEST(ResizeToolErrors, EachHasItsExitStatusAndMessage) {
  // No X server is needed for any of these: the display named does not exist.
  const std::map<std::string, std::string> noX = {{"DISPLAY", ":987"}, {"XDG_SESSION_TYPE", "x11"}};
  // Both variables are empty, so the tool finds no display at all: status 4 rather than a failed
  // open.
  const std::map<std::string, std::string> unset = {{"DISPLAY", ""}, {"XDG_SESSION_TYPE", ""}};
  // Without DISPLAY but marked as Wayland, the tool reports the Wayland session (status 6) instead
  // of the missing display.
  const std::map<std::string, std::string> wayland = {{"DISPLAY", ""},
                                                      {"XDG_SESSION_TYPE", "wayland"}};
  // Sizes must be whole digits on both sides of "x", each at least 1 and within 32 bits;
  // 4294967296 is one past the largest 32-bit value. A state line needs exactly three words.
  const std::vector<ErrorRow> rows = {
      {"no x", {"800600", "--active"}, noX, 2, "'800600' is not a size"},
      {"letter", {"800x6OO", "--active"}, noX, 2, "'800x6OO' is not a size"},
      {"trailing blank", {"800x600 ", "--active"}, noX, 2, "is not a size"},
      {"beyond 32 bits", {"4294967296x600", "--active"}, noX, 2, "is not a size"},
      {"empty sides", {"x", "--active"}, noX, 2, "'x' is not a size"},
      {"zero", {"0x600", "--active"}, noX, 2, "at least 1"},
      {"negative", {"-5x600", "--active"}, noX, 2, "at least 1"},
      {"bad size in a state line", {"--restore", "0x1 80qx60 normal"}, noX, 2, "is not a size"},
      {"no size", {"--active"}, noX, 1, "usage:"},
      {"two targets", {"800x600", "--active", "--pick"}, noX, 1, "usage:"},
      {"unknown option", {"800x600", "--fast"}, noX, 1, "usage:"},
      {"window without id", {"800x600", "--window"}, noX, 1, "usage:"},
      {"state line and size", {"800x600", "--restore", "0x1 8x6 normal"}, noX, 1, "usage:"},
      {"bad state word", {"--restore", "0x1 800x600 huge"}, noX, 1, "'huge' is not a state"},
      {"short state line", {"--restore", "0x1 800x600"}, noX, 1, "is not a state line"},
      {"no display set", {"800x600", "--active"}, unset, 4, "no display (DISPLAY is not set)"},
      {"display that is not there", {"800x600", "--active"}, noX, 4, "cannot open display :987"},
      {"wayland without xwayland", {"800x600", "--active"}, wayland, 6, "Wayland session"},
  };
  for (const ErrorRow& row : rows) {
    SCOPED_TRACE(row.label);
    const TResult r = RunTool(row.args, row.env);
    EXPECT_EQ(r.code, row.code) << r.err;
    EXPECT_THAT(r.err, HasSubstr(row.message));
    // No error prints a state line, so a script that saves standard output has nothing wrong to
    // restore.
    EXPECT_EQ(r.out, "");
  }
}

// The help text goes to standard output with status 0 and needs no display.
TEST(ResizeToolErrors, HelpDescribesTheFormsAndExitStatuses) {
  const TResult r = RunTool({"--help"}, {{"DISPLAY", ""}});
  EXPECT_EQ(r.code, 0);
  EXPECT_THAT(r.out, HasSubstr("--window ID | --active | --pick"));
  EXPECT_THAT(r.out, HasSubstr("--restore"));
  EXPECT_THAT(r.out, HasSubstr("5 the window manager gave another size"));
}

// --- on a real display ------------------------------------------------------------------------

class ResizeToolTest : public ::testing::TestWithParam<bool> {
 protected:
  // The parameter starts openbox or leaves the Xvfb bare. Each test gets a fresh server.
  void SetUp() override {
    XSessionOptions options;
    options.window_manager = GetParam();
    x_ = std::make_unique<XSession>(options);
    // Only these two variables reach the tool, so it takes its X path against this server.
    env_ = {{"DISPLAY", x_->DisplayName()}, {"XDG_SESSION_TYPE", "x11"}};
  }
  // input is fed to the tool's standard input, which is what --restore reads when it has no line
  // of its own.
  TResult Tool(const std::vector<std::string>& args, const std::string& input = "") {
    return RunTool(args, env_, input);
  }
  // An unknown window yields an empty XRect, so the comparisons below fail instead of crashing.
  XRect Outer(uint64_t id) { return x_->OuterGeometry(id).value_or(XRect{}); }
  // The name serves both as xclock's resource name and as the key SpawnWindow waits for. The
  // result is 0 if the window never maps.
  uint64_t Clock(const std::string& name, const std::string& geometry) {
    return x_->SpawnWindow({"xclock", "-name", name, "-geometry", geometry}, name);
  }

  std::unique_ptr<XSession> x_;
  std::map<std::string, std::string> env_;
};

TEST_P(ResizeToolTest, WindowByDecimalOrHexIdGetsTheExactOuterSizeAtItsLeftTop) {
  const uint64_t clock = Clock("clk", "200x150+60+70");
  ASSERT_NE(clock, 0u);
  const XRect was = Outer(clock);
  // The decimal form of the id must select the same window as the hex form below.
  const TResult dec = Tool({"640x480", "--window", std::to_string(clock)});
  EXPECT_EQ(dec.code, 0) << dec.err;
  EXPECT_EQ(dec.out, Line(clock, was.width, was.height, "normal"));
  // Only the size changes: x and y stay where the window was.
  EXPECT_EQ(Outer(clock), (XRect{was.x, was.y, 640, 480}));
  // The size is read as the list reads it: "$" and "0x" select hexadecimal digits.
  const TResult hex = Tool({"$320x0x100", "--window", Hex(clock)});
  EXPECT_EQ(hex.code, 0) << hex.err;
  EXPECT_EQ(hex.out, Line(clock, 640, 480, "normal"));
  EXPECT_EQ(Outer(clock), (XRect{was.x, was.y, 800, 256}));
}

TEST_P(ResizeToolTest, RestoreFromTheArgumentOrStandardInputUndoesTheResize) {
  const uint64_t clock = Clock("clk", "200x150+60+70");
  ASSERT_NE(clock, 0u);
  const XRect was = Outer(clock);
  const TResult first = Tool({"800x600", "--window", Hex(clock)});
  ASSERT_EQ(first.code, 0) << first.err;
  ASSERT_EQ(Outer(clock), (XRect{was.x, was.y, 800, 600}));
  // The state line minus its newline, passed as an argument.
  const TResult back = Tool({"--restore", first.out.substr(0, first.out.size() - 1)});
  EXPECT_EQ(back.code, 0) << back.err;
  // Restoring prints the state it leaves behind (800x600), so that line can itself be restored
  // later.
  EXPECT_EQ(back.out, Line(clock, 800, 600, "normal")) << "a restore prints its own undo";
  EXPECT_EQ(Outer(clock), was);
  // Piped: resize | restore, and "-" names standard input as well.
  const TResult again = Tool({"1024x768", "--window", Hex(clock)});
  ASSERT_EQ(again.code, 0) << again.err;
  // --restore with no argument reads the line from standard input.
  const TResult piped = Tool({"--restore"}, again.out);
  EXPECT_EQ(piped.code, 0) << piped.err;
  EXPECT_EQ(Outer(clock), was);
  // back.out holds the 800x600 line, so this restore reapplies the size the first run gave.
  const TResult dash = Tool({"--restore", "-"}, back.out);
  EXPECT_EQ(dash.code, 0) << dash.err;
  EXPECT_EQ(Outer(clock), (XRect{was.x, was.y, 800, 600}));
}

TEST_P(ResizeToolTest, NoSuchWindow) {
  // The test takes this id as one that no window has on the server. Status 3 and nothing on
  // standard output.
  const TResult gone = Tool({"800x600", "--window", "0x1ffffff0"});
  EXPECT_EQ(gone.code, 3);
  EXPECT_THAT(gone.err, HasSubstr("no such window: 0x1ffffff0"));
  EXPECT_EQ(gone.out, "");
  // A state line naming a window that does not exist fails the same way.
  const TResult restore = Tool({"--restore", "0x1ffffff0 800x600 normal"});
  EXPECT_EQ(restore.code, 3);
  // In a Wayland session a window that is not in the X tree is most likely a Wayland one.
  const TResult wayland =
      RunTool({"800x600", "--window", "0x1ffffff0"},
              {{"DISPLAY", x_->DisplayName()}, {"XDG_SESSION_TYPE", "wayland"}});
  // With the same X server but a Wayland session type, the missing window yields status 6 and a
  // hint about XWayland instead of status 3.
  EXPECT_EQ(wayland.code, 6);
  EXPECT_THAT(wayland.err, HasSubstr("only programs running through XWayland"));
}

TEST_P(ResizeToolTest, AChildWindowOrAnOwnedDialogStandsForItsTopLevelWindow) {
  // The third argument makes the dialog owned by the owner window.
  const uint64_t owner = x_->CreateWindow("owner", {40, 60, 300, 200});
  const uint64_t dialog = x_->CreateWindow("dialog", {500, 400, 160, 90}, owner);
  ASSERT_NE(owner, 0u);
  ASSERT_NE(dialog, 0u);
  const XRect ownerWas = Outer(owner), dialogWas = Outer(dialog);
  const TResult r = Tool({"640x480", "--window", Hex(dialog)});
  EXPECT_EQ(r.code, 0) << r.err;
  // Both the state line and the resize go to the owner, not to the dialog named on the command
  // line.
  EXPECT_EQ(r.out, Line(owner, ownerWas.width, ownerWas.height, "normal"));
  EXPECT_EQ(Outer(owner), (XRect{ownerWas.x, ownerWas.y, 640, 480}));
  EXPECT_EQ(Outer(dialog), dialogWas);

  // xterm's text area is a child window of its top-level window. xterm's size steps by whole
  // character cells, so the manager (or xterm itself, without one) gives a smaller size: the
  // tool says so and what it got.
  const uint64_t term =
      x_->SpawnWindow({"xterm", "-name", "term", "-geometry", "40x8+600+100"}, "term");
  ASSERT_NE(term, 0u);
  // A separate connection is opened only to read xterm's window tree, and it is closed before the
  // tool runs.
  Display* dpy = XOpenDisplay(x_->DisplayName().c_str());
  ASSERT_NE(dpy, nullptr);
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  ASSERT_TRUE(XQueryTree(dpy, term, &root, &parent, &children, &n));
  ASSERT_GT(n, 0u);
  // The first child stands in as the text area, which is the window passed to the tool.
  const uint64_t text_area = children[0];
  XFree(children);
  XCloseDisplay(dpy);
  const XRect termWas = Outer(term);
  const TResult t = Tool({"800x600", "--window", std::to_string(text_area)});
  EXPECT_EQ(t.out, Line(term, termWas.width, termWas.height, "normal"));
  const XRect got = Outer(term);
  // Either outcome is accepted: exactly 800x600 with status 0, or a smaller size with status 5 and
  // its message.
  if (got.width == 800 && got.height == 600) {
    EXPECT_EQ(t.code, 0) << t.err;
  } else {
    EXPECT_EQ(t.code, 5) << t.err;
    EXPECT_THAT(t.err, HasSubstr("the window manager gave " + std::to_string(got.width) + "x" +
                                 std::to_string(got.height) + " at " + std::to_string(got.x) + "," +
                                 std::to_string(got.y) + " instead of 800x600"));
  }
  EXPECT_LE(got.width, 800);
  EXPECT_LE(got.height, 600);
  // The smaller size must stay within a few character cells of what was asked.
  EXPECT_GT(got.width, 700);
}

TEST_P(ResizeToolTest, PickTakesTheClickedWindowAndEscapeOrRightClickCancels) {
  const uint64_t clock = Clock("clk", "200x150+300+200");
  ASSERT_NE(clock, 0u);
  const XRect was = Outer(clock);
  Display* dpy = XOpenDisplay(x_->DisplayName().c_str());
  ASSERT_NE(dpy, nullptr);
  auto click = [&](unsigned button) {
    // Moves the pointer to the centre of the clock; -1 means the pointer's current screen.
    XTestFakeMotionEvent(dpy, -1, was.x + was.width / 2, was.y + was.height / 2, 0);
    XTestFakeButtonEvent(dpy, button, True, 20);
    XTestFakeButtonEvent(dpy, button, False, 20);
    // XSync makes the fake events reach the server before the tool is awaited.
    XSync(dpy, False);
  };
  // The button is ignored, so both actions fit the same std::function signature in the rows.
  auto escape = [&](unsigned) {
    const KeyCode code = XKeysymToKeycode(dpy, XK_Escape);
    XTestFakeKeyEvent(dpy, code, True, 20);
    XTestFakeKeyEvent(dpy, code, False, 20);
    XSync(dpy, False);
  };
  struct Row {
    const char* label;
    std::vector<std::string> args;
    std::function<void(unsigned)> act;
    unsigned button;
    int code;
  };
  // Two of the rows give no target at all, which the tool treats as --pick. A right click or
  // Escape cancels with status 7.
  const std::vector<Row> rows = {
      {"escape", {"640x480"}, escape, 0, 7},
      {"right click", {"640x480", "--pick"}, click, 3, 7},
      {"left click, pick by default", {"640x480"}, click, 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TTool tool(row.args, env_);
    // The action waits for the prompt, so the click or key comes after the tool has started
    // picking.
    ASSERT_TRUE(tool.WaitForStderr("Click the window to resize")) << tool.err;
    row.act(row.button);
    EXPECT_EQ(tool.Wait(), row.code) << tool.err;
    if (row.code == 0) {
      EXPECT_EQ(tool.out, Line(clock, was.width, was.height, "normal"));
      EXPECT_EQ(Outer(clock), (XRect{was.x, was.y, 640, 480}));
    } else {
      EXPECT_THAT(tool.err, HasSubstr("cancelled"));
      EXPECT_EQ(tool.out, "");
      // A cancelled pick leaves the clock exactly as it was.
      EXPECT_EQ(Outer(clock), was);
    }
  }
  XCloseDisplay(dpy);
}

// The same tests run under openbox ("Managed") and on the bare server ("Bare").
INSTANTIATE_TEST_SUITE_P(OnX, ResizeToolTest, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Managed" : "Bare"; });

// --- what only a window manager has -------------------------------------------------------------

class ResizeToolManagedTest : public ResizeToolTest {};

TEST_P(ResizeToolManagedTest, ActiveWindowAsAMaximizedTargetRestoredThenMaximizedAgain) {
  // xclock takes no keyboard focus, so managers never make it active: xmessage does.
  const uint64_t clock =
      x_->SpawnWindow({"xmessage", "-name", "msg", "-geometry", "+60+70", "Bonjour"}, "msg");
  const uint64_t other = Clock("other", "150x150+600+500");
  ASSERT_NE(clock, 0u);
  ASSERT_NE(other, 0u);
  const XRect normal = Outer(clock), otherWas = Outer(other);
  // The window is activated and waited on before it is maximized, so --active finds it.
  ASSERT_EQ(x_->Run({"xdotool", "windowactivate", "--sync", std::to_string(clock)}), 0);
  ASSERT_TRUE(x_->Maximize(clock));

  const TResult r = Tool({"800x600", "--active"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The printed size is the one before maximizing, so the restore can go back through it.
  EXPECT_EQ(r.out, Line(clock, normal.width, normal.height, "maximized"));
  EXPECT_FALSE(x_->IsMaximized(clock));
  EXPECT_EQ(Outer(clock), (XRect{normal.x, normal.y, 800, 600}));
  // --active must not touch the other window.
  EXPECT_EQ(Outer(other), otherWas);

  const TResult back = Tool({"--restore"}, r.out);
  EXPECT_EQ(back.code, 0) << back.err;
  // Restoring the "maximized" line maximizes the window again.
  EXPECT_TRUE(x_->IsMaximized(clock));
}

TEST_P(ResizeToolManagedTest, AMinimizedTargetIsShownAndRestoreMinimizesItAgain) {
  const uint64_t clock = Clock("clk", "200x150+60+70");
  ASSERT_NE(clock, 0u);
  const XRect normal = Outer(clock);
  ASSERT_TRUE(x_->Iconify(clock));
  const TResult r = Tool({"640x480", "--window", Hex(clock)});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, Line(clock, normal.width, normal.height, "minimized"));
  EXPECT_FALSE(x_->IsIconic(clock));
  EXPECT_EQ(Outer(clock), (XRect{normal.x, normal.y, 640, 480}));
  const TResult back = Tool({"--restore"}, r.out);
  EXPECT_EQ(back.code, 0) << back.err;
  // The check is polled until the manager reports the window iconic, rather than made once.
  EXPECT_TRUE(x_->WaitUntil([&] { return x_->IsIconic(clock); }));
}

TEST_P(ResizeToolManagedTest, NoActiveWindowOnABareServer) {
  // With the manager stopped, --active finds no active window: status 3.
  ASSERT_TRUE(x_->StopWindowManager());
  const TResult r = Tool({"800x600", "--active"});
  EXPECT_EQ(r.code, 3);
  EXPECT_THAT(r.err, HasSubstr("no active window"));
}

// Only the managed case applies here.
INSTANTIATE_TEST_SUITE_P(OnX, ResizeToolManagedTest, ::testing::Values(true),
                         [](const auto&) { return "Managed"; });

}  // namespace
}  // namespace morvik
