// What brelvane-resize maps while it runs: in an X11 session Xlib alone, never Qt, ICU or GLib
// (a script calls it once per window, and each of those costs milliseconds to load); the
// compositors' module, and Qt with it, only in a session that names a compositor.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "support/xsession.h"
#include "tools/resize_tool.h"

namespace morvik {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::TTool;
using testing::XSession;
using testing::XSessionOptions;

std::string MapsOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ResizeToolLibraries : public ::testing::Test {
 protected:
  void SetUp() override {
    XSessionOptions options;
    options.window_manager = false;
    x_ = std::make_unique<XSession>(options);
    env_ = {{"DISPLAY", x_->DisplayName()},
            {"XDG_SESSION_TYPE", "x11"},
            {"WAYLAND_DISPLAY", ""},
            {"BRELVANE_WINDOW_SYSTEM", ""}};
  }

  // Runs a pick, reads what the tool has mapped while it waits for the click, then cancels it
  // with Escape (exit status 7, as always).
  std::string MapsDuringPick(const std::map<std::string, std::string>& env) {
    TTool tool({"640x480", "--pick"}, env);
    EXPECT_TRUE(tool.WaitForStderr("Click the window to resize")) << tool.err;
    const std::string maps = MapsOf(tool.Pid());
    Display* dpy = XOpenDisplay(x_->DisplayName().c_str());
    EXPECT_NE(dpy, nullptr);
    if (dpy) {
      const KeyCode code = XKeysymToKeycode(dpy, XK_Escape);
      XTestFakeKeyEvent(dpy, code, True, 0);
      XTestFakeKeyEvent(dpy, code, False, 0);
      XSync(dpy, False);
      XCloseDisplay(dpy);
    }
    EXPECT_EQ(tool.Wait(), 7) << tool.err;
    return maps;
  }

  std::unique_ptr<XSession> x_;
  std::map<std::string, std::string> env_;
};

TEST_F(ResizeToolLibraries, AnX11SessionMapsNeitherQtNorIcuNorGlib) {
  const std::string maps = MapsDuringPick(env_);
  ASSERT_THAT(maps, HasSubstr("libX11.so"));  // the tool's map was read
  for (const char* library :
       {"libQt6", "libicu", "libglib-2.0", "libsystemd", "brelvane-compositors.so"})
    EXPECT_THAT(maps, Not(HasSubstr(library))) << library;
}

TEST_F(ResizeToolLibraries, ASessionNamingACompositorLoadsItsBackend) {
  // sway named, its socket missing: the module is loaded, sway does not answer, and the X11
  // layer stands in (the pick is X11's).
  const std::filesystem::path socket =
      std::filesystem::temp_directory_path() / ("morvik-no-sway-" + std::to_string(getpid()));
  std::map<std::string, std::string> env = env_;
  env["BRELVANE_WINDOW_SYSTEM"] = "sway";
  env["SWAYSOCK"] = socket.string();
  const std::string maps = MapsDuringPick(env);
  EXPECT_THAT(maps, HasSubstr("brelvane-compositors.so"));
  EXPECT_THAT(maps, HasSubstr("libQt6Core"));
}

TEST_F(ResizeToolLibraries, WithoutTheModuleACompositorIsOutOfReachAndSaysWhy) {
  // A copy of the tool in a folder of its own, where no module is beside it.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("morvik-lone-tool-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path copy = dir / "brelvane-resize";
  std::filesystem::copy_file(RESIZE_BINARY, copy,
                             std::filesystem::copy_options::overwrite_existing);
  std::map<std::string, std::string> env = env_;
  env["BRELVANE_WINDOW_SYSTEM"] = "sway";
  env["SWAYSOCK"] = (dir / "sway.sock").string();
  TTool tool({"640x480", "--window", "0x1"}, env, "", copy.string());
  EXPECT_EQ(tool.Wait(), 6) << tool.err;
  EXPECT_THAT(tool.err, HasSubstr("sway does not answer (brelvane-compositors.so not found"));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace morvik
