// The desktop-shell sessions of the end-to-end tests end every process they started, also the
// ones that no process group of theirs holds any more.
#include "support/shellsession.h"

#include <string>

#include <gtest/gtest.h>

#include "support/childprocess.h"

namespace morvik::testing {
namespace {

const ::testing::Environment* const kQt =
    ::testing::AddGlobalTestEnvironment(new ShellQtEnvironment);

std::string Describe(const std::vector<pid_t>& pids) {
  std::string text;
  for (pid_t p : pids) {
    std::string cmd = ReadFile("/proc/" + std::to_string(p) + "/cmdline");
    for (char& c : cmd)
      if (c == '\0') c = ' ';
    text += std::to_string(p) + " " + cmd + "\n";
  }
  return text;
}

// A GTK client has the session's bus start the accessibility bus: at-spi-bus-launcher and a
// dbus-daemon of its own, children of the bus. Every process of the session is gone once it has
// ended, none left running or as a zombie (their parents end first, and the init of a container
// may never reap them).
TEST(ShellSessionEnd, LeavesNoProcessBehind) {
  std::string dir;
  std::vector<pid_t> started;
  {
    std::unique_ptr<ShellSession> s = ShellSession::Start(ShellKind::KWin);
    dir = s->Environment().at("XDG_RUNTIME_DIR");
    ASSERT_FALSE(
        s->SpawnWindow({"zenity", "--info", "--text=left"}, "zenity", {{"GDK_BACKEND", "wayland"}})
            .empty())
        << s->Log();
    // The accessibility bus comes up soon after the window.
    s->Until([&] { return Describe(child::ProcessesOf(dir)).find("at-spi") != std::string::npos; },
             5000);
    started = child::ProcessesOf(dir);
    ASSERT_NE(Describe(started).find("at-spi"), std::string::npos) << Describe(started);
  }
  for (pid_t p : started) {
    const std::string stat = ReadFile("/proc/" + std::to_string(p) + "/stat");
    EXPECT_TRUE(stat.empty()) << "left behind: " << stat;
  }
}

}  // namespace
}  // namespace morvik::testing
