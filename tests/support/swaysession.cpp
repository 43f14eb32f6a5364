/*
 * Runs a headless sway compositor as an unprivileged user and talks to it over its IPC socket.
 * Start makes a private folder owned by that user, writes a config whose exec line reports the
 * Wayland and X display names to a file, and starts sway. It then opens two connections: fd_ for
 * requests and replies, and events_ subscribed to window events. Tree, View and Command use fd_,
 * while waits block on events_ so that they wake when a window changes. Stop ends the clients,
 * then sway, and removes the folder; the constructor also calls it when the start fails.
 */
#include "support/swaysession.h"

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/childprocess.h"

namespace morvik::testing {

namespace {

constexpr uid_t kUser = 65534;  // nobody

// Returns -1 when the path does not fit sun_path with room for the terminating zero that the
// zeroed addr supplies. SOCK_CLOEXEC keeps the descriptor out of spawned children.
int Connect(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Loops because send may take only part of the buffer. MSG_NOSIGNAL turns a closed peer into an
// error return instead of a SIGPIPE that would end the test.
bool SendAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until the reader has a frame, up to the deadline.
std::optional<TSwayMessage> Receive(int fd, TSwayFrameReader& reader, Clock::time_point deadline) {
  for (;;) {
    // Frames already buffered by an earlier read come out before any blocking, so a recv that
    // carried two frames loses neither.
    if (auto m = reader.Next()) return m;
    if (reader.Failed()) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    // poll gets the milliseconds left, so a passed deadline returns at once; a timeout and an
    // error both end with nothing.
    if (::poll(&p, 1, MsLeft(deadline)) <= 0) return std::nullopt;
    char buf[65536];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // A zero means sway closed the connection.
    if (n <= 0) return std::nullopt;
    reader.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
  }
}

}  // namespace

SwaySession::SwaySession(int start_timeout_ms) {
  try {
    Start(start_timeout_ms);
  } catch (...) {
    // No destructor runs for an object whose constructor throws: end what was started.
    Stop();
    throw;
  }
}

void SwaySession::Start(int start_timeout_ms) {
  child::AdoptOrphans();
  std::string tmpl = TempDir() + "/morvik-sway-XXXXXX";
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  // Sway and its clients run as this user and create their sockets in the folder, which serves as
  // their XDG_RUNTIME_DIR.
  if (::chown(dir_.c_str(), kUser, kUser) != 0 || ::chmod(dir_.c_str(), 0700) != 0)
    throw std::runtime_error("cannot give " + dir_ + " to the session's user");
  // The config: a fixed output, titles and borders as sway draws them by default, Xwayland
  // started with sway, and the displays written where the test reads them.
  const std::string config = dir_ + "/config";
  {
    // The stream closes at the end of the block, before the chmod and before sway reads the file.
    std::ofstream c(config);
    c << "xwayland force\n"
         "output HEADLESS-1 resolution 1280x1024 position 0 0\n"
         "focus_follows_mouse no\n"
         "exec sh -c '"
      << child::ReportCommand({"WAYLAND_DISPLAY", "DISPLAY"}, dir_ + "/displays") << "'\n";
  }
  ::chmod(config.c_str(), 0644);
  // In a desktop root, sway is started there by root and becomes the user on its way in.
  sway_ = child::DesktopRoot().empty()
              ? SpawnAsUser({"sway", "-c", config}, dir_ + "/sway.log")
              : child::Spawn(child::CompositorCommand({"sway", "-c", config}, kUser),
                             dir_ + "/sway.log", [&] { SessionEnvironment({}); });
  if (sway_ < 0) throw std::runtime_error("cannot start sway");
  // Sway names its IPC socket after the user id and its own pid, so the path is predicted from the
  // spawned pid.
  socket_ = dir_ + "/sway-ipc." + std::to_string(kUser) + "." + std::to_string(sway_) + ".sock";

  const auto deadline = Clock::now() + std::chrono::milliseconds(start_timeout_ms);
  // sway's socket and the displays its first exec writes.
  std::string displays;
  // Both must be ready: the connection is retried each pass until it succeeds and is then kept,
  // and the displays file must be non-empty.
  child::AwaitStart(sway_, "sway", dir_ + "/sway.log", deadline, [&] {
    if (fd_ < 0) fd_ = Connect(socket_);
    displays = ReadFile(dir_ + "/displays");
    return fd_ >= 0 && !displays.empty();
  });
  std::istringstream in(displays);
  in >> wayland_ >> x_;
  // Events need a connection of their own: once it is subscribed, sway writes event frames on it
  // that would mix with the replies on fd_.
  events_ = Connect(socket_);
  if (events_ < 0 || !SendAll(events_, EncodeSwayMessage(kSwaySubscribe, "[\"window\"]")))
    throw std::runtime_error("cannot subscribe to sway's window events");
  // The reply goes through eventReader_, the same reader that later waits use, so any bytes it
  // buffered past this frame are kept.
  const auto reply = Receive(events_, eventReader_, deadline);
  if (!reply || !ParseSwaySuccess(reply->payload))
    throw std::runtime_error("sway refused the subscription");
  if (wayland_.empty() || x_.empty())
    throw std::runtime_error("sway's session has no Wayland or X display: " + wayland_ + " " + x_);
}

SwaySession::~SwaySession() {
  Stop();
}

// Also runs on a partly started session: clients_ may be empty, and descriptors of -1 are skipped.
void SwaySession::Stop() {
  std::vector<pid_t> groups = clients_;
  groups.push_back(sway_);
  for (pid_t c : clients_) child::EndGroup(c);
  clients_.clear();
  if (fd_ >= 0) ::close(fd_);
  if (events_ >= 0) ::close(events_);
  fd_ = events_ = -1;
  child::EndGroup(sway_);
  sway_ = -1;
  child::ReapOrphans(groups);
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  dir_.clear();
}

std::map<std::string, std::string> SwaySession::Environment() const {
  return {{"SWAYSOCK", socket_},
          {"WAYLAND_DISPLAY", wayland_},
          {"DISPLAY", x_},
          {"XDG_RUNTIME_DIR", dir_},
          {"XDG_SESSION_TYPE", "wayland"},
          {"XDG_CURRENT_DESKTOP", "sway"},
          {"BRELVANE_WINDOW_SYSTEM", ""}};
}

unsigned SwaySession::User() {
  return kUser;
}

void SwaySession::BecomeUser(const std::map<std::string, std::string>& env) {
  // Only root drops privileges. Groups go first, then the gid, then the uid, because a process
  // that is no longer root cannot change its groups or gid. Any failure exits the child with 126
  // instead of letting it run on as root.
  if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(kUser, kUser, kUser) != 0 ||
                          ::setresuid(kUser, kUser, kUser) != 0))
    ::_exit(126);
  SessionEnvironment(env);
}

