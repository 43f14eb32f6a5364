// The real program in a real headless KWin session (Plasma 5.27), driven as a user would: the
// program runs through Xwayland, a size is dragged from its list onto a native Wayland client
// (zenity, GTK) and onto an Xwayland client (xterm), then Ctrl+Z undoes it. KWin's own
// getWindowInfo says what happened.
//
// The pointer and keys come through XTest on Xwayland: the session has no input device, and
// Xwayland carries the program's drag (its pointer grab and the release's place on the screen)
// all the same.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/desktop/kwin/kwinscript.h"
#include "support/kwinsession.h"

// X11 last: its macros (Bool, Status, None) would rewrite the names of the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace morvik {
namespace {

using testing::KWinSession;

const ::testing::Environment* const kQt =
    ::testing::AddGlobalTestEnvironment(new testing::KWinQtEnvironment);

struct TPt {
  int x = 0, y = 0;
};

constexpr int kToolbar = 22;
constexpr unsigned long kHandMs = 30;

int Width(const TRect& r) {
  return r.Right - r.Left;
}
int Height(const TRect& r) {
  return r.Bottom - r.Top;
}
std::string Describe(const std::optional<KWinSession::Info>& i) {
  if (!i) return "gone";
  const TRect& r = i->frame;
  return std::to_string(Width(r)) + "x" + std::to_string(Height(r)) + "+" + std::to_string(r.Left) +
         "+" + std::to_string(r.Top) + (i->maximized ? " maximized" : "") +
         (i->minimized ? " minimized" : "");
}

class KWinDrag : public ::testing::Test {
 protected:
  void SetUp() override {
    kwin_ = std::make_unique<KWinSession>();
    const auto env = kwin_->Environment();
    if (!env.at("XAUTHORITY").empty()) ::setenv("XAUTHORITY", env.at("XAUTHORITY").c_str(), 1);
    dpy_ = XOpenDisplay(kwin_->XDisplay().c_str());
    ASSERT_NE(dpy_, nullptr) << "cannot reach Xwayland " << kwin_->XDisplay();
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    // The program's own files (its store) in a home of its own.
    char tmpl[] = "/tmp/morvik-kwin-home-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    home_ = tmpl;
    std::filesystem::create_directories(home_ + "/config");
  }
  void TearDown() override {
    if (dpy_) XCloseDisplay(dpy_);
    kwin_.reset();
    std::error_code ignored;
    if (!home_.empty()) std::filesystem::remove_all(home_, ignored);
  }

  std::optional<TListedWindow> Window(const std::string& uuid) {
    if (const auto list = kwin_->Windows().Windows())
      for (const TListedWindow& w : *list)
        if (w.id == uuid) return w;
    return std::nullopt;
  }

  // Starts the program and waits for its main window, with its list drawn.
  void Start() {
    pid_ = kwin_->Spawn({BRELVANE_BINARY}, {{"HOME", home_},
                                            {"XDG_CONFIG_HOME", home_ + "/config"},
                                            {"XDG_CONFIG_DIRS", home_ + "/config"},
                                            {"XDG_CURRENT_DESKTOP", "KDE"},
                                            {"XDG_SESSION_TYPE", "wayland"}});
    ASSERT_GT(pid_, 0);
    auto found = [&] {
      if (const auto list = kwin_->Windows().Windows())
        for (const TListedWindow& w : *list)
          if (w.pid == pid_ && w.xid != 0 && w.normal && !w.minimized) {
            main_ = w;
            return true;
          }
      return false;
    };
    ASSERT_TRUE(Until(found, 20000)) << "the main window did not show\n" << kwin_->Log();
    ASSERT_TRUE(Until([&] { return Items().size() >= 6; }, 10000)) << "the list was not drawn";
  }

  bool Until(const std::function<bool()>& ok, int timeout_ms) {
    return kwin_->Until(ok, timeout_ms);
  }

  // The list items, left to right, found in the main window's own pixels by their icons' dark
  // blue title bars; each point lies on an item's image, in screen coordinates.
  std::vector<TPt> Items() {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy_, main_.xid, &a) || a.map_state != IsViewable) return {};
    XImage* img = XGetImage(dpy_, main_.xid, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!img) return {};
    std::vector<std::pair<int, int>> navy;
    for (int y = kToolbar; y < a.height - 14; ++y)
      for (int x = 0; x < a.width; ++x)
        if (XGetPixel(img, x, y) == 0x000080) navy.push_back({x, y});
    XDestroyImage(img);
    int rx = 0, ry = 0;
    ::Window child = 0;
    XTranslateCoordinates(dpy_, main_.xid, DefaultRootWindow(dpy_), 0, 0, &rx, &ry, &child);
    std::sort(navy.begin(), navy.end());
    std::vector<TPt> items;
    int lastX = -100;
    std::size_t first = 0;
    for (std::size_t i = 0; i <= navy.size(); ++i) {
      if (i == navy.size() || navy[i].first - lastX > 3) {
        if (i > 0 && lastX >= 0)
          items.push_back({rx + (navy[first].first + lastX) / 2, ry + navy[first].second});
        if (i < navy.size()) first = i;
      }
      if (i < navy.size()) lastX = navy[i].first;
    }
    return items;
  }

  void Move(TPt p) {
    XTestFakeMotionEvent(dpy_, -1, p.x, p.y, kHandMs);
    XSync(dpy_, False);
  }
  void Button(bool pressed) {
    XTestFakeButtonEvent(dpy_, 1, pressed ? True : False, kHandMs);
    XSync(dpy_, False);
  }
  void Drag(TPt from, TPt to) {
    Move(from);
    Button(true);
    Move({(from.x + to.x) / 2, (from.y + to.y) / 2});
    Move(to);
    Button(false);
  }
  void CtrlZ() {
    const KeyCode ctrl = XKeysymToKeycode(dpy_, XK_Control_L);
    const KeyCode z = XKeysymToKeycode(dpy_, XK_z);
    XTestFakeKeyEvent(dpy_, ctrl, True, kHandMs);
    XTestFakeKeyEvent(dpy_, z, True, kHandMs);
    XTestFakeKeyEvent(dpy_, z, False, kHandMs);
    XTestFakeKeyEvent(dpy_, ctrl, False, kHandMs);
    XSync(dpy_, False);
  }

  std::unique_ptr<KWinSession> kwin_;
  Display* dpy_ = nullptr;
  std::string home_;
  pid_t pid_ = -1;
  TListedWindow main_;
};

