// The real program in a real headless desktop shell (KWin of Plasma 5.27; GNOME Shell 43 by hand
// only), driven as a user would: the program runs through Xwayland, a size is dragged from its
// list onto a native Wayland client (zenity, GTK) and onto an Xwayland client (xterm), each
// normal and then maximized, and Ctrl+Z undoes it each time. The shell itself says what happened.
// The program's window stays on top: the window a drop activates does not come over it.
//
// Under GNOME Shell the pointer and keys are the compositor's own (virtual devices made inside
// the shell): the drag reaches the program as any Wayland pointer would, through Xwayland.
// Under KWin they come through XTest on Xwayland: Xwayland carries the program's drag (its
// pointer grab and the release's place on the screen) all the same.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/desktop/xwaylandmap.h"
#include "support/gnomesession.h"
#include "support/kwinsession.h"
#include "support/rects.h"
#include "support/shellsession.h"

// X11 last: its macros (Bool, Status, None) would rewrite the names of the headers above.
#include <X11/Xlib.h>

#include "support/xtesthand.h"

namespace morvik {
namespace {

using testing::FreePoint;
using testing::Height;
using testing::ListItems;
using testing::ShellKind;
using testing::ShellSession;
using testing::Width;
using testing::XTestHand;

const ::testing::Environment* const kQt =
    ::testing::AddGlobalTestEnvironment(new testing::ShellQtEnvironment);

// Below the top of a frame, past its title bar (Oxygen's, Adwaita's, GTK's header bar), and above
// the xterm that KWin opens over part of zenity.
constexpr int kTitleBar = 40;

std::string Describe(const std::optional<ShellSession::Info>& i) {
  if (!i) return "gone";
  return testing::Describe(i->frame) + (i->maximized ? " maximized" : "") +
         (i->minimized ? " minimized" : "");
}

class ShellDrag : public ::testing::TestWithParam<ShellKind> {
 protected:
  void SetUp() override {
    const std::string why = ShellSession::Unavailable(GetParam());
    if (!why.empty()) GTEST_SKIP() << why;
    shell_ = ShellSession::Start(GetParam());
    const auto env = shell_->Environment();
    if (!env.at("XAUTHORITY").empty()) ::setenv("XAUTHORITY", env.at("XAUTHORITY").c_str(), 1);
    dpy_ = XOpenDisplay(shell_->XDisplay().c_str());
    ASSERT_NE(dpy_, nullptr) << "cannot reach Xwayland " << shell_->XDisplay();
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    // GNOME Shell's own pointer; XTest on Xwayland under KWin, whose fake input lost the drop
    // on zenity in 2 runs of 6 on a loaded machine (the tool's pick test keeps it: it clicks
    // until the pick is taken).
    // On a scaled screen KWin's own too: KWin 6.7 carries XTest through its own input (see
    // kwinsession.cpp), where the X root's points then miss (the drag never reaches our list).
    if (GetParam() == ShellKind::Gnome || !Map().IsIdentity()) hand_ = shell_->CompositorHand();
    if (!hand_) hand_ = std::make_unique<XTestHand>(dpy_);
    // The program's own files (its store) in a home of its own.
    char tmpl[] = "/tmp/morvik-shell-home-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    home_ = tmpl;
    std::filesystem::create_directories(home_ + "/config");
  }
  void TearDown() override {
    if (dpy_) XCloseDisplay(dpy_);
    shell_.reset();
    std::error_code ignored;
    if (!home_.empty()) std::filesystem::remove_all(home_, ignored);
  }

  std::optional<TListedWindow> Window(const std::string& id) {
    if (const auto list = shell_->Windows().Windows())
      for (const TListedWindow& w : *list)
        if (w.id == id) return w;
    return std::nullopt;
  }

