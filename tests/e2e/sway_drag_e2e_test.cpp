// The real program in a real headless sway session, driven as a user would: the program runs
// through Xwayland, a size is dragged from its list onto a native Wayland client (foot) and onto
// an Xwayland client (xterm), then Ctrl+Z undoes it. sway sees what happened (its tree).
//
// The pointer and keys come through XTest on Xwayland: sway's seat has no pointer without a
// virtual-pointer client, and Xwayland carries the program's drag (its pointer grab and the
// release's place on the screen) all the same.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "support/swaysession.h"

namespace morvik {
namespace {

using testing::SwaySession;

struct TPt {
  int x = 0, y = 0;
};

constexpr int kToolbar = 22;
constexpr unsigned long kHandMs = 30;

class SwayDrag : public ::testing::Test {
 protected:
  void SetUp() override {
    sway_ = std::make_unique<SwaySession>();
    // The session's Xwayland lets its own user in; that user lets the test (root) in too.
    const std::string display = sway_->XDisplay();
    ASSERT_EQ(sway_->RunAsUser([&] {
      Display* d = XOpenDisplay(display.c_str());
      if (!d) return 1;
      char type[] = "localuser", value[] = "root";
      XServerInterpretedAddress si{9, 4, type, value};
      XHostAddress host{FamilyServerInterpreted, sizeof si, reinterpret_cast<char*>(&si)};
      XAddHost(d, &host);
      XSync(d, False);
      XCloseDisplay(d);
      return 0;
    }),
              0);
    dpy_ = XOpenDisplay(display.c_str());
    ASSERT_NE(dpy_, nullptr) << "cannot reach Xwayland " << display;
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    // The program's own files (its store) in a home of the session's user.
    home_ = sway_->RuntimeDir() + "/home";
    std::filesystem::create_directories(home_ + "/config");
    for (const auto& p : std::filesystem::recursive_directory_iterator(home_))
      ASSERT_EQ(::chown(p.path().c_str(), SwaySession::User(), SwaySession::User()), 0);
    ASSERT_EQ(::chown(home_.c_str(), SwaySession::User(), SwaySession::User()), 0);
  }
  void TearDown() override {
    if (dpy_) XCloseDisplay(dpy_);
    sway_.reset();
  }

  // Starts the program and waits for its main window, with its list drawn.
  void Start() {
    pid_ = sway_->Spawn({BRELVANE_BINARY}, {{"HOME", home_},
                                            {"XDG_CONFIG_HOME", home_ + "/config"},
                                            {"XDG_CONFIG_DIRS", home_ + "/config"},
                                            {"XDG_CURRENT_DESKTOP", "sway"},
                                            {"XDG_SESSION_TYPE", "wayland"}});
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(sway_->WaitForTree(
        [&](const TSwayTree& t) {
          for (const TSwayView& v : t.views)
            if (v.pid == pid_ && v.xwindow != 0 && v.visible) {
              main_ = v;
              return true;
            }
          return false;
        },
        20000))
        << "the main window did not show";
    ASSERT_TRUE(sway_->WaitForTree([&](const TSwayTree&) { return Items().size() >= 6; }, 10000))
        << "the list was not drawn";
  }

  // The list items, left to right, found in the main window's own pixels by their icons' dark
  // blue title bars; each point lies on an item's image, in screen coordinates.
  std::vector<TPt> Items() {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy_, main_.xwindow, &a) || a.map_state != IsViewable) return {};
    XImage* img = XGetImage(dpy_, main_.xwindow, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!img) return {};
    std::vector<std::pair<int, int>> navy;
    for (int y = kToolbar; y < a.height - 14; ++y)
      for (int x = 0; x < a.width; ++x)
        if (XGetPixel(img, x, y) == 0x000080) navy.push_back({x, y});
    XDestroyImage(img);
    int rx = 0, ry = 0;
    Window child = 0;
    XTranslateCoordinates(dpy_, main_.xwindow, DefaultRootWindow(dpy_), 0, 0, &rx, &ry, &child);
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

  std::optional<TSwayView> View(int64_t id) { return sway_->View(id); }

