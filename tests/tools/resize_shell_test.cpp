// brelvane-resize under the desktop shells as a script runs it: a real process on a real
// headless kwin_wayland (Plasma 5.27, Oxygen frames) or GNOME Shell (43, by hand only), on a
// native Wayland client (zenity, GTK) and an Xwayland client (xterm); its output, exit status and
// what the shell itself says happened to the windows.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/gnomesession.h"
#include "support/hand.h"
#include "support/rects.h"
#include "support/shellsession.h"
#include "tools/resize_tool.h"

namespace morvik {
namespace {

using testing::Describe;
using ::testing::HasSubstr;
using testing::Height;
using testing::RunTool;
using testing::ShellKind;
using testing::ShellSession;
using testing::Size;
using testing::TResult;
using testing::Width;

const ::testing::Environment* const kQt =
    ::testing::AddGlobalTestEnvironment(new testing::ShellQtEnvironment);

struct ClientKind {
  const char* label;
  std::vector<std::string> argv;
  std::map<std::string, std::string> env;
  const char* resourceClass;
  // The terminal's cells: xterm answers any size with a whole number of them.
  bool cellSteps;
};

const ClientKind kZenity{"zenity",
                         {"zenity", "--text-info", "--title=sized", "--filename=/dev/null"},
                         {{"GDK_BACKEND", "wayland"}},
                         "zenity",
                         false};
// xterm runs cat, which waits on the terminal for good.
const ClientKind kXterm{
    "xterm", {"xterm", "-class", "XtermSized", "-e", "cat"}, {}, "xtermsized", true};

struct Row {
  ShellKind shell;
  ClientKind client;
};
void PrintTo(const Row& row, std::ostream* os) {
  *os << ShellSession::Name(row.shell) << " " << row.client.label;
}

// The frame of a maximized window on the 1280x1024 screen: GNOME Shell's work area (below its top
// bar, in its logical layout at any scale), KWin's whole screen.
TRect MaximizedFrame(ShellSession& shell) {
  if (auto* gnome = dynamic_cast<testing::GnomeSession*>(&shell)) {
    const std::optional<std::string> area = gnome->Eval(
        "(a => [a.x, a.y, a.x + a.width, a.y + a.height].join(' '))"
        "(Main.layoutManager.getWorkAreaForMonitor(0))");
    TRect r;
    if (area &&
        std::sscanf(area->c_str(), "\"%d %d %d %d\"", &r.Left, &r.Top, &r.Right, &r.Bottom) == 4)
      return r;
    ADD_FAILURE() << "GNOME Shell gives no work area: " << area.value_or("no answer");
  }
  return TRect{0, 0, 1280, 1024};
}

class ResizeUnderShell : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    const std::string why = ShellSession::Unavailable(GetParam().shell);
    if (!why.empty()) GTEST_SKIP() << why;
    std::unique_ptr<ShellSession>& s = sessions_[static_cast<int>(GetParam().shell)];
    if (!s) s = ShellSession::Start(GetParam().shell);
    shell_ = s.get();
  }
  static void TearDownTestSuite() {
    for (auto& s : sessions_) s.reset();
  }

  const ClientKind& Client() const { return GetParam().client; }
  // A new window of the row's kind; its id.
  std::string Spawn() {
    const ClientKind& k = Client();
    const std::string id = shell_->SpawnWindow(k.argv, k.resourceClass, k.env);
    EXPECT_FALSE(id.empty()) << k.label << " did not map\n" << shell_->Log();
    return id;
  }
  std::string Id(const std::string& id) const { return shell_->ToolId(id); }
  ShellSession::Info InfoOf(const std::string& id) {
    const std::optional<ShellSession::Info> i = shell_->WindowInfo(id);
    EXPECT_TRUE(i) << "the shell knows no window " << id;
    return i.value_or(ShellSession::Info{});
  }
  // The tool's 640x480 on a window: exact, or for a terminal within one cell under it with
  // exit status 5 and the message that says so.
  void ExpectSized(const TResult& r, const TRect& frame, const TRect& before) {
    const ClientKind& k = Client();
    EXPECT_EQ(frame.Left, before.Left);
    EXPECT_EQ(frame.Top, before.Top);
    if (!k.cellSteps) {
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(Size(frame), "640x480");
      return;
    }
    if (r.code == 0) {
      EXPECT_EQ(Size(frame), "640x480");
      return;
    }
    EXPECT_EQ(r.code, 5) << r.err;
    EXPECT_THAT(r.err, HasSubstr("the window manager gave " + Size(frame)));
    EXPECT_THAT(r.err, HasSubstr("instead of 640x480"));
    EXPECT_LE(Width(frame), 640);
    EXPECT_GT(Width(frame), 640 - 20);
    EXPECT_LE(Height(frame), 480);
    EXPECT_GT(Height(frame), 480 - 30);
  }