// A point of a frame that another frame does not cover, away from the title bar.
std::optional<TPt> FreePoint(const TRect& t, const TRect& o) {
  for (int y = t.Top + 40; y < t.Bottom - 5; y += 10)
    for (int x = t.Left + 10; x < t.Right - 5; x += 10)
      if (x < o.Left || x >= o.Right || y < o.Top || y >= o.Bottom) return TPt{x, y};
  return std::nullopt;
}

TEST_F(KWinDrag, DropsOnAWaylandAndAnXwaylandWindowThenCtrlZ) {
  const std::string zenity =
      kwin_->SpawnWindow({"zenity", "--text-info", "--title=drop", "--filename=/dev/null"},
                         "zenity", {{"GDK_BACKEND", "wayland"}});
  const std::string xterm =
      kwin_->SpawnWindow({"xterm", "-class", "XtermDrop", "-e", "cat"}, "xtermdrop");
  ASSERT_FALSE(zenity.empty());
  ASSERT_FALSE(xterm.empty());
  Start();
  const std::vector<TPt> items = Items();
  ASSERT_GE(items.size(), 6u);

  struct Step {
    const char* label;
    std::string target;
    std::size_t item;
    int width, height;
    bool cellSteps;  // xterm takes whole character cells: up to one cell less
  };
  const Step steps[] = {{"zenity, 640x480", zenity, 0, 640, 480, false},
                        {"xterm, 800x600", xterm, 1, 800, 600, true}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.label);
    const std::optional<KWinSession::Info> was = kwin_->WindowInfo(s.target);
    ASSERT_TRUE(was);
    const std::optional<TListedWindow> ours = Window(main_.id);
    ASSERT_TRUE(ours);
    const std::optional<TPt> drop = FreePoint(was->frame, ours->frame);
    ASSERT_TRUE(drop) << "the program's window covers the target";
    ASSERT_TRUE(kwin_->Activate(main_.id));
    Drag(items[s.item], *drop);
    auto sized = [&](const TRect& f) {
      if (f.Left != was->frame.Left || f.Top != was->frame.Top) return false;
      if (!s.cellSteps) return Width(f) == s.width && Height(f) == s.height;
      return Width(f) <= s.width && Width(f) > s.width - 20 && Height(f) <= s.height &&
             Height(f) > s.height - 30;
    };
    EXPECT_TRUE(Until(
        [&] {
          const std::optional<KWinSession::Info> i = kwin_->WindowInfo(s.target);
          const std::optional<TListedWindow> w = Window(s.target);
          return i && w && sized(i->frame) && w->active;
        },
        10000))
        << "not resized and activated: " << Describe(kwin_->WindowInfo(s.target));
    const std::optional<KWinSession::Info> after = kwin_->WindowInfo(s.target);
    ASSERT_TRUE(after);

    // A drop on the program's own window resizes nothing: the undo still names the target.
    const std::optional<TListedWindow> oursNow = Window(main_.id);
    ASSERT_TRUE(oursNow);
    const std::optional<TPt> own = FreePoint(oursNow->frame, after->frame);
    ASSERT_TRUE(own) << "the target covers the program's window";
    Drag(items[2], *own);

    // Ctrl+Z in the program's window: the size before the drop.
    ASSERT_TRUE(kwin_->Activate(main_.id));
    CtrlZ();
    EXPECT_TRUE(Until(
        [&] {
          const std::optional<KWinSession::Info> i = kwin_->WindowInfo(s.target);
          return i && i->frame == was->frame && !i->maximized && !i->minimized;
        },
        10000))
        << "not put back: " << Describe(kwin_->WindowInfo(s.target)) << " instead of "
        << Describe(was);
    const std::optional<TListedWindow> oursAfter = Window(main_.id);
    ASSERT_TRUE(oursAfter);
    EXPECT_EQ(Width(oursAfter->frame), Width(oursNow->frame));
    EXPECT_EQ(Height(oursAfter->frame), Height(oursNow->frame));
  }
}

}  // namespace
}  // namespace morvik
