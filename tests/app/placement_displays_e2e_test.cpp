// Where the main window comes back when it was not on one plain screen under a framing manager:
// a scaled screen, a manager that does not reparent, a manager that left before the close, a
// display that went away. The real program on Xvfb, its store read by another program.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/e2e_fixture.h"
#include "app/placement_store.h"
#include "support/scoped_env.h"
#include "support/xorgdummy.h"

namespace morvik::e2e {
namespace {

class Displays : public BrelvaneE2E {
 protected:
  XRect ClientSize(uint64_t w) {
    XWindowAttributes a{};
    XGetWindowAttributes(dpy_, w, &a);
    return XRect{0, 0, a.width, a.height};
  }
  std::optional<XRect> StoredMain() {
    const std::string s = FormSection(Export(), "frmMain");
    const auto l = FormDword(s, "Left"), t = FormDword(s, "Top"), w = FormDword(s, "Width"),
               h = FormDword(s, "Height");
    if (!l || !t || !w || !h) return std::nullopt;
    return XRect{*l, *t, *w, *h};
  }
  // A new X server with openbox in place of the one in use, the store kept.
  void NewServer(testing::XSessionOptions options) {
    if (dpy_) XCloseDisplay(dpy_);
    x_.reset();
    x_ = std::make_unique<XSession>(options);
    dpy_ = XOpenDisplay(x_->DisplayName().c_str());
    ASSERT_NE(dpy_, nullptr);
  }
  // Shown menus and tooltips: mapped override-redirect windows.
  int PopupsShown() {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    int shown = 0;
    if (!XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(dpy_, children[i], &a) && a.override_redirect &&
          a.map_state == IsViewable)
        ++shown;
    }
    if (children) XFree(children);
    return shown;
  }
  // Opens the list's context menu and closes it again: the program has handled every event the
  // display sent it before the click by the time the menu shows.
  bool HandledSoFar() {
    const auto items = Items();
    if (items.empty()) return false;
    const int before = PopupsShown();
    Click({items[0].x + 60, items[0].y}, 3);
    const bool shown = x_->WaitUntil([&] { return PopupsShown() > before; });
    Key(XK_Escape);
    return shown && x_->WaitUntil([&] { return PopupsShown() == before; });
  }
  // Waits for the program to end after its display went away; its exit status.
  std::optional<int> Ended(int timeout_ms) {
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (fd < 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, timeout_ms);
    close(fd);
    int status = 0;
    if (ready <= 0 || waitpid(pid_, &status, 0) != pid_) return std::nullopt;
    pid_ = -1;
    return status;
  }
};

// QT_SCALE_FACTOR=2 on a 2560x1600 screen: the first start shows the designed client area at
// twice its size in device pixels, toolbar and sizes drawn in it; the stored rectangle is the
// outer one in device pixels, and a start without the scale keeps that size.
TEST_F(Displays, ScaleTwoFirstStartShowsTheDesignAtTwiceItsSize) {
  NewServer({.width = 2560, .height = 1600});
  ASSERT_FALSE(HasFatalFailure());
  {
    test::ScopedEnv env;
    env.Set("QT_SCALE_FACTOR", "2");
    Start(false);
  }
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(x_->WaitUntil([&] {
    return ClientSize(main_) == XRect{0, 0, 1356, 106};
  })) << ClientSize(main_);
  const XRect outer = *Outer(main_);
  EXPECT_LE(std::abs(outer.x - (2560 - outer.width) / 2), 1) << outer;
  EXPECT_LE(std::abs(outer.y - (1600 - outer.height) / 2), 1) << outer;
  // The list shows its sizes below the toolbar (44 device pixels), each image with its dark
  // blue title bar (the current item, drawn selected, is tinted: five are pure).
  const std::string png = ShotPath("scale-2-first-start");
  std::vector<int> columns;
  ASSERT_TRUE(x_->WaitUntil([&] {
    if (!x_->Screenshot(png)) return false;
    const QImage img(QString::fromStdString(png));
    const TPt o = ClientOrigin(main_);
    columns.clear();
    int last = -100;
    for (int x = o.x; x < o.x + 1356 && x < img.width(); ++x) {
      bool navy = false;
      for (int y = o.y + 44; y < o.y + 106 - 28 && !navy; ++y)
        navy = img.pixel(x, y) == qRgb(0, 0, 128);
      if (navy && x - last > 6) columns.push_back(x);
      if (navy) last = x;
    }
    return columns.size() >= 5;
  })) << "list images found: "
      << columns.size() << " (" << png << ")";
  CloseMain();
  EXPECT_EQ(StoredMain(), outer) << "the outer rectangle in device pixels";

  Start(false);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(x_->WaitUntil([&] { return Outer(main_) == outer; })) << *Outer(main_);
  CloseMain();
  EXPECT_EQ(StoredMain(), outer) << "moved to scale 1 without shrinking";
}

// Two monitors side by side as `xrandr --setmonitor` lays them out (on Xorg: Xvfb ignores it): A,
// the primary, and B of another size. Closed on B, the window comes back on B where it was, and
// the store names B's size; with B gone, it comes back wholly on A.
TEST_F(Displays, OnTwoMonitorsBackOnTheOneItWasOnAndWhollyOnThePrimaryOnceThatIsGone) {
  NewServer({.width = 3200, .height = 1080, .server = "Xorg"});
  ASSERT_FALSE(HasFatalFailure());
  const XRect a{0, 0, 1920, 1080}, b{1920, 0, 1280, 1024};
  ASSERT_EQ(x_->Run({"xrandr", "--delmonitor", "screen"}), 0);
  for (const auto& [name, m] : {std::pair{"*A", a}, std::pair{"B", b}})
    ASSERT_EQ(x_->Run({"xrandr", "--setmonitor", name,
                       testing::MonitorGeometry(m.x, m.y, m.width, m.height), "none"}),
              0);

  Start();
  ASSERT_FALSE(HasFatalFailure());
  const XRect first = *Outer(main_);
  EXPECT_LE(std::abs(first.x - (a.width - first.width) / 2), 1) << first << ", centred on A";
  EXPECT_LE(std::abs(first.y - (a.height - first.height) / 2), 1) << first << ", centred on A";
  ASSERT_EQ(x_->Run({"wmctrl", "-i", "-r", std::to_string(main_), "-e", "1,2400,300,-1,-1"}), 0);
  ASSERT_TRUE(x_->WaitForOuterGeometry(main_, [](const XRect& r) { return r.x == 2400; }))
      << *Outer(main_);
  const XRect onB = *Outer(main_);
  ASSERT_EQ(onB, (XRect{2400, 300, first.width, first.height}));
  CloseMain();
  EXPECT_EQ(StoredMain(), onB);
  EXPECT_EQ(FormValue(FormSection(Export(), "frmMain"), "ScreenRes"), "\"1280x1024\"")
      << "the size of the monitor it was on";

  Start();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(x_->WaitForOuterGeometry(main_, [&](const XRect& r) { return r == onB; }))
      << *Outer(main_) << ", not back on B where it was";
  CloseMain();

  // B unplugged while the program was not running: the whole window on A, moved no further than
  // that takes.
  ASSERT_EQ(x_->Run({"xrandr", "--delmonitor", "B"}), 0);
  Start();
  ASSERT_FALSE(HasFatalFailure());
  const XRect onA{a.width - onB.width, onB.y, onB.width, onB.height};
  EXPECT_TRUE(x_->WaitForOuterGeometry(main_, [&](const XRect& r) { return r == onA; }))
      << *Outer(main_) << ", not wholly on A";
  CloseMain();
  EXPECT_EQ(StoredMain(), onA);
  EXPECT_EQ(FormValue(FormSection(Export(), "frmMain"), "ScreenRes"), "\"1920x1080\"");
}

// A manager that maps windows where they ask and never frames them: the place the user moves
// the window to is followed and stored.
TEST_F(Displays, UnderAManagerThatDoesNotReparentTheMoveIsStored) {
  UseBareServer();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_GT(x_->Spawn({PLAIN_WM_BINARY}), 0);
  const Atom ready = XInternAtom(dpy_, "MORVIK_PLAIN_WM", False);
  ASSERT_TRUE(x_->WaitUntil([&] {
    int n = 0;
    Atom* props = XListProperties(dpy_, DefaultRootWindow(dpy_), &n);
    bool found = false;
    for (int i = 0; i < n; ++i) found = found || props[i] == ready;
    if (props) XFree(props);
    return found;
  }));
  Start();
  ASSERT_FALSE(HasFatalFailure());
  const XRect first = *Outer(main_);
  ASSERT_EQ(x_->Run({"xdotool", "windowmove", std::to_string(main_), "300", "200"}), 0);
  ASSERT_TRUE(x_->WaitForOuterGeometry(main_, [](const XRect& r) { return r.x == 300; }));
  const XRect moved = *Outer(main_);
  EXPECT_NE(moved.x, first.x);
  CloseMain();
  EXPECT_EQ(StoredMain(), moved);
}

// openbox quits while the program runs; the program is closed with no manager, then started
// under openbox again: it stored the outer rectangle openbox gave it, and shows its designed
// client area again.
TEST_F(Displays, ClosedWithNoManagerThenStartedUnderOpenboxKeepsTheDesignedClientSize) {
  Start();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(ClientSize(main_), (XRect{0, 0, 678, 53}));
  const XRect framed = *Outer(main_);
  ASSERT_TRUE(x_->StopWindowManager());
  // Moved with no manager: the window follows, its outer rectangle keeps the frame's size.
  const TPt was = ClientOrigin(main_);
  ASSERT_EQ(x_->Run({"xdotool", "windowmove", std::to_string(main_), std::to_string(was.x + 40),
                     std::to_string(was.y + 30)}),
            0);
  ASSERT_TRUE(x_->WaitUntil([&] { return ClientOrigin(main_).x == was.x + 40; }));
  const XRect left{framed.x + 40, framed.y + 30, framed.width, framed.height};
  CloseMain();
  EXPECT_EQ(StoredMain(), left) << "the outer rectangle, with the frame openbox drew";

  NewServer({.width = 1700, .height = 1300});
  ASSERT_FALSE(HasFatalFailure());
  Start();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(x_->WaitUntil([&] {
    return ClientSize(main_) == XRect{0, 0, 678, 53};
  })) << ClientSize(main_);
  EXPECT_EQ(*Outer(main_), left);
  CloseMain();
}

// The X server dies after the user moved the window: the closing save runs without asking the
// dead connection anything, and the move is in the store.
TEST_F(Displays, TheServerKilledAfterAMoveTheMoveIsStored) {
  Start();
  ASSERT_FALSE(HasFatalFailure());
  const XRect was = *Outer(main_);
  ASSERT_EQ(x_->Run({"wmctrl", "-i", "-r", std::to_string(main_), "-e", "0,300,200,-1,-1"}), 0);
  ASSERT_TRUE(x_->WaitForOuterGeometry(main_, [&](const XRect& r) { return r.x != was.x; }));
  const XRect moved = *Outer(main_);
  ASSERT_TRUE(HandledSoFar()) << "the program did not answer";

  // The server is the one Xvfb this test started.
  pid_t server = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string pid, comm, state;
    pid_t parent = 0;
    if (stat >> pid >> comm >> state >> parent && comm == "(Xvfb)" && parent == getpid())
      server = static_cast<pid_t>(std::stoi(pid));
  }
  ASSERT_GT(server, 0);
  XCloseDisplay(dpy_);
  dpy_ = nullptr;
  ASSERT_EQ(kill(server, SIGKILL), 0);
  const std::optional<int> status = Ended(20000);
  ASSERT_TRUE(status) << "the program did not end";
  // Nothing of this session may be asked anything any more: Xlib would end this process.
  [[maybe_unused]] XSession* dead = x_.release();
  EXPECT_EQ(StoredMain(), moved);
}

}  // namespace
}  // namespace morvik::e2e
