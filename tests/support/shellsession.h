// A private headless desktop shell for end-to-end tests (KWin, GNOME Shell): a compositor with
// Xwayland and a session bus of its own, real Wayland and X clients spawned on it, and the
// shell's own word on its windows (not the program's window layer under test). Everything runs
// as the test's own user.
//
//   std::unique_ptr<ShellSession> s = ShellSession::Start(ShellKind::KWin);
//   std::string id = s->SpawnWindow({"xterm", "-class", "Sized"}, "sized");  // "": failed
//   std::optional<ShellSession::Info> i = s->WindowInfo(id);
//
// Needs a QCoreApplication (ShellQtEnvironment makes one for a test program). Every wait is
// bounded and re-checks its condition in short slices while Qt delivers D-Bus messages; a wait
// that runs out returns false or nothing. The destructor ends the shell, its buses and every
// client.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/desktop/listedwindowsystem.h"
#include "support/hand.h"

namespace morvik::testing {

// The application object the D-Bus side needs, for the whole test program:
//   ::testing::AddGlobalTestEnvironment(new ShellQtEnvironment);
class ShellQtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
};

enum class ShellKind { KWin, Gnome };

class ShellSession {
 public:
  // Starts a session of that shell. Throws std::runtime_error when it does not come up in time.
  static std::unique_ptr<ShellSession> Start(ShellKind kind, int start_timeout_ms = 30000);
  // Why a session of that shell cannot run on this machine, or "" when it can. GNOME Shell is
  // run only when asked for (MORVIK_GNOME=1): its packages are too large for every CI run.
  static std::string Unavailable(ShellKind kind);
  static const char* Name(ShellKind kind);

  virtual ~ShellSession();
  ShellSession(const ShellSession&) = delete;
  ShellSession& operator=(const ShellSession&) = delete;

  const std::string& XDisplay() const { return x_; }
  // The environment a program of this session sees (for the program and the tool under test).
  std::map<std::string, std::string> Environment() const;

  // Starts argv[0] with the session's environment and `env` over it, in a process group of its
  // own (ended with the session); its pid, or -1.
  pid_t Spawn(const std::vector<std::string>& argv,
              const std::map<std::string, std::string>& env = {});
  // Spawns and returns the id of the first new window whose resource class is `name`, or ""
  // when none maps in time.
  std::string SpawnWindow(const std::vector<std::string>& argv, const std::string& name,
                          const std::map<std::string, std::string>& env = {},
                          int timeout_ms = 15000);

  // What the shell itself says of a window.
  struct Info {
    TRect frame;
    bool maximized = false;  // both directions
    bool minimized = false;
    bool keepAbove = false;  // kept above other windows (a stay-on-top window)
  };
  virtual std::optional<Info> WindowInfo(const std::string& id) = 0;
  // Waits until `ok` holds for the window's info (false also when the window is gone).
  bool WaitForInfo(const std::string& id, const std::function<bool(const Info&)>& ok,
                   int timeout_ms = 5000);
  // Makes the window the active one by the shell's own hand, and waits until the list says so.
  virtual bool Activate(const std::string& id, int timeout_ms = 5000) = 0;
  // Maximizes (and activates) or minimizes the window by the shell's own hand, and waits until
  // the shell says it is.
  virtual bool Maximize(const std::string& id) = 0;
  virtual bool Minimize(const std::string& id) = 0;
  // A hand of the compositor's own (virtual input devices), which moves the pointer the
  // compositor itself sees; null when the session has none (the tests then play XTest on
  // Xwayland).
  virtual std::unique_ptr<Hand> CompositorHand() { return nullptr; }
  // The id the command-line tool prints and takes for a window.
  virtual std::string ToolId(const std::string& id) const = 0;

  // Re-checks `ok` until it holds (true) or the time runs out (false), letting Qt deliver D-Bus
  // messages meanwhile.
  bool Until(const std::function<bool()>& ok, int timeout_ms);

  // What the shell and the clients wrote so far (for failure messages).
  std::string Log() const;

  // A window system of the test's own on this session (to list windows).
  TListedWindowSystem& Windows() { return *windows_; }

 protected:
  // `desktop`: XDG_CURRENT_DESKTOP for the session's programs; `log`: the shell's log's name.
  ShellSession(std::string desktop, std::string log);
  // Makes the session's folder (dir_; a bare `tmpl` is made in TempDir()) and starts its
  // session bus (bus_); then dbus-daemon's pid is in bus_pid_.
  void StartSessionBus(const std::string& tmpl, std::chrono::steady_clock::time_point deadline);
  // Connects our own Qt D-Bus connection (connection_) to the session's bus.
  void ConnectBus();
  // Ends the clients, the shell (shell_pid_), the buses and the folder; safe to call twice.
  void Stop();
  pid_t SpawnLogged(const std::vector<std::string>& argv, const std::string& log,
                    const std::map<std::string, std::string>& env);

  std::string dir_, bus_, wayland_, x_, xauthority_;
  std::string connection_;  // the name of our own Qt D-Bus connection to the session's bus
  pid_t bus_pid_ = -1;
  pid_t shell_pid_ = -1;
  std::vector<pid_t> extra_pids_;  // other daemons of the session (ended after the shell)
  std::vector<pid_t> clients_;
  std::unique_ptr<TListedWindowSystem> windows_;

 private:
  std::string desktop_;
  std::string log_;
};

}  // namespace morvik::testing
