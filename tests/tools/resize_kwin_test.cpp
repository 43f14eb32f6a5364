// brelvane-resize under KWin as a script runs it: a real process on a real headless kwin_wayland
// (Plasma 5.27, Oxygen frames), on a native Wayland client (zenity, GTK) and an Xwayland client
// (xterm); its output, exit status and what KWin's own getWindowInfo says happened to the
// windows.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/desktop/kwin/kwinscript.h"
#include "support/kwinsession.h"
#include "support/rects.h"
#include "tools/resize_tool.h"

namespace morvik {
namespace {

using testing::Describe;
using ::testing::HasSubstr;
using testing::Height;
using testing::KWinSession;
using testing::RunTool;
using testing::Size;
using testing::TResult;
using testing::Width;

const ::testing::Environment* const kQt =
    ::testing::AddGlobalTestEnvironment(new testing::KWinQtEnvironment);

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

class ResizeUnderKWin : public ::testing::TestWithParam<ClientKind> {
 protected:
  static void SetUpTestSuite() { kwin_ = std::make_unique<KWinSession>(); }
  static void TearDownTestSuite() { kwin_.reset(); }

  // A new window of the row's kind; its uuid and its short id as the tool names it.
  std::string Spawn() {
    const ClientKind& k = GetParam();
    const std::string uuid = kwin_->SpawnWindow(k.argv, k.resourceClass, k.env);
    EXPECT_FALSE(uuid.empty()) << k.label << " did not map";
    return uuid;
  }
  static std::string Id(const std::string& uuid) { return std::to_string(KWinShortId(uuid)); }
  KWinSession::Info InfoOf(const std::string& uuid) {
    const std::optional<KWinSession::Info> i = kwin_->WindowInfo(uuid);
    EXPECT_TRUE(i) << "KWin knows no window " << uuid;
    return i.value_or(KWinSession::Info{});
  }
  // Runs `statement` on the window as a KWin script, and waits until KWin says `done`.
  bool OnWindow(const std::string& uuid, const std::string& statement,
                const std::function<bool(const KWinSession::Info&)>& done) {
    const std::string js =
        "var cs = workspace.clientList();\n"
        "for (var i = 0; i < cs.length; ++i) {\n"
        "  var c = cs[i];\n"
        "  if (c.internalId.toString() == \"" +
        uuid + "\") { " + statement + " }\n}\n";
    const bool ok = kwin_->RunScript(js, [&] {
      const std::optional<KWinSession::Info> i = kwin_->WindowInfo(uuid);
      return i && done(*i);
    });
    EXPECT_TRUE(ok) << kwin_->Log();
    return ok;
  }
  // The tool's 640x480 on a window: exact, or for a terminal within one cell under it with
  // exit status 5 and the message that says so.
  void ExpectSized(const TResult& r, const TRect& frame, const TRect& before) {
    const ClientKind& k = GetParam();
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

  // Every edge less than one of xterm's cells away (KWin centres a maximized terminal's whole
  // cells in the screen).
  static void ExpectWithinACell(const TRect& got, const TRect& want) {
    EXPECT_LT(std::abs(got.Left - want.Left), 20) << Describe(got) << " vs " << Describe(want);
    EXPECT_LT(std::abs(got.Right - want.Right), 20) << Describe(got) << " vs " << Describe(want);
    EXPECT_LT(std::abs(got.Top - want.Top), 30) << Describe(got) << " vs " << Describe(want);
    EXPECT_LT(std::abs(got.Bottom - want.Bottom), 30) << Describe(got) << " vs " << Describe(want);
  }

  static std::unique_ptr<KWinSession> kwin_;
};

std::unique_ptr<KWinSession> ResizeUnderKWin::kwin_;

// The tool gives the window 640x480 outer at its left/top and prints its state; --restore puts
// the size back.
TEST_P(ResizeUnderKWin, ExactSizeThenRestore) {
  const std::string uuid = Spawn();
  ASSERT_FALSE(uuid.empty());
  const KWinSession::Info before = InfoOf(uuid);
  ASSERT_FALSE(before.maximized);

  const TResult r = RunTool({"640x480", "--window", Id(uuid)}, kwin_->Environment());
  const std::string line = Id(uuid) + " " + Size(before.frame) + " normal\n";
  EXPECT_EQ(r.out, line);
  ExpectSized(r, InfoOf(uuid).frame, before.frame);

  const TResult back =
      RunTool({"--restore", line.substr(0, line.size() - 1)}, kwin_->Environment());
  ASSERT_EQ(back.code, 0) << back.err;
  const KWinSession::Info restored = InfoOf(uuid);
  EXPECT_EQ(restored.frame, before.frame);
  EXPECT_FALSE(restored.maximized);
  EXPECT_FALSE(restored.minimized);
}

// A maximized window is restored for the size (the active one: --active), and maximized again
// by --restore.
TEST_P(ResizeUnderKWin, MaximizedIsLeftAndRestored) {
  const std::string uuid = Spawn();
  ASSERT_FALSE(uuid.empty());
  ASSERT_TRUE(OnWindow(uuid, "workspace.activeClient = c; c.setMaximize(true, true);",
                       [](const KWinSession::Info& i) { return i.maximized; }));
  const KWinSession::Info before = InfoOf(uuid);

  const TResult r = RunTool({"640x480", "--active"}, kwin_->Environment());
  // The normal rectangle of a maximized window is its frame: KWin's scripts do not show the
  // one it would restore. A terminal answers KWin's maximized size a moment later with whole
  // cells of its own, a little smaller: its frame is compared within one cell.
  if (!GetParam().cellSteps) {
    EXPECT_EQ(r.out, Id(uuid) + " " + Size(before.frame) + " maximized\n");
    EXPECT_EQ(before.frame, (TRect{0, 0, 1280, 1024}));
  } else {
    EXPECT_THAT(r.out, ::testing::MatchesRegex(Id(uuid) + " [0-9]+x[0-9]+ maximized\n"));
    ExpectWithinACell(before.frame, {0, 0, 1280, 1024});
  }
  const KWinSession::Info sized = InfoOf(uuid);
  EXPECT_FALSE(sized.maximized);
  ExpectSized(r, sized.frame, before.frame);

  const TResult back = RunTool({"--restore", "-"}, kwin_->Environment(), r.out);
  ASSERT_EQ(back.code, 0) << back.err;
  const KWinSession::Info restored = InfoOf(uuid);
  EXPECT_TRUE(restored.maximized);
  if (!GetParam().cellSteps) {
    EXPECT_EQ(restored.frame, before.frame);
  } else {
    ExpectWithinACell(restored.frame, before.frame);
  }
}

// A minimized window is shown for the size, and minimized again by --restore.
TEST_P(ResizeUnderKWin, MinimizedIsShownAndRestored) {
  const std::string uuid = Spawn();
  ASSERT_FALSE(uuid.empty());
  ASSERT_TRUE(OnWindow(uuid, "c.minimized = true;",
                       [](const KWinSession::Info& i) { return i.minimized; }));
  const KWinSession::Info before = InfoOf(uuid);

  const TResult r = RunTool({"640x480", "--window", Id(uuid)}, kwin_->Environment());
  EXPECT_EQ(r.out, Id(uuid) + " " + Size(before.frame) + " minimized\n");
  const KWinSession::Info sized = InfoOf(uuid);
  EXPECT_FALSE(sized.minimized);
  ExpectSized(r, sized.frame, before.frame);

  const TResult back = RunTool({"--restore", "-"}, kwin_->Environment(), r.out);
  ASSERT_EQ(back.code, 0) << back.err;
  const KWinSession::Info restored = InfoOf(uuid);
  EXPECT_TRUE(restored.minimized);
  EXPECT_EQ(restored.frame, before.frame);
}

INSTANTIATE_TEST_SUITE_P(Clients, ResizeUnderKWin, ::testing::Values(kZenity, kXterm),
                         [](const auto& row) { return std::string(row.param.label); });

// --active takes the window KWin has active, never another; a short id that names no window is
// exit status 3.
TEST(ResizeUnderKWinBoth, ActiveTakesTheActiveWindowAndUnknownIdsAreRefused) {
  KWinSession kwin;
  const std::string zenity = kwin.SpawnWindow(kZenity.argv, kZenity.resourceClass, kZenity.env);
  const std::string xterm = kwin.SpawnWindow(kXterm.argv, kXterm.resourceClass);
  ASSERT_FALSE(zenity.empty());
  ASSERT_FALSE(xterm.empty());
  ASSERT_TRUE(kwin.Activate(zenity));
  const std::optional<KWinSession::Info> xtermBefore = kwin.WindowInfo(xterm);
  ASSERT_TRUE(xtermBefore);

  const TResult r = RunTool({"500x400", "--active"}, kwin.Environment());
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::StartsWith(std::to_string(KWinShortId(zenity)) + " "));
  EXPECT_EQ(Size(kwin.WindowInfo(zenity).value_or(KWinSession::Info{}).frame), "500x400");
  EXPECT_EQ(kwin.WindowInfo(xterm).value_or(KWinSession::Info{}).frame, xtermBefore->frame);

  const TResult none = RunTool({"640x480", "--window", "12345"}, kwin.Environment());
  EXPECT_EQ(none.code, 3) << none.err;
  EXPECT_THAT(none.err, HasSubstr("no such window: 12345"));
}

}  // namespace
}  // namespace morvik
