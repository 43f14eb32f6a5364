// The real program on a real X server with a window manager, driven as a user's mouse and
// keyboard would drive it: the fixture shared by the end-to-end test files of the program.
// Every wait is bounded and wakes on the display's events.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "support/temp_xdg.h"
#include "support/xsession.h"

namespace morvik::e2e {

using testing::XRect;
using testing::XSession;

constexpr const char* kTitle = "Brelvane par Velmarin Software";
constexpr int kToolbar = 22;

struct TPt {
  int x = 0, y = 0;
};

// The running program and a connection of the test's own for what XSession does not offer.
class BrelvaneE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    x_ = std::make_unique<XSession>(testing::XSessionOptions{.width = 1700, .height = 1300});
    dpy_ = XOpenDisplay(x_->DisplayName().c_str());
    ASSERT_NE(dpy_, nullptr);
    // A window that goes away while the test looks at it (a box once answered) makes the call
    // fail, not the test process exit as Xlib's default handler would.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  void TearDown() override {
    if (dpy_) XCloseDisplay(dpy_);
    x_.reset();
  }

  // A fresh X server without a window manager in place of the one SetUp started.
  void UseBareServer() {
    XCloseDisplay(dpy_);
    x_ = std::make_unique<XSession>(
        testing::XSessionOptions{.window_manager = false, .width = 1700, .height = 1300});
    dpy_ = XOpenDisplay(x_->DisplayName().c_str());
    ASSERT_NE(dpy_, nullptr);
    ASSERT_FALSE(x_->HasWindowManager());
  }
  void DropsOnOurOwnWindowKeepTheUndo();

  // Starts the program and waits for its main window; then, unless the window may lie mostly
  // beyond the screen, until the list's six icons are on the screen (drawn once mapped).
  void Start(bool waitForList = true) {
    pid_ = x_->Spawn({BRELVANE_BINARY});
    ASSERT_GT(pid_, 0);
    main_ = x_->WaitForWindow(kTitle, 15000);
    ASSERT_NE(main_, 0u) << "the main window did not show";
    if (waitForList) {
      ASSERT_TRUE(x_->WaitUntil([&] { return Items().size() >= 6; }, 10000));
    }
  }

  // Ends the program the way the close box does, and waits for the process to end.
  void CloseMain() {
    SendDelete(main_);
    int status = 0;
    ASSERT_TRUE(x_->WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 10000));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    pid_ = -1;
  }

  void SendDelete(uint64_t w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, w, False, NoEventMask, &ev);
    XFlush(dpy_);
  }

  TPt ClientOrigin(uint64_t w) {
    int rx = 0, ry = 0;
    Window child = 0;
    XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), 0, 0, &rx, &ry, &child);
    return {rx, ry};
  }
  // The place among the root's children (bottom first) of the frame that holds w; -1 if none.
  int StackIndex(uint64_t w) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    Window top = w;
    while (XQueryTree(dpy_, top, &root, &parent, &children, &n)) {
      if (children) XFree(children);
      if (parent == root || parent == 0) break;
      top = parent;
    }
    int index = -1;
    if (XQueryTree(dpy_, root, &root, &parent, &children, &n)) {
      for (unsigned i = 0; i < n; ++i)
        if (children[i] == top) index = static_cast<int>(i);
      if (children) XFree(children);
    }
    return index;
  }
  bool Mapped(uint64_t w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(dpy_, w, &a) && a.map_state == IsViewable;
  }
  int ClientHeight(uint64_t w) {
    XWindowAttributes a{};
    XGetWindowAttributes(dpy_, w, &a);
    return a.height;
  }

  // The list items, left to right, found on the screen by their icons' dark blue title bars;
  // each point lies on an item's image.
  std::vector<TPt> Items() {
    // One scan file per test process: two runs of this program at once share the folder.
    const std::string png = ShotPath("scan-" + std::to_string(getpid()));
    if (!x_->Screenshot(png)) return {};
    QImage img(QString::fromStdString(png));
    if (img.isNull()) return {};
    const TPt o = ClientOrigin(main_);
    const int top = o.y + (toolbarShown_ ? kToolbar : 0);
    const int bottom = o.y + ClientHeight(main_) - 14;  // above the bevel and the ad strip
    XWindowAttributes a{};
    XGetWindowAttributes(dpy_, main_, &a);
    std::vector<std::pair<int, int>> navy;  // x, y
    for (int y = std::max(top, 0); y < bottom && y < img.height(); ++y)
      for (int x = o.x; x < o.x + a.width && x < img.width(); ++x)
        if (img.pixel(x, y) == qRgb(0, 0, 128)) navy.push_back({x, y});
    std::sort(navy.begin(), navy.end());
    std::vector<TPt> items;
    int lastX = -100, first = 0;
    for (size_t i = 0; i <= navy.size(); ++i) {
      if (i == navy.size() || navy[i].first - lastX > 3) {
        if (i > 0 && lastX >= 0) {
          const auto& s = navy[static_cast<size_t>(first)];
          items.push_back({(s.first + lastX) / 2, s.second});
        }
        if (i < navy.size()) first = static_cast<int>(i);
      }
      if (i < navy.size()) lastX = navy[i].first;
    }
    return items;
  }

  std::string ShotPath(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(SHOT_DIR);
    std::filesystem::create_directories(dir);
    return (dir / (name + ".png")).string();
  }

  // Input through XTest on the test's own connection. Each press and release reaches the
  // server a few milliseconds after the event before it (XTest's own delay), as a hand's
  // would: a press that follows a click within a millisecond is no user's.
  static constexpr unsigned long kHandMs = 30;
  void Move(TPt p) {
    XTestFakeMotionEvent(dpy_, -1, p.x, p.y, kHandMs);
    XSync(dpy_, False);
  }
  void Button(int button, bool pressed) {
    XTestFakeButtonEvent(dpy_, static_cast<unsigned>(button), pressed ? True : False, kHandMs);
    XSync(dpy_, False);
  }
  void Click(TPt p, int button = 1) {
    Move(p);
    Button(button, true);
    Button(button, false);
  }
  void Drag(TPt from, TPt to, int button = 1) {
    Move(from);
    Button(button, true);
    Move({(from.x + to.x) / 2, (from.y + to.y) / 2});
    Move(to);
    Button(button, false);
  }
  void Key(KeySym sym) {
    const KeyCode code = XKeysymToKeycode(dpy_, sym);
    XTestFakeKeyEvent(dpy_, code, True, kHandMs);
    XTestFakeKeyEvent(dpy_, code, False, kHandMs);
    XSync(dpy_, False);
  }
  void Type(const std::string& digits) {
    for (char c : digits) Key(XK_0 + (c - '0'));
  }
  TPt ToolbarButton(int index) {  // 0 undo, 1 new, 2 delete, 3 help (separators 8 px)
    const TPt o = ClientOrigin(main_);
    const int left[] = {0, 31, 54, 85};
    return {o.x + left[index] + 11, o.y + 11};
  }
  // The pixels of a toolbar button, as the screen shows them.
  std::vector<unsigned long> ButtonPixels(int index) {
    const TPt c = ToolbarButton(index);
    const int size = 16;
    XImage* img = XGetImage(dpy_, DefaultRootWindow(dpy_), c.x - size / 2, c.y - size / 2, size,
                            size, AllPlanes, ZPixmap);
    std::vector<unsigned long> pixels;
    if (!img) return pixels;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) pixels.push_back(XGetPixel(img, x, y));
    XDestroyImage(img);
    return pixels;
  }
  TPt Center(uint64_t w) {
    const auto g = x_->OuterGeometry(w);
    return g ? TPt{g->x + g->width / 2, g->y + g->height / 2} : TPt{};
  }

  // Adds a custom size through the toolbar's "new" command and the dialog.
  void AddCustomSize(const std::string& w, const std::string& h) {
    const size_t before = Items().size();
    Click(ToolbarButton(1));
    const uint64_t dialog = x_->WaitForWindow("Personnaliser la taille");
    ASSERT_NE(dialog, 0u);
    ASSERT_TRUE(x_->WaitUntil([&] { return Focused() == dialog; }));
    Type(w);
    Key(XK_Tab);
    Type(h);
    Key(XK_Return);
    ASSERT_TRUE(x_->WaitUntil([&] { return Items().size() == before + 1; }, 15000));
  }
  uint64_t Focused() {
    Window w = 0;
    int revert = 0;
    XGetInputFocus(dpy_, &w, &revert);
    // Qt focuses a child of its top-level window; compare top-level clients.
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    while (w && w != PointerRoot && XQueryTree(dpy_, w, &root, &parent, &children, &n)) {
      if (children) XFree(children);
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(dpy_, w, XInternAtom(dpy_, "WM_STATE", False), 0, 2, False,
                             AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
          data) {
        XFree(data);
        return w;
      }
      if (parent == root) break;
      w = parent;
    }
    return 0;
  }

  std::optional<XRect> Outer(uint64_t w) { return x_->OuterGeometry(w); }
  uint64_t ActiveWindow() {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    uint64_t w = 0;
    if (XGetWindowProperty(dpy_, DefaultRootWindow(dpy_),
                           XInternAtom(dpy_, "_NET_ACTIVE_WINDOW", False), 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success &&
        data) {
      if (count == 1) w = *reinterpret_cast<const unsigned long*>(data);
      XFree(data);
    }
    return w;
  }
  // Within a pixel of the centre of the 1700 x 1300 screen.
  static bool CentredOnScreen(const XRect& r) {
    return std::abs(r.x - (1700 - r.width) / 2) <= 1 && std::abs(r.y - (1300 - r.height) / 2) <= 1;
  }
  bool WaitSize(uint64_t w, int width, int height, const XRect& was, int tolerance = 0) {
    const bool ok = x_->WaitForOuterGeometry(w, [&](const XRect& r) {
      return r.x == was.x && r.y == was.y && r.width <= width && r.width >= width - tolerance &&
             r.height <= height && r.height >= height - tolerance;
    });
    if (!ok) {
      const auto now = Outer(w);
      ADD_FAILURE() << "wanted " << width << "x" << height << " at " << was.x << "," << was.y
                    << "; now " << (now ? *now : XRect{});
    }
    return ok;
  }

  std::string Export() {
    std::string out;
    FILE* f = popen(REGTOOL_BINARY " export", "r");
    if (!f) return out;
    char buf[4096];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
    return out;
  }

  test::TempXdg xdg_;
  std::unique_ptr<XSession> x_;
  Display* dpy_ = nullptr;
  pid_t pid_ = -1;
  uint64_t main_ = 0;
  bool toolbarShown_ = true;
};

