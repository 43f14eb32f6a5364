// A private headless KWin for end-to-end tests: kwin_wayland (Plasma 5.27) on its virtual
// backend with Xwayland, the Oxygen decoration, a session bus of its own, and real Wayland and
// X clients spawned on it. The installed kwin_wayland carries a file capability that makes it
// fail as root in a container ("Operation not permitted"): a copy of it runs instead (its name
// still ends in kwin_wayland, which KWin looks for). Everything runs as the test's own user.
//
//   morvik::testing::KWinSession kwin;
//   std::string uuid = kwin.SpawnWindow({"xterm", "-class", "Sized"}, "sized");  // "": failed
//   std::optional<KWinSession::Info> i = kwin.WindowInfo(uuid);
//
// Needs a QCoreApplication (KWinQtEnvironment makes one for a test program). Every wait is
// bounded and re-checks its condition in short slices while Qt delivers D-Bus messages; a wait
// that runs out returns false or nothing. The destructor ends KWin, its bus and every client.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/desktop/kwin/kwinwindowsystem.h"

namespace morvik::testing {

// The application object the D-Bus side needs, for the whole test program:
//   ::testing::AddGlobalTestEnvironment(new KWinQtEnvironment);
class KWinQtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
};

class KWinSession {
 public:
  // Throws std::runtime_error when KWin, its bus or its Xwayland does not come up in time.
  explicit KWinSession(int start_timeout_ms = 30000);
  ~KWinSession();
  KWinSession(const KWinSession&) = delete;
  KWinSession& operator=(const KWinSession&) = delete;

  const std::string& BusAddress() const { return bus_; }
  const std::string& WaylandDisplay() const { return wayland_; }
  const std::string& XDisplay() const { return x_; }
  // The environment a program of this session sees (for the tool under test).
  std::map<std::string, std::string> Environment() const;

  // Starts argv[0] with the session's environment and `env` over it, in a process group of its
  // own (ended with the session); its pid, or -1.
  pid_t Spawn(const std::vector<std::string>& argv,
              const std::map<std::string, std::string>& env = {});
  // Spawns and returns the uuid of the first new window whose resource class is `name`, or ""
  // when none maps in time.
  std::string SpawnWindow(const std::vector<std::string>& argv, const std::string& name,
                          const std::map<std::string, std::string>& env = {},
                          int timeout_ms = 15000);

  // What KWin's D-Bus getWindowInfo says of a window (not through our scripts).
  struct Info {
    TRect frame;
    bool maximized = false;  // both directions
    bool minimized = false;
    bool keepAbove = false;  // kept above other windows (a stay-on-top window)
  };
  std::optional<Info> WindowInfo(const std::string& uuid);
  // Waits until `ok` holds for the window's info (false also when the window is gone).
  bool WaitForInfo(const std::string& uuid, const std::function<bool(const Info&)>& ok,
                   int timeout_ms = 5000);
  // Makes the window KWin's active one, and waits until KWin's list says so.
  bool Activate(const std::string& uuid, int timeout_ms = 5000);
  // Runs `js` as a KWin script and waits until `done` holds; the script is unloaded then.
  bool RunScript(const std::string& js, const std::function<bool()>& done, int timeout_ms = 5000);

  // Re-checks `ok` until it holds (true) or the time runs out (false), letting Qt deliver D-Bus
  // messages meanwhile.
  bool Until(const std::function<bool()>& ok, int timeout_ms);

  // What KWin and the clients wrote so far (for failure messages).
  std::string Log() const;

  // A window system of the test's own on this session (to list windows).
  TKWinWindowSystem& Windows() { return *windows_; }

 private:
  void Start(int start_timeout_ms);
  void Stop();
  pid_t SpawnLogged(const std::vector<std::string>& argv, const std::string& log,
                    const std::map<std::string, std::string>& env);

  std::string dir_, bus_, wayland_, x_, xauthority_;
  std::string connection_;  // the name of our own Qt D-Bus connection to the session's bus
  pid_t dbus_ = -1;
  pid_t kwin_ = -1;
  std::vector<pid_t> clients_;
  std::unique_ptr<TKWinWindowSystem> windows_;
  int scripts_ = 0;
};

}  // namespace morvik::testing