  // Starts the program and waits for its main window, with its list drawn (and centred on the
  // screen, unless `centred` is false).
  void Start(bool centred = true) {
    pid_ = shell_->Spawn({BRELVANE_BINARY},
                         {{"HOME", home_},
                          {"XDG_CONFIG_HOME", home_ + "/config"},
                          {"XDG_CONFIG_DIRS", home_ + "/config"},
                          {"XDG_CURRENT_DESKTOP", shell_->Environment().at("XDG_CURRENT_DESKTOP")},
                          {"XDG_SESSION_TYPE", "wayland"}});
    ASSERT_GT(pid_, 0);
    auto found = [&] {
      if (const auto list = shell_->Windows().Windows())
        for (const TListedWindow& w : *list)
          if (w.pid == pid_ && w.x11 && w.normal && !w.minimized) {
            main_ = w;
            // KWin 6 shows scripts no X ids: the X window is looked up on Xwayland.
            if (main_.xid == 0) main_.xid = XWindowOf(pid_);
            return main_.xid != 0;
          }
      return false;
    };
    ASSERT_TRUE(Until(found, 20000)) << "the main window did not show\n" << shell_->Log();
    // The program centres its window once the shell has told it the frame, moving it a little
    // after it first shows: the list is looked for once it is there, not at the first place.
    const TPoint screen = Map().ToLogical(
        {DisplayWidth(dpy_, DefaultScreen(dpy_)), DisplayHeight(dpy_, DefaultScreen(dpy_))});
    const int screenW = screen.X;
    const int screenH = screen.Y;
    auto inTheMiddle = [&] {
      const std::optional<TListedWindow> w = Window(main_.id);
      return w && std::abs(w->frame.Left - (screenW - Width(w->frame)) / 2) <= 1 &&
             std::abs(w->frame.Top - (screenH - Height(w->frame)) / 2) <= 1;
    };
    ASSERT_TRUE(!centred || Until(inTheMiddle, 10000))
        << "the main window was not centred: "
        << testing::Describe(Window(main_.id).value_or(TListedWindow{}).frame);
    ASSERT_TRUE(Until([&] { return Items().size() >= 6; }, 10000))
        << "the list was not drawn: the window's frame is "
        << testing::Describe(Window(main_.id).value_or(TListedWindow{}).frame) << ", its X window "
        << XGeometry(main_.xid) << " on an X root of " << DisplayWidth(dpy_, DefaultScreen(dpy_))
        << "x" << DisplayHeight(dpy_, DefaultScreen(dpy_));
    // GNOME 48 shows the window before its last layout (a shorter frame, centred again once
    // grown): the list is taken once two looks in a row find it and the frame where they were.
    std::vector<TPoint> last;
    TRect lastFrame;
    auto settled = [&] {
      const std::vector<TPoint> now = Items();
      const std::optional<TListedWindow> w = Window(main_.id);
      const bool same = w && w->frame == lastFrame && now.size() == last.size() &&
                        std::equal(now.begin(), now.end(), last.begin());
      last = now;
      if (w) lastFrame = w->frame;
      return same && !now.empty();
    };
    ASSERT_TRUE(Until(settled, 10000)) << "the program's window does not settle";
    if (const std::optional<TListedWindow> w = Window(main_.id)) {
      const uint64_t xid = main_.xid;  // looked up on Xwayland where the shell gives none
      main_ = *w;
      if (main_.xid == 0) main_.xid = xid;
    }
  }

  bool Until(const std::function<bool()>& ok, int timeout_ms) {
    return shell_->Until(ok, timeout_ms);
  }

