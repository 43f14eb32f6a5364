// A private headless sway for end-to-end tests: sway 1.7 (or the sway of a root of
// scripts/desktops.sh) with its headless backend and software renderer, Xwayland on demand, real
// Wayland and X clients spawned on it, and an IPC connection of its own to look at and drive them.
// sway refuses to run as root: it and its clients run as the unprivileged user 65534 in a private
// runtime directory; the test process (root in CI) reaches their sockets.
//
//   morvik::testing::SwaySession sway;
//   int64_t foot = sway.SpawnWindow({"foot", "-a", "sized"}, "sized");   // con_id, 0: failed
//   std::optional<morvik::TSwayView> v = sway.View(foot);
//
// Every wait is bounded and wakes on sway's window events, re-checking its condition in short
// slices; a wait that runs out returns false or 0. The destructor ends sway and every client.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/sway/swayipc.h"

namespace morvik::testing {

class SwaySession {
 public:
  // Throws std::runtime_error when sway or its Xwayland does not come up in time.
  explicit SwaySession(int start_timeout_ms = 20000);
  ~SwaySession();
  SwaySession(const SwaySession&) = delete;
  SwaySession& operator=(const SwaySession&) = delete;

  const std::string& SocketPath() const { return socket_; }  // SWAYSOCK
  const std::string& WaylandDisplay() const { return wayland_; }
  const std::string& XDisplay() const { return x_; }  // Xwayland's ":N"
  const std::string& RuntimeDir() const { return dir_; }
  // The environment a program of this session sees (for the tool under test).
  std::map<std::string, std::string> Environment() const;

  // Starts argv[0] as the session's user with the session's environment and `env` over it, in
  // a process group of its own (ended with the session); its pid, or -1.
  pid_t Spawn(const std::vector<std::string>& argv,
              const std::map<std::string, std::string>& env = {});
  // Runs `body` in a child process as the session's user (with the session's environment);
  // its result, or -1 when the child fails or outlives the time-out.
  int RunAsUser(const std::function<int()>& body, int timeout_ms = 10000);
  // The session user's id: what files a spawned program writes must be open to.
  static unsigned User();

  // Starts argv[0] as the session's user with its environment; returns the con_id of the
  // first new window whose app_id or X class is `name`, or 0 when none maps in time.
  int64_t SpawnWindow(const std::vector<std::string>& argv, const std::string& name,
                      int timeout_ms = 15000);

  std::optional<TSwayTree> Tree();
  std::optional<TSwayView> View(int64_t id);
  // Runs sway commands; false when any fails (*error: sway's text).
  bool Command(const std::string& commands, std::string* error = nullptr);
  // Waits until `ok` holds for the tree (checked at each window event and every slice).
  bool WaitForTree(const std::function<bool(const TSwayTree&)>& ok, int timeout_ms = 5000);

 private:
  void Start(int start_timeout_ms);
  // Ends every process started and removes the runtime directory; again, it does nothing.
  void Stop();
  std::optional<std::string> Request(uint32_t type, const std::string& payload);
  bool WaitEvents(const std::function<bool()>& ok, int timeout_ms);
  pid_t SpawnAsUser(const std::vector<std::string>& argv, const std::string& log,
                    const std::map<std::string, std::string>& env = {});
  // In a child: drops to the session's user and sets the session's environment.
  void BecomeUser(const std::map<std::string, std::string>& env);
  // In a child: the session's environment, `env` over it.
  void SessionEnvironment(const std::map<std::string, std::string>& env);

  std::string dir_, socket_, wayland_, x_;
  pid_t sway_ = -1;
  std::vector<pid_t> clients_;
  int fd_ = -1;      // requests and replies
  int events_ = -1;  // subscribed to window events
  TSwayFrameReader eventReader_;
};

}  // namespace morvik::testing