  std::unique_ptr<SwaySession> sway_;
  Display* dpy_ = nullptr;
  std::string home_;
  pid_t pid_ = -1;
  TSwayView main_;
};

int Width(const TRect& r) {
  return r.Right - r.Left;
}
int Height(const TRect& r) {
  return r.Bottom - r.Top;
}

std::string Describe(const std::optional<TSwayView>& v) {
  if (!v) return "gone";
  const TRect& r = v->outer;
  return std::to_string(r.Right - r.Left) + "x" + std::to_string(r.Bottom - r.Top) + "+" +
         std::to_string(r.Left) + "+" + std::to_string(r.Top) +
         (v->floating ? " floating" : " tiled") + (v->focused ? " focused" : "");
}

// A point of a view's outer rectangle (below its title bar) that another view does not cover.
std::optional<TPt> FreePoint(const TSwayView& target, const TSwayView& other) {
  const TRect& t = target.outer;
  for (int y = t.Top + 30; y < t.Bottom - 5; y += 10)
    for (int x = t.Left + 10; x < t.Right - 5; x += 10) {
      const TRect& o = other.outer;
      if (x < o.Left || x >= o.Right || y < o.Top || y >= o.Bottom) return TPt{x, y};
    }
  return std::nullopt;
}

TEST_F(SwayDrag, DropsOnAWaylandAndAnXwaylandWindowThenCtrlZ) {
  const int64_t foot = sway_->SpawnWindow({"foot", "-a", "footdrop", "cat"}, "footdrop");
  const int64_t xterm =
      sway_->SpawnWindow({"xterm", "-class", "XtermDrop", "-e", "cat"}, "XtermDrop");
  ASSERT_NE(foot, 0);
  ASSERT_NE(xterm, 0);
  Start();
  const std::vector<TPt> items = Items();
  ASSERT_GE(items.size(), 6u);

  struct Step {
    const char* label;
    int64_t target;
    std::size_t item;
    int width, height;
  };
  const Step steps[] = {{"foot, 640x480", foot, 0, 640, 480},
                        {"xterm, 800x600", xterm, 1, 800, 600}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.label);
    const std::optional<TSwayView> was = View(s.target);
    ASSERT_TRUE(was);
    ASSERT_FALSE(was->floating);
    const std::optional<TSwayView> ours = View(main_.id);
    ASSERT_TRUE(ours);
    const std::optional<TPt> drop = FreePoint(*was, *ours);
    ASSERT_TRUE(drop) << "the program's window covers the target";
    Drag(items[s.item], *drop);
    const TRect wanted{was->outer.Left, was->outer.Top, was->outer.Left + s.width,
                       was->outer.Top + s.height};
    EXPECT_TRUE(sway_->WaitForTree(
        [&](const TSwayTree& t) {
          for (const TSwayView& v : t.views)
            if (v.id == s.target) return v.floating && v.outer == wanted && v.focused;
          return false;
        },
        10000))
        << "not resized, floating and focused: " << Describe(View(s.target));

    // A drop on the program's own window resizes nothing: the undo still names the target.
    const std::optional<TSwayView> target = View(s.target);
    const std::optional<TSwayView> oursNow = View(main_.id);
    ASSERT_TRUE(target && oursNow);
    const std::optional<TPt> own = FreePoint(*oursNow, *target);
    ASSERT_TRUE(own) << "the target covers the program's window";
    Drag(items[2], *own);

    // Ctrl+Z in the program's window: tiled again, as large as before (sway puts a window
    // back in its layout beside the focused one, not where it was).
    ASSERT_TRUE(sway_->Command(SwayCriteria(main_.id) + "focus"));
    ASSERT_TRUE(sway_->WaitForTree([&](const TSwayTree& t) {
      for (const TSwayView& v : t.views)
        if (v.id == main_.id) return v.focused;
      return false;
    }));
    CtrlZ();
    EXPECT_TRUE(sway_->WaitForTree(
        [&](const TSwayTree& t) {
          for (const TSwayView& v : t.views)
            if (v.id == s.target)
              return !v.floating && v.outer.Right - v.outer.Left == Width(was->outer) &&
                     v.outer.Bottom - v.outer.Top == Height(was->outer);
          return false;
        },
        10000))
        << "not put back in its tile: " << Describe(View(s.target));
    const std::optional<TSwayView> oursAfter = View(main_.id);
    ASSERT_TRUE(oursAfter);
    EXPECT_EQ(Width(oursAfter->outer), Width(oursNow->outer));
    EXPECT_EQ(Height(oursAfter->outer), Height(oursNow->outer));
  }
}

}  // namespace
}  // namespace morvik