  // An X window's place on the X root, as WxH+X+Y.
  std::string XGeometry(uint64_t xid) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy_, xid, &a)) return "gone";
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(dpy_, xid, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child);
    return std::to_string(a.width) + "x" + std::to_string(a.height) + "+" + std::to_string(x) +
           "+" + std::to_string(y) + (a.map_state == IsViewable ? "" : " unmapped");
  }

  // The frames of the windows stacked above `id`, the program's among them.
  std::vector<TRect> Covering(const std::string& id) {
    std::vector<TRect> above;
    const auto list = shell_->Windows().Windows();
    if (!list) return above;
    const auto target = std::find_if(list->begin(), list->end(),
                                     [&](const TListedWindow& w) { return w.id == id; });
    for (const TListedWindow& w : *list)
      if (w.shown && !w.minimized && (target == list->end() || w.stack > target->stack))
        above.push_back(w.frame);
    return above;
  }

  // Every window the shell lists, a line each, for a failure's message.
  std::string ListedWindows() {
    std::string out;
    if (const auto list = shell_->Windows().Windows())
      for (const TListedWindow& w : *list)
        out += w.id + " " + w.resourceClass + " " + testing::Describe(w.frame) + " stack " +
               std::to_string(w.stack) + (w.shown ? " shown" : "") + (w.normal ? " normal" : "") +
               (w.active ? " active" : "") + "\n";
    return out;
  }

  // The program's list items where the hand plays them.
  std::vector<TPoint> Items() {
    std::vector<TPoint> items = ListItems(dpy_, main_.xid);
    for (TPoint& p : items) p = ToHand(p);
    return items;
  }

  // Xwayland's X root against the shell's logical screen, each as the shell itself has it (not
  // as the program under test reads them): GNOME's monitor through the probe, the screen KWin's
  // session set up. The identity when the shell does not say.
  TXwaylandMap Map() {
    std::optional<TRect> logical;
    if (auto* gnome = dynamic_cast<testing::GnomeSession*>(shell_.get())) {
      const std::optional<std::string> m = gnome->Eval(
          "(r => [r.x, r.y, r.x + r.width, r.y + r.height].join(' '))"
          "(global.display.get_monitor_geometry(0))");
      TRect r;
      if (m &&
          std::sscanf(m->c_str(), "\"%d %d %d %d\"", &r.Left, &r.Top, &r.Right, &r.Bottom) == 4)
        logical = r;
    } else if (dynamic_cast<testing::KWinSession*>(shell_.get())) {
      logical =
          TRect{0, 0, testing::KWinSession::kScreenWidth, testing::KWinSession::kScreenHeight};
    }
    if (!logical) return {};
    return TXwaylandMap(XRootOutputs(shell_->XDisplay().c_str()), {{"", *logical}});
  }
  // Where the hand plays: XTest on Xwayland plays X root points; GNOME Shell's own pointer moves
  // in the shell's logical layout, which a scaled Xwayland's X root is larger than.
  bool HandPlaysX() const { return dynamic_cast<XTestHand*>(hand_.get()) != nullptr; }
  // A point of the X root where the hand plays it.
  TPoint ToHand(TPoint x) { return HandPlaysX() ? x : Map().ToLogical(x); }
  // A point of the shell's logical layout (of the frames it lists) where the hand plays it.
  TPoint LogicalToHand(TPoint logical) { return HandPlaysX() ? Map().ToX(logical) : logical; }

  // The program's client area in the shell's logical coordinates.
  TRect LogicalClient() {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy_, main_.xid, &a)) return {};
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(dpy_, main_.xid, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child);
    const TXwaylandMap map = Map();
    const TPoint from = map.ToLogical({x, y});
    const TPoint to = map.ToLogical({x + a.width, y + a.height});
    return {from.X, from.Y, to.X, to.Y};
  }

  // Ends the program as the session does (SIGTERM: it closes its window and saves); false when
  // it is still there after 10 s.
  bool StopProgram() {
    if (pid_ <= 0 || ::kill(pid_, SIGTERM) != 0) return false;
    const bool ended = Until([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, 10000);
    if (ended) pid_ = -1;
    return ended;
  }

  // The top-level X window of a process, from the X window manager's client list.
  ::Window XWindowOf(pid_t pid) {
    auto longs = [&](::Window w, const char* name, long count) {
      std::vector<unsigned long> out;
      Atom type = 0;
      int format = 0;
      unsigned long n = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(dpy_, w, XInternAtom(dpy_, name, False), 0, count, False,
                             AnyPropertyType, &type, &format, &n, &after, &data) == Success &&
          data && format == 32)
        out.assign(reinterpret_cast<unsigned long*>(data),
                   reinterpret_cast<unsigned long*>(data) + n);
      if (data) XFree(data);
      return out;
    };
    for (unsigned long w : longs(DefaultRootWindow(dpy_), "_NET_CLIENT_LIST", 4096)) {
      const std::vector<unsigned long> p = longs(w, "_NET_WM_PID", 1);
      if (!p.empty() && static_cast<pid_t>(p[0]) == pid) return w;
    }
    return 0;
  }

  // Whether the shell keeps the program's window above `id`: kept above others, and higher in the
  // stacking order (one list, so both places are of the same moment).
  ::testing::AssertionResult OursAbove(const std::string& id) {
    const std::optional<ShellSession::Info> info = shell_->WindowInfo(main_.id);
    const auto list = shell_->Windows().Windows();
    if (!info || !list) return ::testing::AssertionFailure() << "the shell does not answer";
    std::optional<int64_t> ours, other;
    for (const TListedWindow& w : *list) {
      if (w.id == main_.id) ours = w.stack;
      if (w.id == id) other = w.stack;
    }
    if (!ours || !other) return ::testing::AssertionFailure() << "a window is not listed";
    if (info->keepAbove && *ours > *other) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << (info->keepAbove ? "kept above" : "not kept above") << ", stacked at " << *ours
           << " against " << *other << " for the other window";
  }

  std::unique_ptr<ShellSession> shell_;
  Display* dpy_ = nullptr;
  std::unique_ptr<testing::Hand> hand_;
  std::string home_;
  pid_t pid_ = -1;
  TListedWindow main_;
};