// --- the same drags under the window managers people use ----------------------------------------

// Each manager (or none) with a plain target, a maximized one and undo, and xterm's size
// increments. Prints one row of the matrix per manager ("MATRIX | ...").
class WindowManagerMatrix : public BrelvaneE2E, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    const std::string manager = GetParam();
    testing::XSessionOptions options{.width = 1700, .height = 1300};
    options.window_manager = manager != "none";
    if (options.window_manager) options.manager = manager;
    x_ = std::make_unique<XSession>(options);
    dpy_ = XOpenDisplay(x_->DisplayName().c_str());
    ASSERT_NE(dpy_, nullptr);
  }
  // i3 has no maximized state; without a manager nobody keeps one.
  bool CanMaximize() const {
    const std::string m = GetParam();
    return m != "i3" && m != "none";
  }
};

// The managers of the test run, and those that MORVIK_EXTRA_MANAGERS adds (space-separated:
// scripts/wm-matrix.sh adds kwin and mutter).
inline std::vector<const char*> Managers() {
  static std::vector<std::string> names = [] {
    std::vector<std::string> v = {"openbox", "xfwm4", "i3", "none"};
    std::istringstream extra(
        std::getenv("MORVIK_EXTRA_MANAGERS") ? std::getenv("MORVIK_EXTRA_MANAGERS") : "");
    for (std::string name; extra >> name;) v.push_back(name);
    return v;
  }();
  std::vector<const char*> out;
  for (const std::string& n : names) out.push_back(n.c_str());
  return out;
}

}  // namespace morvik::e2e
