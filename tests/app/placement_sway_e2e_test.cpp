// Where the main window comes back in a sway session: the program is an X client of sway's
// Xwayland, whose window manager maps windows without a frame of its own (sway draws the title
// bar and borders on the Wayland side) and publishes no frame extents. The real program in a
// headless sway, moved by sway's own commands, its store read by another program.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "app/placement_store.h"
#include "support/rects.h"
#include "support/swayprogram.h"
#include "support/swaysession.h"

namespace morvik {
namespace {

using testing::Describe;
using testing::Size;

class SwayPlacement : public testing::SwayProgramTest {
 protected:
  SwayPlacement() : SwayProgramTest(BRELVANE_BINARY) {}

  // Closes the main window as sway's kill does (WM_DELETE_WINDOW) and waits for the program to
  // end.
  void Close() {
    ASSERT_TRUE(sway_->Command(SwayCriteria(main_.id) + "kill"));
    const pid_t pid = program_->Pid();
    int status = 0;
    ASSERT_TRUE(sway_->WaitForTree(
        [&](const TSwayTree&) { return ::waitpid(pid, &status, WNOHANG) == pid; }, 10000))
        << "the program did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  // The main window's client rectangle as Xwayland has it: what sway told the X client.
  TRect Client() {
    XWindowAttributes a{};
    int x = 0, y = 0;
    Window child = 0;
    const Window w = static_cast<Window>(main_.xwindow);
    if (!XGetWindowAttributes(dpy_, w, &a) ||
        !XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child))
      return {};
    return TRect{x, y, x + a.width, y + a.height};
  }

  // The stored rectangle of the main window, read by the store's own tool as the session's user.
  std::optional<TRect> Stored() {
    const std::string out = sway_->RuntimeDir() + "/export.reg";
    const std::map<std::string, std::string> env = program_->Environment();
    const int rc = sway_->RunAsUser([&] {
      for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
      return std::system((std::string(REGTOOL_BINARY) + " export > " + out).c_str()) == 0 ? 0 : 1;
    });
    if (rc != 0) return std::nullopt;
    std::ifstream in(out);
    std::stringstream reg;
    reg << in.rdbuf();
    const std::string s = e2e::FormSection(reg.str(), "frmMain");
    const auto l = e2e::FormDword(s, "Left"), t = e2e::FormDword(s, "Top"),
               w = e2e::FormDword(s, "Width"), h = e2e::FormDword(s, "Height");
    if (!l || !t || !w || !h) return std::nullopt;
    return TRect{*l, *t, *l + *w, *t + *h};
  }
};

// Floated and moved by sway: the move is followed (a window mapped without a frame counts as
// framed with nothing) and stored. The next start asks for that place, but sway puts every
// floating X window it maps in the middle of the output and centres it again at each request of
// a mapped one: the program takes sway's word, keeps the stored size, and follows and stores the
// next move as well.
TEST_F(SwayPlacement, FloatedAndMovedTheMoveIsStoredStartAfterStart) {
  const int lefts[] = {300, 520};
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start + 1));
    Start();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Size(Client()), "678x53") << "the designed client size, then the stored one";
    const std::string move =
        "floating enable, move position " + std::to_string(lefts[start]) + " 200";
    ASSERT_TRUE(sway_->Command(SwayCriteria(main_.id) + move));
    ASSERT_TRUE(sway_->WaitForTree([&](const TSwayTree& t) {
      for (const TSwayView& v : t.views)
        if (v.id == main_.id)
          return v.floating && v.outer.Left == lefts[start] && v.outer.Top == 200;
      return false;
    })) << Describe(sway_->View(main_.id)->outer);
    // The X client inside sway's title bar and borders, where Xwayland has it.
    TRect moved;
    ASSERT_TRUE(sway_->WaitForTree([&](const TSwayTree&) {
      moved = Client();
      return moved.Left > lefts[start] && moved.Top > 200;
    })) << Describe(moved);
    Close();
    ASSERT_FALSE(HasFatalFailure());
    const std::optional<TRect> stored = Stored();
    ASSERT_TRUE(stored) << "nothing stored";
    EXPECT_EQ(Describe(*stored), Describe(moved)) << "not the client rectangle where sway moved it";
  }
}

}  // namespace
}  // namespace morvik