TEST_P(ShellDrag, DropsOnAWaylandAndAnXwaylandWindowThenCtrlZ) {
  const std::string zenity =
      shell_->SpawnWindow({"zenity", "--text-info", "--title=drop", "--filename=/dev/null"},
                          "zenity", {{"GDK_BACKEND", "wayland"}});
  const std::string xterm =
      shell_->SpawnWindow({"xterm", "-class", "XtermDrop", "-e", "cat"}, "xtermdrop");
  ASSERT_FALSE(zenity.empty());
  ASSERT_FALSE(xterm.empty());
  Start();
  const std::vector<TPoint> items = Items();
  ASSERT_GE(items.size(), 6u);

  struct Step {
    const char* label;
    std::string target;
    std::size_t item;
    int width, height;
    bool cellSteps;  // xterm takes whole character cells: up to one cell less
    bool maximized;  // the target maximized first: the drop restores it, the undo maximizes it
  };
  const Step steps[] = {{"zenity, 640x480", zenity, 0, 640, 480, false, false},
                        {"xterm, 800x600", xterm, 1, 800, 600, true, false},
                        {"zenity maximized, 800x600", zenity, 1, 800, 600, false, true},
                        {"xterm maximized, 640x480", xterm, 0, 640, 480, true, true}};
  // One row of the window-manager matrix (scripts/wm-matrix.sh prints it).
  std::string row = std::string("MATRIX | ") + ShellSession::Name(GetParam()) + " (Wayland)";
  // At a scale, the program's window is to show at the logical size it has at 1.
  if (const char* scale = std::getenv("MORVIK_GNOME_SCALE");
      scale && GetParam() == ShellKind::Gnome)
    row += std::string(" scale ") + scale;
  if (const char* scale = std::getenv("MORVIK_KWIN_SCALE"); scale && GetParam() == ShellKind::KWin)
    row += std::string(" scale ") + scale;
  // Xwayland's root beside the shell's logical screen: where they differ, every drop point is
  // mapped from the one to the other.
  const TPoint logicalScreen = Map().ToLogical(
      {DisplayWidth(dpy_, DefaultScreen(dpy_)), DisplayHeight(dpy_, DefaultScreen(dpy_))});
  row += ", X root " + std::to_string(DisplayWidth(dpy_, DefaultScreen(dpy_))) + "x" +
         std::to_string(DisplayHeight(dpy_, DefaultScreen(dpy_))) + " for " +
         std::to_string(logicalScreen.X) + "x" + std::to_string(logicalScreen.Y) + " logical";
  // Where the program put its window: centred, off by this much at each axis.
  row += ", ours " + testing::Describe(main_.frame) + " (" +
         std::to_string(main_.frame.Left - (logicalScreen.X - Width(main_.frame)) / 2) + "," +
         std::to_string(main_.frame.Top - (logicalScreen.Y - Height(main_.frame)) / 2) +
         " from the centre)";
  for (const Step& s : steps) {
    SCOPED_TRACE(s.label);
    if (s.maximized) {
      ASSERT_TRUE(shell_->Maximize(s.target)) << shell_->Log();
    }
    const std::optional<ShellSession::Info> was = shell_->WindowInfo(s.target);
    ASSERT_TRUE(was);
    const std::optional<TListedWindow> ours = Window(main_.id);
    ASSERT_TRUE(ours);
    // The target raised over the other client (the drop before activated that one), as a user
    // would; then a point off every window still above it (the program's window at least: at a
    // scale the screen is small). The program's window takes the focus back after.
    ASSERT_TRUE(shell_->Activate(s.target));
    const std::optional<TPoint> drop = FreePoint(was->frame, Covering(s.target), kTitleBar);
    ASSERT_TRUE(drop) << "the target is covered\n" << ListedWindows();
    ASSERT_TRUE(shell_->Activate(main_.id));
    hand_->Drag(items[s.item], LogicalToHand(*drop));
    // A maximized window's normal rectangle is its frame (no shell shows the one it would
    // restore): the new size keeps the maximized frame's left and top.
    auto sized = [&](const TRect& f) {
      if (f.Left != was->frame.Left || f.Top != was->frame.Top) return false;
      if (!s.cellSteps) return Width(f) == s.width && Height(f) == s.height;
      return Width(f) <= s.width && Width(f) > s.width - 20 && Height(f) <= s.height &&
             Height(f) > s.height - 30;
    };
    const bool dropped = Until(
        [&] {
          const std::optional<ShellSession::Info> i = shell_->WindowInfo(s.target);
          const std::optional<TListedWindow> w = Window(s.target);
          return i && w && sized(i->frame) && !i->maximized && w->active;
        },
        10000);
    EXPECT_TRUE(dropped) << "not resized and activated: " << Describe(shell_->WindowInfo(s.target))
                         << ", dragged from " << items[s.item].X << "," << items[s.item].Y << " to "
                         << drop->X << "," << drop->Y << "\n"
                         << ListedWindows() << shell_->Log();
    const std::optional<ShellSession::Info> after = shell_->WindowInfo(s.target);
    ASSERT_TRUE(after);
    row += std::string(" | ") + s.label + ": " + Describe(after) + (dropped ? " ok" : " WRONG");
    // The window just activated by the drop stays under the program's: the next size can be
    // dropped without looking for the program.
    const ::testing::AssertionResult above = OursAbove(s.target);
    EXPECT_TRUE(above);
    row += above ? ", ours on top" : ", ours NOT on top";

    // A drop on the program's own window resizes nothing: the undo still names the target.
    const std::optional<TListedWindow> oursNow = Window(main_.id);
    ASSERT_TRUE(oursNow);
    const std::optional<TPoint> own = FreePoint(oursNow->frame, after->frame, kTitleBar);
    ASSERT_TRUE(own) << "the target covers the program's window";
    hand_->Drag(items[2], LogicalToHand(*own));

    // Ctrl+Z in the program's window: the size and state before the drop.
    ASSERT_TRUE(shell_->Activate(main_.id));
    hand_->CtrlZ();
    // At a fractional scale an X client's whole X pixels are no whole logical pixels: the shell
    // rounds a terminal's frame, put back in whole cells, by up to a pixel at each edge.
    // A terminal maximized again answers its maximized size with whole cells of its own, which
    // may be a cell smaller than the first time.
    const double scale = Map().Scale();
    const int slack = !s.cellSteps                       ? 0
                      : s.maximized                      ? 20
                      : scale != static_cast<int>(scale) ? 1
                                                         : 0;
    auto near = [&](const TRect& a, const TRect& b) {
      return std::abs(a.Left - b.Left) <= slack && std::abs(a.Top - b.Top) <= slack &&
             std::abs(a.Right - b.Right) <= slack && std::abs(a.Bottom - b.Bottom) <= slack;
    };
    const bool undone = Until(
        [&] {
          const std::optional<ShellSession::Info> i = shell_->WindowInfo(s.target);
          return i && near(i->frame, was->frame) && i->maximized == s.maximized && !i->minimized;
        },
        10000);
    EXPECT_TRUE(undone) << "not put back: " << Describe(shell_->WindowInfo(s.target))
                        << " instead of " << Describe(was);
    row += undone ? ", undo ok" : ", undo WRONG";
    const std::optional<TListedWindow> oursAfter = Window(main_.id);
    ASSERT_TRUE(oursAfter);
    EXPECT_EQ(Width(oursAfter->frame), Width(oursNow->frame));
    EXPECT_EQ(Height(oursAfter->frame), Height(oursNow->frame));
  }
  std::printf("%s\n", row.c_str());
}

