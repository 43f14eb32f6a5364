// Where the program's windows come back: the real program under each window manager (and none),
// started and closed several times, its stored places read back from the store by another
// program (brelvane-reg). One cycle hides drift: a save of one rectangle read back as another
// moves or shrinks the window a little at every start.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/e2e_fixture.h"
#include "app/placement_store.h"

namespace morvik::e2e {
namespace {

constexpr int kDesignedClientWidth = 678;
constexpr int kDesignedClientHeight = 53;
class Placement : public WindowManagerMatrix {
 protected:
  bool HasManager() const { return std::string(GetParam()) != "none"; }

  // The stored Left, Top, Width and Height of a form, as another program reads them; a form
  // that keeps only its place has 0 for the size.
  std::optional<XRect> Stored(const std::string& form) {
    const std::string s = FormSection(Export(), form);
    const auto l = FormDword(s, "Left"), t = FormDword(s, "Top"), w = FormDword(s, "Width"),
               h = FormDword(s, "Height");
    if (!l || !t) return std::nullopt;
    return XRect{*l, *t, w.value_or(0), h.value_or(0)};
  }

  XRect ClientSize(uint64_t w) {
    XWindowAttributes a{};
    XGetWindowAttributes(dpy_, w, &a);
    return XRect{0, 0, a.width, a.height};
  }

  // Waits until the window's outer rectangle holds still at `want`, or returns what it is.
  XRect SettledAt(uint64_t w, const XRect& want) {
    x_->WaitForOuterGeometry(w, [&](const XRect& r) { return r == want; });
    return Outer(w).value_or(XRect{});
  }

  // Opens a box through a toolbar button and, under a manager, waits until it has the focus
  // (on a bare server the focus stays where the pointer is; no key is typed here).
  uint64_t OpenBox(int button, const char* title) {
    Click(ToolbarButton(button));
    const uint64_t box = x_->WaitForWindow(title);
    if (box && HasManager()) {
      EXPECT_TRUE(x_->WaitUntil([&] { return Focused() == box; })) << title;
    }
    return box;
  }

  void CloseBox(uint64_t box) {
    SendDelete(box);
    ASSERT_TRUE(x_->WaitUntil([&] { return !Mapped(box); }));
  }