  // A frame put back from the size the tool printed: the same, but for an Xwayland client at a
  // fractional scale under KWin, whose frame of whole X pixels had no whole logical size (334.67
  // at 1.5, printed 335): put back at the nearest X pixels to that, it may show one logical
  // pixel larger at its far edges.
  void ExpectPutBack(const TRect& got, const TRect& want) {
    const char* scale = std::getenv("MORVIK_KWIN_SCALE");
    const double s = scale ? std::strtod(scale, nullptr) : 1.0;
    if (GetParam().shell != ShellKind::KWin || !Client().cellSteps || s == static_cast<int>(s)) {
      EXPECT_EQ(got, want) << Describe(got) << " vs " << Describe(want);
      return;
    }
    EXPECT_EQ(got.Left, want.Left);
    EXPECT_EQ(got.Top, want.Top);
    EXPECT_LE(std::abs(got.Right - want.Right), 1) << Describe(got) << " vs " << Describe(want);
    EXPECT_LE(std::abs(got.Bottom - want.Bottom), 1) << Describe(got) << " vs " << Describe(want);
  }

  // Every edge less than one of xterm's cells away (a shell centres a maximized terminal's
  // whole cells in the screen).
  static void ExpectWithinACell(const TRect& got, const TRect& want) {
    EXPECT_LT(std::abs(got.Left - want.Left), 20) << Describe(got) << " vs " << Describe(want);
    EXPECT_LT(std::abs(got.Right - want.Right), 20) << Describe(got) << " vs " << Describe(want);
    EXPECT_LT(std::abs(got.Top - want.Top), 30) << Describe(got) << " vs " << Describe(want);
    EXPECT_LT(std::abs(got.Bottom - want.Bottom), 30) << Describe(got) << " vs " << Describe(want);
  }

  // One session of each shell for the whole suite (started by its first row).
  static std::unique_ptr<ShellSession> sessions_[2];
  ShellSession* shell_ = nullptr;
};

std::unique_ptr<ShellSession> ResizeUnderShell::sessions_[2];

// The tool gives the window 640x480 outer at its left/top and prints its state; --restore puts
// the size back.
TEST_P(ResizeUnderShell, ExactSizeThenRestore) {
  const std::string uuid = Spawn();
  ASSERT_FALSE(uuid.empty());
  const ShellSession::Info before = InfoOf(uuid);
  ASSERT_FALSE(before.maximized);

  const TResult r = RunTool({"640x480", "--window", Id(uuid)}, shell_->Environment());
  const std::string line = Id(uuid) + " " + Size(before.frame) + " normal\n";
  EXPECT_EQ(r.out, line);
  ExpectSized(r, InfoOf(uuid).frame, before.frame);

  const TResult back =
      RunTool({"--restore", line.substr(0, line.size() - 1)}, shell_->Environment());
  ASSERT_EQ(back.code, 0) << back.err;
  const ShellSession::Info restored = InfoOf(uuid);
  ExpectPutBack(restored.frame, before.frame);
  EXPECT_FALSE(restored.maximized);
  EXPECT_FALSE(restored.minimized);
}

// A maximized window is restored for the size (the active one: --active), and maximized again
// by --restore.
TEST_P(ResizeUnderShell, MaximizedIsLeftAndRestored) {
  const std::string uuid = Spawn();
  ASSERT_FALSE(uuid.empty());
  ASSERT_TRUE(shell_->Maximize(uuid)) << shell_->Log();
  const ShellSession::Info before = InfoOf(uuid);

  const TResult r = RunTool({"640x480", "--active"}, shell_->Environment());
  // The normal rectangle of a maximized window is its frame: neither shell shows the one it
  // would restore. A terminal answers the maximized size a moment later with whole cells of
  // its own, a little smaller: its frame is compared within one cell.
  const TRect maximized = MaximizedFrame(*shell_);
  if (!Client().cellSteps) {
    EXPECT_EQ(r.out, Id(uuid) + " " + Size(before.frame) + " maximized\n");
    EXPECT_EQ(before.frame, maximized);
  } else {
    EXPECT_THAT(r.out, ::testing::MatchesRegex(Id(uuid) + " [0-9]+x[0-9]+ maximized\n"));
    ExpectWithinACell(before.frame, maximized);
  }
  const ShellSession::Info sized = InfoOf(uuid);
  EXPECT_FALSE(sized.maximized);
  ExpectSized(r, sized.frame, before.frame);

  const TResult back = RunTool({"--restore", "-"}, shell_->Environment(), r.out);
  ASSERT_EQ(back.code, 0) << back.err;
  const ShellSession::Info restored = InfoOf(uuid);
  EXPECT_TRUE(restored.maximized);
  if (!Client().cellSteps) {
    EXPECT_EQ(restored.frame, before.frame);
  } else {
    ExpectWithinACell(restored.frame, before.frame);
  }
}