void SwaySession::SessionEnvironment(const std::map<std::string, std::string>& env) {
  child::SetEnvironment(dir_,
                        {{"WLR_BACKENDS", "headless"},
                         {"WLR_LIBINPUT_NO_DEVICES", "1"},
                         {"WLR_RENDERER", "pixman"},
                         {"WAYLAND_DISPLAY", wayland_},
                         {"DISPLAY", x_},
                         {"SWAYSOCK", socket_}},
                        env);
}

pid_t SwaySession::SpawnAsUser(const std::vector<std::string>& argv, const std::string& log,
                               const std::map<std::string, std::string>& env) {
  return child::Spawn(argv, log, [&] { BecomeUser(env); });
}

std::optional<std::string> SwaySession::Request(uint32_t type, const std::string& payload) {
  if (fd_ < 0 || !SendAll(fd_, EncodeSwayMessage(type, payload))) return std::nullopt;
  TSwayFrameReader reader;
  // Each request has a fresh reader and a five-second limit; a reply of another type counts as
  // failure.
  const auto m = Receive(fd_, reader, Clock::now() + std::chrono::seconds(5));
  if (!m || m->type != type) return std::nullopt;
  return m->payload;
}

std::optional<TSwayTree> SwaySession::Tree() {
  const auto reply = Request(kSwayGetTree, "");
  if (!reply) return std::nullopt;
  // Returns the first view with that id and fetches the whole tree on every call.
  return ParseSwayTree(*reply, nullptr);
}

std::optional<TSwayView> SwaySession::View(int64_t id) {
  const auto tree = Tree();
  if (!tree) return std::nullopt;
  for (const TSwayView& v : tree->views)
    if (v.id == id) return v;
  return std::nullopt;
}

bool SwaySession::Command(const std::string& commands, std::string* error) {
  const auto reply = Request(kSwayRunCommand, commands);
  // False when the request fails or when sway's reply reports failure; the parser fills `error`.
  return reply && ParseSwayCommandReply(*reply, error);
}

bool SwaySession::WaitEvents(const std::function<bool()>& ok, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!ok()) {
    if (MsLeft(deadline) == 0) return false;
    // Wakes at the next window event, or after a slice for changes sway sends none for.
    const auto slice = std::min(deadline, Clock::now() + std::chrono::milliseconds(kSliceMs));
    // Drains every event that arrives before the slice ends and discards it, because events serve
    // only to wake the loop; when Receive returns nothing, ok is checked again.
    while (Receive(events_, eventReader_, slice)) {
    }
  }
  return true;
}

bool SwaySession::WaitForTree(const std::function<bool(const TSwayTree&)>& ok, int timeout_ms) {
  return WaitEvents(
      [&] {
        const auto tree = Tree();
        return tree && ok(*tree);
      },
      timeout_ms);
}

pid_t SwaySession::Spawn(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env) {
  const pid_t pid = SpawnAsUser(argv, dir_ + "/clients.log", env);
  if (pid > 0) clients_.push_back(pid);
  return pid;
}

int SwaySession::RunAsUser(const std::function<int()>& body, int timeout_ms) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // The child becomes the user, and body's result becomes its exit code.
    BecomeUser({});
    ::_exit(body());
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  // Polls with WNOHANG every kSliceMs. At the deadline the child is killed and reaped, so no
  // zombie stays behind.
  while (::waitpid(pid, &status, WNOHANG) != pid) {
    if (MsLeft(deadline) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      return -1;
    }
    Pause(kSliceMs);
  }
  // A child ended by a signal also gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int64_t SwaySession::SpawnWindow(const std::vector<std::string>& argv, const std::string& name,
                                 int timeout_ms) {
  // 0 means no window was found; a failed spawn returns at once.
  if (Spawn(argv) < 0) return 0;
  int64_t found = 0;
  WaitForTree(
      [&](const TSwayTree& t) {
        for (const TSwayView& v : t.views)
          if (v.appId == name) found = v.id;
        return found != 0;
      },
      timeout_ms);
  return found;
}

}  // namespace morvik::testing