  // Moves a window's outer corner as a pager does, and waits until it is there (or where the
  // manager put it instead); the place it took.
  XRect MoveTo(uint64_t w, int x, int y) {
    const auto before = Outer(w);
    const std::string to = std::to_string(x), down = std::to_string(y), id = std::to_string(w);
    // With a manager, one request to it as a pager makes: xdotool's move can come in two
    // steps, the second after the first has been seen.
    const std::vector<std::string> move =
        HasManager() ? std::vector<std::string>{"wmctrl", "-i", "-r",
                                                id,       "-e", "0," + to + "," + down + ",-1,-1"}
                     : std::vector<std::string>{"xdotool", "windowmove", id, to, down};
    EXPECT_EQ(x_->Run(move), 0);
    x_->WaitForOuterGeometry(w, [&](const XRect& r) { return !before || r.x != before->x; });
    return Outer(w).value_or(XRect{});
  }
};

// Five starts from a fresh store, each closed by the close box without touching the window:
// every close stores the outer rectangle the window had, and every start maps exactly that
// rectangle again, with the designed client size.
TEST_P(Placement, MainWindowComesBackAsItWasLeftStartAfterStart) {
  std::optional<XRect> previous;
  for (int cycle = 1; cycle <= 5; ++cycle) {
    SCOPED_TRACE("start " + std::to_string(cycle));
    Start();
    ASSERT_FALSE(HasFatalFailure());
    const XRect outer = previous ? SettledAt(main_, *previous) : *Outer(main_);
    if (previous) {
      EXPECT_EQ(outer, *previous) << "the window moved or changed size";
    } else {
      EXPECT_TRUE(CentredOnScreen(outer)) << outer;
    }
    EXPECT_EQ(ClientSize(main_), (XRect{0, 0, kDesignedClientWidth, kDesignedClientHeight}));
    CloseMain();
    const auto stored = Stored("frmMain");
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, outer) << "stored is not the outer rectangle the window had";
    previous = outer;
  }
}

// The two boxes: moved, closed, opened again in the same run and after a restart, at the place
// they were left.
TEST_P(Placement, BoxesComeBackWhereTheyWereMoved) {
  struct Box {
    int button;
    const char* title;
    const char* form;
    int x, y;
  };
  const Box boxes[] = {{1, "Personnaliser la taille", "frmNewCustomSize", 149, 100},
                       {3, "Aide", "frmHelp", 1203, 911}};
  Start();
  std::vector<XRect> left;
  for (const Box& b : boxes) {
    SCOPED_TRACE(b.title);
    const uint64_t box = OpenBox(b.button, b.title);
    ASSERT_NE(box, 0u);
    const XRect opened = *Outer(box);
    const XRect moved = MoveTo(box, b.x, b.y);
    EXPECT_NE(moved.x, opened.x);
    CloseBox(box);
    const uint64_t again = OpenBox(b.button, b.title);
    ASSERT_NE(again, 0u);
    EXPECT_EQ(SettledAt(again, moved), moved) << "opened again in the same run";
    EXPECT_EQ(Outer(again)->width, opened.width);
    CloseBox(again);
    left.push_back(moved);
  }
  CloseMain();
  for (size_t i = 0; i < std::size(boxes); ++i) {
    const auto stored = Stored(boxes[i].form);
    ASSERT_TRUE(stored) << boxes[i].form;
    EXPECT_EQ(stored->x, left[i].x) << boxes[i].form;
    EXPECT_EQ(stored->y, left[i].y) << boxes[i].form;
    if (stored->width) {
      EXPECT_EQ(*stored, left[i]) << boxes[i].form;
    }
  }
  Start();
  for (size_t i = 0; i < std::size(boxes); ++i) {
    SCOPED_TRACE(boxes[i].title);
    const uint64_t box = OpenBox(boxes[i].button, boxes[i].title);
    ASSERT_NE(box, 0u);
    EXPECT_EQ(SettledAt(box, left[i]), left[i]) << "after a restart";
    CloseBox(box);
  }
  CloseMain();
}

// The first change that the program did not make itself (a drag of the title bar) moves the
// window by the drag, and hiding the toolbar from the context menu keeps its left and top.
TEST_P(Placement, TitleBarDragAndToolbarToggleKeepTheWindowWhereTheUserHasIt) {
  Start();
  const XRect was = *Outer(main_);
  // A manager that draws no title bar (KWin without its decoration package) has nothing to
  // drag.
  const TPt c = ClientOrigin(main_);
  if (HasManager() && was.y < c.y) {
    // Press on the caption, between the client's top and the frame's.
    const TPt grip{c.x + 200, (was.y + c.y) / 2};
    Move(grip);
    Button(1, true);
    for (int step = 1; step <= 4; ++step) Move({grip.x - 30 * step, grip.y + 40 * step});
    Button(1, false);
    ASSERT_TRUE(x_->WaitForOuterGeometry(main_,
                                         [&](const XRect& r) {
                                           return std::abs(r.x - (was.x - 120)) <= 2 &&
                                                  std::abs(r.y - (was.y + 160)) <= 2;
                                         }))
        << "now " << *Outer(main_) << ", was " << was;
  }
  const XRect before = *Outer(main_);
  const auto items = Items();
  ASSERT_EQ(items.size(), 6u);
  Click({items[5].x + 60, items[5].y}, 3);
  Click({items[5].x + 90, items[5].y + 12});
  ASSERT_TRUE(
      x_->WaitUntil([&] { return ClientSize(main_).height == kDesignedClientHeight - kToolbar; }));
  const XRect after =
      SettledAt(main_, {before.x, before.y, before.width, before.height - kToolbar});
  EXPECT_EQ(after.x, before.x);
  EXPECT_EQ(after.y, before.y);
  CloseMain();
  EXPECT_EQ(Stored("frmMain"), after);
}

INSTANTIATE_TEST_SUITE_P(Managers, Placement, ::testing::ValuesIn(Managers()),
                         [](const auto& p) { return std::string(p.param); });

// Whatever the store holds, the main window maps on the screen with a client area that shows
// its list: sizes that leave no client area fall back to the designed size; places beyond the
// screen are pulled back by the screen rules.
class HostileGeometry : public BrelvaneE2E {
 protected:
  void Store(const std::string& values) {
    const std::string file = xdg_.Root() + "/hostile.reg";
    {
      std::ofstream f(file);
      f << "Windows Registry Editor Version 5.00\n\n" << kFormsKey << "frmMain]\n" << values;
    }
    const std::string command = std::string(REGTOOL_BINARY) + " import " + file;
    ASSERT_EQ(std::system(command.c_str()), 0);
  }
};

TEST_F(HostileGeometry, MainWindowMapsOnScreenShowingItsList) {
  struct Row {
    const char* label;
    const char* values;
  };
  const Row rows[] = {
      {"zero width, height 3", "\"Width\"=dword:00000000\n\"Height\"=dword:00000003\n"},
      {"negative everything",
       "\"Left\"=dword:ffffec78\n\"Top\"=dword:fffffff0\n\"Width\"=dword:fffffc18\n"
       "\"Height\"=dword:ffffff00\n"},
      {"huge size",
       "\"Left\"=dword:00000010\n\"Top\"=dword:00000010\n\"Width\"=dword:7fffffff\n"
       "\"Height\"=dword:000186a0\n"},
      {"beyond the screen, same resolution",
       "\"Left\"=dword:0000c350\n\"Top\"=dword:0000c350\n\"Width\"=dword:000002b0\n"
       "\"Height\"=dword:00000050\n\"ScreenRes\"=\"1700x1300\"\n"},
      {"another resolution",
       "\"Left\"=dword:00000c80\n\"Top\"=dword:00000800\n\"Width\"=dword:000002b0\n"
       "\"Height\"=dword:00000050\n\"ScreenRes\"=\"3840x2160\"\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    Store(r.values);
    Start(false);
    ASSERT_FALSE(HasFatalFailure());
    const XRect outer = *Outer(main_);
    EXPECT_LT(outer.x, 1700 - 10);
    EXPECT_LT(outer.y, 1300 - 10);
    EXPECT_GE(outer.x + outer.width, 10);
    EXPECT_GE(outer.y + outer.height, 10);
    XWindowAttributes a{};
    XGetWindowAttributes(dpy_, main_, &a);
    EXPECT_GE(a.height, kDesignedClientHeight);
    EXPECT_GE(a.width, 220);
    CloseMain();
  }
}

}  // namespace
}  // namespace morvik::e2e