// A minimized window is shown for the size, and minimized again by --restore.
TEST_P(ResizeUnderShell, MinimizedIsShownAndRestored) {
  const std::string uuid = Spawn();
  ASSERT_FALSE(uuid.empty());
  ASSERT_TRUE(shell_->Minimize(uuid)) << shell_->Log();
  const ShellSession::Info before = InfoOf(uuid);

  const TResult r = RunTool({"640x480", "--window", Id(uuid)}, shell_->Environment());
  EXPECT_EQ(r.out, Id(uuid) + " " + Size(before.frame) + " minimized\n");
  const ShellSession::Info sized = InfoOf(uuid);
  EXPECT_FALSE(sized.minimized);
  ExpectSized(r, sized.frame, before.frame);

  const TResult back = RunTool({"--restore", "-"}, shell_->Environment(), r.out);
  ASSERT_EQ(back.code, 0) << back.err;
  const ShellSession::Info restored = InfoOf(uuid);
  EXPECT_TRUE(restored.minimized);
  ExpectPutBack(restored.frame, before.frame);
}

INSTANTIATE_TEST_SUITE_P(
    Shells, ResizeUnderShell,
    ::testing::Values(Row{ShellKind::KWin, kZenity}, Row{ShellKind::KWin, kXterm},
                      Row{ShellKind::Gnome, kZenity}, Row{ShellKind::Gnome, kXterm}),
    [](const auto& row) {
      return std::string(ShellSession::Name(row.param.shell)) + "_" + row.param.client.label;
    });

class ResizeUnderShellBoth : public ::testing::TestWithParam<ShellKind> {};

// --active takes the window the shell has active, never another; an id that names no window is
// exit status 3.
TEST_P(ResizeUnderShellBoth, ActiveTakesTheActiveWindowAndUnknownIdsAreRefused) {
  const std::string why = ShellSession::Unavailable(GetParam());
  if (!why.empty()) GTEST_SKIP() << why;
  const std::unique_ptr<ShellSession> shell = ShellSession::Start(GetParam());
  const std::string zenity = shell->SpawnWindow(kZenity.argv, kZenity.resourceClass, kZenity.env);
  const std::string xterm = shell->SpawnWindow(kXterm.argv, kXterm.resourceClass);
  ASSERT_FALSE(zenity.empty());
  ASSERT_FALSE(xterm.empty());
  ASSERT_TRUE(shell->Activate(zenity));
  const std::optional<ShellSession::Info> xtermBefore = shell->WindowInfo(xterm);
  ASSERT_TRUE(xtermBefore);

  const TResult r = RunTool({"500x400", "--active"}, shell->Environment());
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::StartsWith(shell->ToolId(zenity) + " "));
  EXPECT_EQ(Size(shell->WindowInfo(zenity).value_or(ShellSession::Info{}).frame), "500x400");
  EXPECT_EQ(shell->WindowInfo(xterm).value_or(ShellSession::Info{}).frame, xtermBefore->frame);

  const TResult none = RunTool({"640x480", "--window", "12345"}, shell->Environment());
  EXPECT_EQ(none.code, 3) << none.err;
  EXPECT_THAT(none.err, HasSubstr("no such window: 12345"));
}

// --pick: the shell's own picker takes a click of the shell's own pointer, and the window under
// it is resized; Escape cancels (exit status 7).
TEST_P(ResizeUnderShellBoth, PickTakesTheWindowClickedAndEscapeCancels) {
  const std::string why = ShellSession::Unavailable(GetParam());
  if (!why.empty()) GTEST_SKIP() << why;
  const std::unique_ptr<ShellSession> shell = ShellSession::Start(GetParam());
  const std::unique_ptr<testing::Hand> hand = shell->CompositorHand();
  if (!hand) GTEST_SKIP() << "this build has no pointer of the shell's own";
  const std::string zenity = shell->SpawnWindow(kZenity.argv, kZenity.resourceClass, kZenity.env);
  ASSERT_FALSE(zenity.empty());
  const std::optional<ShellSession::Info> before = shell->WindowInfo(zenity);
  ASSERT_TRUE(before);
  const TPoint inside{before->frame.Left + 40, before->frame.Top + 80};
  // The prompt comes just before the shell takes the pointer, and nothing tells when it has:
  // the hand acts again until the tool ends (an early click lands on the window itself).
  auto until_ended = [&](testing::TTool& tool, const std::function<void()>& act) {
    for (int i = 0; i < 40; ++i) {
      act();
      if (tool.Ended(250)) return true;
    }
    return false;
  };

  testing::TTool tool({"640x480", "--pick"}, shell->Environment());
  ASSERT_TRUE(tool.WaitForStderr("Click the window")) << tool.err;
  ASSERT_TRUE(until_ended(tool, [&] { hand->Click(inside); })) << tool.err;
  EXPECT_EQ(tool.Wait(), 0) << tool.err;
  EXPECT_EQ(tool.out, shell->ToolId(zenity) + " " + Size(before->frame) + " normal\n");
  EXPECT_EQ(Size(shell->WindowInfo(zenity).value_or(ShellSession::Info{}).frame), "640x480");

  // Escape goes to the focused window until the picker has the keys: an xterm, which takes it.
  const std::string xterm = shell->SpawnWindow(kXterm.argv, kXterm.resourceClass);
  ASSERT_FALSE(xterm.empty());
  ASSERT_TRUE(shell->Activate(xterm));
  testing::TTool cancelled({"800x600", "--pick"}, shell->Environment());
  ASSERT_TRUE(cancelled.WaitForStderr("Click the window")) << cancelled.err;
  ASSERT_TRUE(until_ended(cancelled, [&] { hand->Escape(); })) << cancelled.err;
  EXPECT_EQ(cancelled.Wait(), 7) << cancelled.err;
  EXPECT_EQ(Size(shell->WindowInfo(zenity).value_or(ShellSession::Info{}).frame), "640x480");
}

