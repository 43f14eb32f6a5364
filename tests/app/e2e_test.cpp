// The real program on a real X server with openbox, driven as a user's mouse and keyboard
// would drive it, resizing real X clients. Every wait is bounded and wakes on the display's
// events.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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

#include "app/e2e_fixture.h"

namespace morvik::e2e {
namespace {

TEST_F(BrelvaneE2E, DragsEverySizeOntoRealClientsKeepingLeftAndTop) {
  Start();
  AddCustomSize("1280", "720");
  const std::vector<TPt> items = Items();
  ASSERT_EQ(items.size(), 7u);
  struct Row {
    size_t item;
    int width, height;
  };
  const Row sizes[] = {{0, 640, 480},   {1, 800, 600},   {2, 1024, 768}, {3, 1152, 864},
                       {4, 1280, 1024}, {5, 1600, 1200}, {6, 1280, 720}};
  struct Client {
    std::vector<std::string> argv;
    const char* name;
    int tolerance;  // xterm's size steps by whole characters: the manager rounds down
  };
  const Client clients[] = {
      {{"xclock", "-name", "clk", "-geometry", "200x150+40+60"}, "clk", 0},
      {{"xmessage", "-name", "msg", "-geometry", "+60+120", "Une fenêtre"}, "msg", 0},
      {{"xterm", "-name", "term", "-geometry", "60x10+80+140"}, "term", 20},
  };
  for (const Client& c : clients) {
    const pid_t pid = x_->Spawn(c.argv);
    const uint64_t target = x_->WaitForWindow(c.name);
    ASSERT_NE(target, 0u) << c.name;
    for (const Row& r : sizes) {
      SCOPED_TRACE(std::string(c.name) + " item " + std::to_string(r.item));
      const auto was = Outer(target);
      ASSERT_TRUE(was);
      Drag(items[r.item], {was->x + 30, was->y + 40});
      EXPECT_TRUE(WaitSize(target, r.width, r.height, *was, c.tolerance));
    }
    x_->Kill(pid);
    ASSERT_TRUE(x_->WaitUntil([&] { return !x_->WindowExists(target); }));
  }
  ASSERT_TRUE(x_->Screenshot(ShotPath("main-window")));
}

TEST_F(BrelvaneE2E, UndoRestoresAMaximizedWindowAndOnlyTheLastResize) {
  Start();
  const uint64_t clock =
      x_->SpawnWindow({"xclock", "-name", "clk", "-geometry", "200x150+40+60"}, "clk");
  ASSERT_NE(clock, 0u);
  const auto normal = Outer(clock);
  ASSERT_TRUE(x_->Maximize(clock));
  const std::vector<TPt> items = Items();
  ASSERT_EQ(items.size(), 6u);

  Drag(items[1], {300, 300});
  EXPECT_TRUE(WaitSize(clock, 800, 600, *normal));
  EXPECT_FALSE(x_->IsMaximized(clock));
  Click(ToolbarButton(0));
  EXPECT_TRUE(x_->WaitUntil([&] { return x_->IsMaximized(clock); }));

  // Two resizes, then undo: the size before the second.
  Drag(items[0], {300, 300});
  ASSERT_TRUE(WaitSize(clock, 640, 480, *normal));
  Drag(items[2], {300, 300});
  ASSERT_TRUE(WaitSize(clock, 1024, 768, *normal));
  Click(ToolbarButton(0));
  EXPECT_TRUE(WaitSize(clock, 640, 480, *normal));
  // A second undo is not possible: the button is disabled. The clock is given another size
  // first, which a second undo would take back to 640 x 480. A drag onto another window,
  // handled after the click, shows the click was handled too: the clock kept its size.
  XResizeWindow(dpy_, clock, 300, 200);
  XFlush(dpy_);
  std::optional<XRect> resized;
  ASSERT_TRUE(x_->WaitUntil([&] {
    resized = Outer(clock);
    return resized && resized->width < 640 && resized->height < 480;
  })) << "the clock kept 640 x 480";
  Click(ToolbarButton(0));
  const uint64_t other = x_->CreateWindow("other", {700, 500, 120, 80});
  ASSERT_NE(other, 0u);
  const auto otherWas = Outer(other);
  Drag(items[0], {otherWas->x + 20, otherWas->y + 40});
  ASSERT_TRUE(WaitSize(other, 640, 480, *otherWas));
  EXPECT_EQ(*Outer(clock), *resized) << "the second undo changed the clock";
  Drag(items[1], Center(clock));
  EXPECT_TRUE(WaitSize(clock, 800, 600, *normal));
}

TEST_F(BrelvaneE2E, UndoAfterTheTargetClosedChangesNoWindow) {
  Start();
  const pid_t msgPid = x_->Spawn({"xmessage", "-name", "msg", "-geometry", "+60+120", "Bonjour"});
  const uint64_t message = x_->WaitForWindow("msg");
  const uint64_t clock =
      x_->SpawnWindow({"xclock", "-name", "clk", "-geometry", "200x150+700+700"}, "clk");
  ASSERT_NE(message, 0u);
  ASSERT_NE(clock, 0u);
  const auto items = Items();
  const auto was = Outer(message);
  Drag(items[0], {was->x + 30, was->y + 30});
  ASSERT_TRUE(WaitSize(message, 640, 480, *was));
  x_->Kill(msgPid);
  ASSERT_TRUE(x_->WaitUntil([&] { return !x_->WindowExists(message); }));
  const auto clockWas = Outer(clock);
  Click(ToolbarButton(0));
  // The undo touched nobody: once a drag onto another window, handled after the click, has
  // resized it, the clock is still where and as large as it was.
  const uint64_t other = x_->CreateWindow("other", {40, 500, 120, 80});
  ASSERT_NE(other, 0u);
  const auto otherWas = Outer(other);
  Drag(items[0], {otherWas->x + 20, otherWas->y + 40});
  ASSERT_TRUE(WaitSize(other, 640, 480, *otherWas));
  EXPECT_EQ(*Outer(clock), *clockWas);
  // The program lives on and drags as before.
  const auto c = Center(clock);
  Drag(items[1], c);
  EXPECT_TRUE(WaitSize(clock, 800, 600, *clockWas));
  EXPECT_EQ(waitpid(pid_, nullptr, WNOHANG), 0);
}

TEST_F(BrelvaneE2E, UndoAfterMovingTheTargetKeepsItsNewPlace) {
  Start();
  const uint64_t clock =
      x_->SpawnWindow({"xclock", "-name", "clk", "-geometry", "200x150+40+60"}, "clk");
  ASSERT_NE(clock, 0u);
  const auto before = Outer(clock);
  const auto items = Items();
  const auto undoDisabled = ButtonPixels(0);
  Drag(items[1], Center(clock));
  ASSERT_TRUE(WaitSize(clock, 800, 600, *before));
  // The target has its size before the program has finished with the drop, which reads where
  // the window was left; the undo button shows enabled once it has. A move made before that
  // would count as the place the drop left, on a machine slow enough.
  ASSERT_TRUE(x_->WaitUntil([&] { return ButtonPixels(0) != undoDisabled; }));
  ASSERT_EQ(x_->Run({"xdotool", "windowmove", std::to_string(clock), "300", "250"}), 0);
  ASSERT_TRUE(x_->WaitForOuterGeometry(clock, [&](const XRect& r) { return r.x != before->x; }));
  const auto moved = Outer(clock);
  Click(ToolbarButton(0));
  EXPECT_TRUE(WaitSize(clock, before->width, before->height, *moved))
      << "the old size, at the new place";
}

TEST_F(BrelvaneE2E, DropOnAnOwnedDialogResizesItsOwner) {
  Start();
  const uint64_t owner = x_->CreateWindow("owner", {40, 60, 300, 200});
  ASSERT_NE(owner, 0u);
  const uint64_t dialog = x_->CreateWindow("dialog", {700, 700, 160, 90}, owner);
  ASSERT_NE(dialog, 0u);
  ASSERT_TRUE(x_->WaitUntil([&] { return Mapped(owner) && Mapped(dialog); }));
  const auto ownerWas = Outer(owner);
  const auto dialogWas = Outer(dialog);
  const auto items = Items();
  Drag(items[0], Center(dialog));
  EXPECT_TRUE(WaitSize(owner, 640, 480, *ownerWas));
  EXPECT_EQ(*Outer(dialog), *dialogWas);
}

TEST_F(BrelvaneE2E, DragWorksOnABareServerWithoutAWindowManager) {
  UseBareServer();
  Start();
  // Nobody keeps our window on top here: the target is placed where its new size leaves the
  // toolbar uncovered.
  const uint64_t clock =
      x_->SpawnWindow({"xclock", "-name", "clk", "-geometry", "200x150+40+700"}, "clk");
  ASSERT_NE(clock, 0u);
  const auto before = Outer(clock);
  const auto items = Items();
  Drag(items[1], Center(clock));
  ASSERT_TRUE(WaitSize(clock, 800, 600, *before));
  Click(ToolbarButton(0));
  EXPECT_TRUE(WaitSize(clock, before->width, before->height, *before));
}

TEST_F(BrelvaneE2E, DropOnOurOwnWindowAndRightButtonPressChangeNothing) {
  Start();
  const uint64_t clock =
      x_->SpawnWindow({"xclock", "-name", "clk", "-geometry", "200x150+40+60"}, "clk");
  const uint64_t other =
      x_->SpawnWindow({"xclock", "-name", "other", "-geometry", "150x150+900+900"}, "other");
  ASSERT_NE(clock, 0u);
  ASSERT_NE(other, 0u);
  const auto items = Items();
  const auto ownWas = Outer(main_);
  const auto clockWas = Outer(clock);
  // Onto our own list, toolbar and banner.
  const TPt o = ClientOrigin(main_);
  for (TPt p : {items[4], ToolbarButton(3), TPt{o.x + 300, o.y + ClientHeight(main_) - 5}})
    Drag(items[5], p);
  // Right button: the context menu opens, no drag starts; Escape closes the menu.
  Drag(items[1], {clockWas->x + 30, clockWas->y + 30}, 3);
  Key(XK_Escape);
  // A drag that does resize shows that every earlier event has been handled.
  const auto otherWas = Outer(other);
  Drag(items[0], {otherWas->x + 20, otherWas->y + 40});
  ASSERT_TRUE(WaitSize(other, 640, 480, *otherWas));
  EXPECT_EQ(*Outer(main_), *ownWas);
  EXPECT_EQ(*Outer(clock), *clockWas);
}

}  // namespace

// After a resize, drops onto our own list, toolbar, caption and banner, and a plain click on a
// size (a press and a release on our own window), resize nothing and keep the undo: the
// toolbar's undo then gives the target its size back.
void BrelvaneE2E::DropsOnOurOwnWindowKeepTheUndo() {
  Start();
  const uint64_t clock =
      x_->SpawnWindow({"xclock", "-name", "clk", "-geometry", "200x150+40+700"}, "clk");
  ASSERT_NE(clock, 0u);
  const auto before = Outer(clock);
  const auto items = Items();
  ASSERT_EQ(items.size(), 6u);
  Drag(items[1], Center(clock));
  ASSERT_TRUE(WaitSize(clock, 800, 600, *before));
  const auto ownWas = Outer(main_);
  const TPt o = ClientOrigin(main_);
  for (TPt p : {items[4], ToolbarButton(3), TPt{o.x + 300, o.y - 8},
                TPt{o.x + 300, o.y + ClientHeight(main_) - 5}})
    Drag(items[5], p);
  Click(items[2]);
  Click(ToolbarButton(0));
  EXPECT_TRUE(WaitSize(clock, before->width, before->height, *before));
  EXPECT_EQ(*Outer(main_), *ownWas);
}

namespace {

TEST_F(BrelvaneE2E, DropsOnOurOwnWindowKeepTheUndo) {
  DropsOnOurOwnWindowKeepTheUndo();
}

TEST_F(BrelvaneE2E, DropsOnOurOwnWindowKeepTheUndoWithoutAWindowManager) {
  UseBareServer();
  DropsOnOurOwnWindowKeepTheUndo();
}

// A store file that cannot be used (damaged, or another program's) is said once, above the
// main window; the program then closes at once, and the file is left exactly as it was.
TEST_F(BrelvaneE2E, AnUnusableStoreIsToldOnceAndLeftAsItWas) {
  struct Row {
    const char* label;
    std::string bytes;
  };
  const Row rows[] = {
      {"garbage", std::string(4096, 'x')},
      {"damaged database", std::string("SQLite format 3", 16) + std::string(4080, '\x5a')},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    std::filesystem::create_directories(std::filesystem::path(xdg_.UserStore()).parent_path());
    {
      std::ofstream f(xdg_.UserStore(), std::ios::binary | std::ios::trunc);
      f << r.bytes;
    }
    pid_ = x_->Spawn({BRELVANE_BINARY});
    ASSERT_GT(pid_, 0);
    main_ = x_->WaitForWindow(kTitle, 15000);
    ASSERT_NE(main_, 0u);
    const uint64_t box = x_->WaitForWindow("Brelvane");
    ASSERT_NE(box, 0u) << "no word of the store";
    EXPECT_TRUE(x_->WaitUntil([&] { return StackIndex(box) > StackIndex(main_); }));
    ASSERT_TRUE(x_->WaitUntil([&] { return Focused() == box; }));
    Key(XK_Return);
    ASSERT_TRUE(x_->WaitUntil([&] { return !Mapped(box); }));
    CloseMain();
    std::ifstream f(xdg_.UserStore(), std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, r.bytes);
  }
}

// A store the user may write, in a folder the user may not (0500): every save would fail, as
// SQLite creates the journal beside the file. The program says so at start, as for a damaged
// file, and the file is left exactly as it was. Run as an unprivileged user when the test is
// root, who writes anything (setpriv, from util-linux).
TEST_F(BrelvaneE2E, AStoreInAReadOnlyFolderIsToldAtStartAndLeftAsItWas) {
  ASSERT_EQ(std::system(REGTOOL_BINARY " set HKCU \"Software\\Velmarin Software\\Morvik\\1.0\\"
                                       "frmMain\" Left dword 40"),
            0);
  const std::string dir = xdg_.ConfigHome() + "/brelvane";
  const bool root = ::geteuid() == 0;
  if (root) {
    for (const std::string& p : {xdg_.Root(), xdg_.ConfigHome(), dir, xdg_.UserStore()})
      ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0) << p;
  }
  std::filesystem::permissions(dir, std::filesystem::perms(0500));
  const std::string before = [&] {
    std::ifstream f(xdg_.UserStore(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }();
  ASSERT_FALSE(before.empty());

  std::vector<std::string> argv = {BRELVANE_BINARY};
  if (root)
    argv.insert(argv.begin(),
                {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
  pid_ = x_->Spawn(argv);
  ASSERT_GT(pid_, 0);
  main_ = x_->WaitForWindow(kTitle, 15000);
  ASSERT_NE(main_, 0u) << "the main window did not show";
  const uint64_t box = x_->WaitForWindow("Brelvane");
  ASSERT_NE(box, 0u) << "no word of the store at start";
  ASSERT_TRUE(x_->Screenshot(ShotPath("read-only-folder-warning")));
  ASSERT_TRUE(x_->WaitUntil([&] { return Focused() == box; }));
  Key(XK_Return);
  ASSERT_TRUE(x_->WaitUntil([&] { return !Mapped(box); }));
  CloseMain();

  std::ifstream f(xdg_.UserStore(), std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(after == before) << "the store file changed";
  EXPECT_FALSE(std::filesystem::exists(xdg_.UserStore() + "-journal"));
}

// The resized window is activated as a restore activates it, maximized before or not. (A
// window that takes no keyboard input, as xclock, cannot be the active window under X.)
TEST_F(BrelvaneE2E, TheResizedWindowBecomesTheActiveOne) {
  Start();
  const uint64_t term =
      x_->SpawnWindow({"xterm", "-name", "term", "-geometry", "60x10+40+700"}, "term");
  ASSERT_NE(term, 0u);
  const auto items = Items();
  for (bool maximized : {false, true}) {
    SCOPED_TRACE(maximized ? "maximized" : "normal");
    if (maximized) {
      ASSERT_TRUE(x_->Maximize(term));
    }
    // A click on the toolbar's empty part: the main window is the active one before the drop.
    const TPt o = ClientOrigin(main_);
    Click({o.x + 300, o.y + 11});
    ASSERT_TRUE(x_->WaitUntil([&] { return ActiveWindow() == main_; }));
    const auto at = Outer(term);
    Drag(items[0], {at->x + 30, at->y + 40});
    EXPECT_TRUE(x_->WaitUntil([&] { return ActiveWindow() == term; })) << ActiveWindow();
  }
}

TEST_F(BrelvaneE2E, StatePersistsFromOneRunToTheNext) {
  Start();
  // First start: the designed client size, the outer rectangle (frame included) centred on
  // the screen, with the toolbar and the six standard sizes.
  const auto first = Outer(main_);
  ASSERT_TRUE(first);
  XWindowAttributes client{};
  XGetWindowAttributes(dpy_, main_, &client);
  EXPECT_EQ(client.width, 678);
  EXPECT_EQ(client.height, 53);
  EXPECT_TRUE(CentredOnScreen(*first)) << *first;

  AddCustomSize("1280", "720");
  // The custom-size dialog, for a look.
  Click(ToolbarButton(1));
  const uint64_t dialog = x_->WaitForWindow("Personnaliser la taille");
  ASSERT_NE(dialog, 0u);
  ASSERT_TRUE(x_->WaitUntil([&] { return Focused() == dialog; }));
  // Modal, it shows above the main window although that one stays on top of the others, where
  // its first showing centred it. When the manager tells its frame only after the map, the
  // dialog centres itself again with it: the place is the settled one.
  EXPECT_GT(StackIndex(dialog), StackIndex(main_));
  EXPECT_TRUE(x_->WaitUntil([&] {
    const auto at = Outer(dialog);
    return at && CentredOnScreen(*at);
  })) << *Outer(dialog);
  ASSERT_TRUE(x_->Screenshot(ShotPath("custom-size-dialog")));
  Key(XK_Escape);
  ASSERT_TRUE(x_->WaitUntil([&] { return !Mapped(dialog); }));
  // The main window has the focus again: its keys work without a click.
  EXPECT_TRUE(x_->WaitUntil([&] { return Focused() == main_; })) << Focused();

  // Hide the toolbar from the list's context menu (its first visible entry). The list shows
  // again once the main window has repainted where the dialog was.
  ASSERT_TRUE(x_->WaitUntil([&] { return Items().size() == 7u; }, 15000));
  const auto items = Items();
  ASSERT_EQ(items.size(), 7u);
  Click({items[6].x + 60, items[6].y}, 3);
  Click({items[6].x + 90, items[6].y + 12});
  ASSERT_TRUE(x_->WaitUntil([&] { return ClientHeight(main_) == 53 - kToolbar; }));
  toolbarShown_ = false;

  // Move the window.
  XMoveWindow(dpy_, main_, 100, 200);
  XFlush(dpy_);
  // Until the client is where it was sent and its frame around it: the manager moves the
  // frame in steps.
  ASSERT_TRUE(x_->WaitForOuterGeometry(main_, [&](const XRect& r) {
    const TPt c = ClientOrigin(main_);
    return c.x == 100 && c.y == 200 && r.x < 100 && r.y < 200 && r.x >= 100 - 10 && r.y >= 200 - 40;
  }));
  const auto moved = Outer(main_);
  CloseMain();

  Start();
  EXPECT_TRUE(x_->WaitForOuterGeometry(main_, [&](const XRect& r) { return r == *moved; }))
      << "now " << *Outer(main_) << ", was " << *moved;
  EXPECT_EQ(ClientHeight(main_), 53 - kToolbar);
  const auto again = Items();
  ASSERT_EQ(again.size(), 7u);
  // No task bar button, above the other windows.
  const auto state = x_->NetWmState(main_);
  EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_SKIP_TASKBAR"), state.end());
  EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_ABOVE"), state.end());

  // Show the toolbar again, then end the program as the end of a session does (SIGTERM): the
  // values are saved as at a close.
  Click({again[6].x + 60, again[6].y}, 3);
  Click({again[6].x + 90, again[6].y + 12});
  ASSERT_TRUE(x_->WaitUntil([&] { return ClientHeight(main_) == 53; }));
  ASSERT_EQ(kill(pid_, SIGTERM), 0);
  int status = 0;
  ASSERT_TRUE(x_->WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 10000));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  const std::string reg = Export();
  const std::string k = "[HKEY_CURRENT_USER\\Software\\Velmarin Software\\Morvik\\1.0\\frmMain";
  auto section = [&](const std::string& key) {
    const size_t at = reg.find(key + "]\n");
    if (at == std::string::npos) return std::string();
    const size_t end = reg.find("\n[", at + 1);
    return reg.substr(at, end == std::string::npos ? std::string::npos : end - at);
  };
  const std::string main = section(k);
  for (const char* name :
       {"\"Ad URL\"=hex:", "\"Notified Version\"=hex:", "\"Proxy Searched\"=hex:", "\"Proxy\"=hex:",
        "\"Left\"=dword:", "\"Top\"=dword:", "\"Width\"=dword:", "\"Height\"=dword:",
        "\"ScreenRes\"=\"1700x1300\"", "\"MRUList\"="})
    EXPECT_NE(main.find(name), std::string::npos) << name << " in\n" << main;
  EXPECT_NE(section(k + "\\mniShowToolbar").find("\"Checked\"=\"True\""), std::string::npos);
  EXPECT_NE(section(k + "\\tbarMain").find("\"Visible\"=\"True\""), std::string::npos);
  EXPECT_NE(section(k + "\\frmMain").find("\"FormStyle\"=\"fsStayOnTop\""), std::string::npos);
  EXPECT_NE(section(k + "\\mniAlwaysOnTop").find("\"Checked\"=\"True\""), std::string::npos);
  // "1280x720" in the streamed list's bytes.
  EXPECT_NE(section(k + "\\lstCustom\\Items").find("31,32,38,30,78,37,32,30"), std::string::npos)
      << reg;
}

TEST_P(WindowManagerMatrix, DragMaximizedUndoAndSizeIncrements) {
  Start();
  const std::vector<TPt> items = Items();
  ASSERT_EQ(items.size(), 6u);
  std::string row = std::string("MATRIX | ") + GetParam();
  auto text = [](const std::optional<XRect>& r) {
    std::ostringstream os;
    os << (r ? *r : XRect{});
    return os.str();
  };

  // A plain target: exact outer size at its left/top, then undo. Placed right of the main
  // window, which a bare server does not keep on top.
  const uint64_t clock =
      x_->SpawnWindow({"xclock", "-name", "clk", "-geometry", "200x150+40+700"}, "clk");
  ASSERT_NE(clock, 0u);
  const auto before = Outer(clock);
  ASSERT_TRUE(before);
  Drag(items[1], {before->x + 30, before->y + 40});
  const bool exact = WaitSize(clock, 800, 600, *before);
  row += " | xclock 800x600: " + text(Outer(clock)) + (exact ? " exact" : " WRONG");
  Click(ToolbarButton(0));
  const bool undone = WaitSize(clock, before->width, before->height, *before);
  row += std::string(", undo ") + (undone ? "ok" : "WRONG " + text(Outer(clock)));

  // A maximized target: restored to the size at its normal left/top; undo maximizes it again.
  if (CanMaximize()) {
    ASSERT_TRUE(x_->Maximize(clock));
    Drag(items[0], {300, 300});
    const bool restored = WaitSize(clock, 640, 480, *before) && !x_->IsMaximized(clock);
    row += " | maximized -> " + text(Outer(clock)) + (restored ? " ok" : " WRONG");
    Click(ToolbarButton(0));
    const bool again = x_->WaitUntil([&] { return x_->IsMaximized(clock); });
    EXPECT_TRUE(again);
    row += std::string(", undo ") + (again ? "maximized" : "NOT maximized");
  } else {
    row += " | maximized: no such state";
  }

  // xterm steps by character cells: the manager rounds down, never up, and keeps left/top.
  const uint64_t term =
      x_->SpawnWindow({"xterm", "-name", "term", "-geometry", "40x8+900+700"}, "term");
  ASSERT_NE(term, 0u);
  const auto termWas = Outer(term);
  ASSERT_TRUE(termWas);
  Drag(items[1], {termWas->x + 30, termWas->y + 40});
  EXPECT_TRUE(WaitSize(term, 800, 600, *termWas, 20));
  row += " | xterm 800x600: got " + text(Outer(term));

  // A tiled window cannot take a size: the command-line tool says so instead of claiming it.
  if (std::string(GetParam()) == "i3") {
    const uint64_t tiled =
        x_->SpawnWindow({"xclock", "-name", "tiled", "-geometry", "200x150+40+60"}, "tiled");
    ASSERT_NE(tiled, 0u);
    const std::string command = std::string("DISPLAY=") + x_->DisplayName() + " " RESIZE_BINARY +
                                " 640x480 --window " + std::to_string(tiled) + " 2>&1";
    FILE* f = popen(command.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string out;
    char buf[512];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    const int status = pclose(f);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5) << out;
    EXPECT_NE(out.find("the window manager gave"), std::string::npos) << out;
    row += " | tiled: refused (" + text(Outer(tiled)) + ")";
  }
  std::printf("%s\n", row.c_str());
  RecordProperty("matrix", row);
}

INSTANTIATE_TEST_SUITE_P(Managers, WindowManagerMatrix, ::testing::ValuesIn(Managers()),
                         [](const auto& p) { return std::string(p.param); });

}  // namespace
}  // namespace morvik::e2e