// The program's window shows its designed client area (678x53) in the shell's logical pixels
// at every scale (drawn at the X root's scale where Xwayland's root is larger than the shell's
// layout), and a restart brings it back with the same frame: what it stored of its window
// means the same when read back.
TEST_P(ShellDrag, OurWindowShowsAtItsDesignedSizeAndKeepsItAcrossARestart) {
  // Where it is put is the placement's test (the drops' test checks it is centred).
  Start(false);
  const TRect client = LogicalClient();
  EXPECT_NEAR(Width(client), 678, 1) << testing::Describe(client);
  EXPECT_NEAR(Height(client), 53, 1) << testing::Describe(client);
  if (const char* shot = std::getenv("MORVIK_GNOME_SCREENSHOT");
      shot && *shot && GetParam() == ShellKind::Gnome) {
    EXPECT_TRUE(dynamic_cast<testing::GnomeSession&>(*shell_).Screenshot(shot));
  }
  // As the program leaves it: the frame it stores.
  const std::optional<TListedWindow> before = Window(main_.id);
  ASSERT_TRUE(before);
  const TRect frame = before->frame;
  std::printf("MATRIX | %s (Wayland), ours %dx%d, client %dx%d (X window %s)",
              ShellSession::Name(GetParam()), Width(frame), Height(frame), Width(client),
              Height(client), XGeometry(main_.xid).c_str());

  ASSERT_TRUE(StopProgram()) << "the program does not end on SIGTERM";
  Start(false);
  EXPECT_EQ(main_.frame, frame) << testing::Describe(main_.frame) << " after a restart, "
                                << testing::Describe(frame) << " before\n"
                                << shell_->Log();
  const TRect again = LogicalClient();
  EXPECT_EQ(Width(again), Width(client));
  EXPECT_EQ(Height(again), Height(client));
  std::printf(", after a restart %s\n", main_.frame == frame ? "the same" : "CHANGED");
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellDrag, ::testing::Values(ShellKind::KWin, ShellKind::Gnome),
                         [](const auto& row) {
                           return std::string(ShellSession::Name(row.param));
                         });

}  // namespace
}  // namespace morvik