INSTANTIATE_TEST_SUITE_P(Shells, ResizeUnderShellBoth,
                         ::testing::Values(ShellKind::KWin, ShellKind::Gnome), [](const auto& row) {
                           return std::string(ShellSession::Name(row.param));
                         });

// A GNOME Shell without the program's extension: the tool says how to enable it, and reaches
// only the Xwayland windows (a Wayland client is out of reach: status 6).
TEST(ResizeUnderGnome, WithoutTheExtensionSaysHowToEnableIt) {
  const std::string why = ShellSession::Unavailable(ShellKind::Gnome);
  if (!why.empty()) GTEST_SKIP() << why;
  testing::GnomeSession gnome(30000, /*programExtension=*/false);
  const TResult r = RunTool({"640x480", "--window", "12345"}, gnome.Environment());
  EXPECT_EQ(r.code, 6) << r.err;
  EXPECT_THAT(r.err, HasSubstr("gnome-extensions enable brelvane@velmarin.example"));
}

// An extension that this GNOME Shell refuses as out of date is said to be so, not "not enabled".
TEST(ResizeUnderGnome, AnOutOfDateExtensionIsSaidSo) {
  const std::string why = ShellSession::Unavailable(ShellKind::Gnome);
  if (!why.empty()) GTEST_SKIP() << why;
  testing::GnomeSession gnome(30000, /*programExtension=*/true, /*outOfDate=*/true);
  const TResult r = RunTool({"640x480", "--window", "12345"}, gnome.Environment());
  EXPECT_EQ(r.code, 6) << r.err;
  EXPECT_THAT(r.err, HasSubstr("refused as out of date"));
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("not enabled")));
}

// The extension serves the program's own tool and no other program: gdbus, on the same bus, is
// refused with the extension's error, for every method.
TEST(ResizeUnderGnome, TheExtensionServesOnlyOurPrograms) {
  const std::string why = ShellSession::Unavailable(ShellKind::Gnome);
  if (!why.empty()) GTEST_SKIP() << why;
  testing::GnomeSession gnome;
  const std::string zenity = gnome.SpawnWindow(kZenity.argv, kZenity.resourceClass, kZenity.env);
  ASSERT_FALSE(zenity.empty());
  const std::string bus = gnome.Environment().at("DBUS_SESSION_BUS_ADDRESS");
  const std::vector<std::string> calls = {"List", "Monitors", "Pick 1000",
                                          "Place '" + zenity + "' 0 0 300 300 normal true 0"};
  for (const std::string& call : calls) {
    SCOPED_TRACE(call);
    const std::string command = "env DBUS_SESSION_BUS_ADDRESS='" + bus +
                                "' gdbus call --session --dest org.gnome.Shell --object-path "
                                "/org/brelvane/Windows --method org.brelvane.Windows." +
                                call + " 2>&1";
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    EXPECT_NE(::pclose(p), 0) << out;
    EXPECT_THAT(out, HasSubstr("org.brelvane.Windows.Error.AccessDenied"));
  }
  const std::optional<ShellSession::Info> before = gnome.WindowInfo(zenity);
  ASSERT_TRUE(before);
  const TResult r = RunTool({"640x480", "--window", zenity}, gnome.Environment());
  EXPECT_EQ(r.code, 0) << r.err;
  const std::optional<ShellSession::Info> after = gnome.WindowInfo(zenity);
  ASSERT_TRUE(after);
  EXPECT_EQ(Size(after->frame), "640x480");
}

}  // namespace
}  // namespace morvik
