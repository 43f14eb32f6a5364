#include "platform/desktop/sway/swaywindowsystem.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/core/deadline.h"

namespace morvik {

namespace {

// sway answers a request within a frame or two; a peer silent for this long is gone.
constexpr int kReplyTimeoutMs = 3000;
// How often Settle looks at the tree.
constexpr int kSettleSliceMs = 10;
// How many times Settle asks for the size again before it leaves the window at the client's.
constexpr int kSettleAsks = 3;

using Clock = std::chrono::steady_clock;

int Connect(const std::string& path, std::string* error) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    *error = "socket path too long";
    return -1;
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::strerror(errno);
    return -1;
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    *error = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The next frame on fd, waiting until the deadline; nothing on a time-out, a closed socket or
// broken framing.
std::optional<TSwayMessage> ReadFrame(int fd, TSwayFrameReader& reader,
                                      Clock::time_point deadline) {
  for (;;) {
    if (auto m = reader.Next()) return m;
    if (reader.Failed()) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, MsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    reader.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
}

// One request and its reply on a socket that carries nothing else.
std::optional<std::string> Request(int fd, uint32_t type, std::string_view payload) {
  if (fd < 0 || !WriteAll(fd, EncodeSwayMessage(type, payload))) return std::nullopt;
  TSwayFrameReader reader;
  const std::optional<TSwayMessage> m =
      ReadFrame(fd, reader, Clock::now() + std::chrono::milliseconds(kReplyTimeoutMs));
  if (!m || m->type != type || reader.Pending() != 0) return std::nullopt;
  return m->payload;
}

bool Activates(uint32_t showCmd) {
  return showCmd != SW_SHOWNOACTIVATE && showCmd != SW_SHOWNA;
}

}  // namespace

std::unique_ptr<TSwayWindowSystem> TSwayWindowSystem::Open(const std::string& socketPath,
                                                           std::string* error) {
  std::string why;
  const int fd = Connect(socketPath, &why);
  if (fd < 0) {
    if (error) *error = "cannot connect: " + why;
    return nullptr;
  }
  std::unique_ptr<TSwayWindowSystem> ws(new TSwayWindowSystem(socketPath, fd));
  if (!ws->Tree()) {
    if (error) *error = "no window tree in sway's answer";
    return nullptr;
  }
  return ws;
}

TSwayWindowSystem::TSwayWindowSystem(std::string socketPath, int fd)
    : socketPath_(std::move(socketPath)), fd_(fd) {}

TSwayWindowSystem::~TSwayWindowSystem() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<TSwayTree> TSwayWindowSystem::Tree() {
  const std::optional<std::string> reply = Request(fd_, kSwayGetTree, {});
  if (!reply) {
    // The socket may be out of step after a time-out: the next call starts afresh.
    ::close(fd_);
    std::string ignored;
    fd_ = Connect(socketPath_, &ignored);
    return std::nullopt;
  }
  return ParseSwayTree(*reply, nullptr);
}

bool TSwayWindowSystem::Run(const std::string& commands) {
  const std::optional<std::string> reply = Request(fd_, kSwayRunCommand, commands);
  return reply && ParseSwayCommandReply(*reply, nullptr);
}

const TSwayView* TSwayWindowSystem::ViewOf(const TSwayTree& tree, HWND window) const {
  const int64_t* conId = handles_.KeyOf(window);
  if (!conId) return nullptr;
  for (const TSwayView& v : tree.views)
    if (v.id == *conId) return &v;
  return nullptr;
}

HWND TSwayWindowSystem::WindowFromPoint(TPoint point) {
  const std::optional<TSwayTree> tree = Tree();
  if (!tree) return nullptr;
  const TSwayView* v = SwayViewAt(*tree, point);
  // Over one of our own windows there is nothing to resize (not the window behind it).
  if (!v || v->pid == static_cast<int64_t>(::getpid())) return nullptr;
  return handles_.HandleOf(v->id);
}

HWND TSwayWindowSystem::GetParent(HWND) {
  // Every view is a top-level window; the containers around it are layout, not owners.
  return nullptr;
}

HWND TSwayWindowSystem::GetDesktopWindow() {
  return handles_.Desktop();
}

bool TSwayWindowSystem::IsWindow(HWND window) {
  if (window == GetDesktopWindow()) return true;
  const std::optional<TSwayTree> tree = Tree();
  return tree && ViewOf(*tree, window) != nullptr;
}

bool TSwayWindowSystem::GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) {
  if (!placement || placement->length != sizeof(WINDOWPLACEMENT)) return false;
  const std::optional<TSwayTree> tree = Tree();
  const TSwayView* v = tree ? ViewOf(*tree, window) : nullptr;
  if (!v) return false;
  placement->flags = 0;
  placement->showCmd = v->fullscreen ? SW_SHOWFULLSCREEN
                       : v->floating ? SW_SHOWNORMAL
                                     : SW_SHOWTILED;
  placement->ptMinPosition = {-1, -1};
  placement->ptMaxPosition = {-1, -1};
  placement->rcNormalPosition = v->outer;
  return true;
}

bool TSwayWindowSystem::SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement) {
  if (!placement || placement->length != sizeof(WINDOWPLACEMENT)) return false;
  const uint32_t cmd = placement->showCmd;
  const bool fullscreen = cmd == SW_SHOWFULLSCREEN || cmd == SW_SHOWMAXIMIZED;  // = SW_MAXIMIZE
  if (!ShowsNormal(cmd) && cmd != SW_SHOWTILED && !fullscreen) return false;
  const std::optional<TSwayTree> tree = Tree();
  const TSwayView* v = tree ? ViewOf(*tree, window) : nullptr;
  if (!v) return false;
  const int64_t id = v->id;
  const TRect& r = placement->rcNormalPosition;
  const std::string place = "floating enable, resize set width " +
                            std::to_string(r.Right - r.Left) + " px height " +
                            std::to_string(r.Bottom - r.Top) + " px, move position " +
                            std::to_string(r.Left) + " " + std::to_string(r.Top);
  // A tiled window made floating for a size from fullscreen, where showCmd has no room for
  // "tiled" as well, keeps that in a mark of sway's own (one starting with "_" is never
  // drawn): going back to fullscreen later, from this process or another, tiles it again.
  const std::string mark = "_brelvane_tiled_" + std::to_string(id);
  const bool marked = std::find(v->marks.begin(), v->marks.end(), mark) != v->marks.end();
  const std::string unmark = marked ? ", unmark " + mark : "";
  std::string commands = SwayCriteria(id);
  if (ShowsNormal(cmd)) {
    commands += "fullscreen disable, " + place;
    commands += v->fullscreen && !v->floating ? ", mark --add " + mark : unmark;
  } else if (cmd == SW_SHOWTILED) {
    commands += "fullscreen disable, floating disable" + unmark;
  } else if (v->floating && marked) {
    commands += "fullscreen disable, floating disable, fullscreen enable" + unmark;
  } else if (v->floating) {
    // Its floating rectangle first: sway gives it back when the window leaves fullscreen.
    commands += "fullscreen disable, " + place + ", fullscreen enable";
  } else {
    commands += "fullscreen enable";
  }
  if (Activates(cmd)) commands += ", focus";
  if (!Run(commands)) return false;
  timedOut_ = false;
  if (ShowsNormal(cmd) && !Settle(window, r, SwayCriteria(id) + place)) return false;
  // sway's tree has the new layout as soon as the commands ran; it is read back to see that
  // the window is still there and holds the state asked for.
  const std::optional<TSwayTree> after = Tree();
  const TSwayView* now = after ? ViewOf(*after, window) : nullptr;
  if (!now) return false;
  return now->fullscreen == fullscreen && (fullscreen || now->floating == ShowsNormal(cmd));
}

bool TSwayWindowSystem::Settle(HWND window, const TRect& asked, const std::string& again) {
  // The first look counts as a change: a client answering an earlier configure right after the
  // commands ran may already have been given its own size.
  std::optional<TRect> seen;
  int asks = 0;
  Clock::time_point quietUntil{};
  for (;;) {
    const std::optional<TSwayTree> tree = Tree();
    const TSwayView* v = tree ? ViewOf(*tree, window) : nullptr;
    if (!v) return false;
    if (v->outer != seen) {
      seen = v->outer;
      quietUntil = Clock::now() + std::chrono::milliseconds(settleMs_);
      if (v->outer != asked) {
        if (asks == kSettleAsks) {
          timedOut_ = true;  // the client went on taking a size of its own
          return true;
        }
        ++asks;
        if (!Run(again)) return false;
        // sway lays the size out at once; only the client's answer changes it again. An
        // unchanged tree after the ask is sway's own refusal (its limits), told by the caller.
        continue;
      }
    }
    if (MsLeft(quietUntil) <= 0) return true;
    pollfd none{-1, 0, 0};
    ::poll(&none, 0, std::min(kSettleSliceMs, MsLeft(quietUntil)));
  }
}

HWND TSwayWindowSystem::HandleOfNativeWindow(uint64_t native_id) {
  const std::optional<TSwayTree> tree = Tree();
  if (!tree || native_id == 0) return nullptr;
  for (const TSwayView& v : tree->views)
    if (v.xwindow == native_id) return handles_.HandleOf(v.id);
  return nullptr;
}

HWND TSwayWindowSystem::HandleOfWindowId(uint64_t id) {
  const std::optional<TSwayTree> tree = Tree();
  if (!tree) return nullptr;
  for (const TSwayView& v : tree->views)
    if (static_cast<uint64_t>(v.id) == id) return handles_.HandleOf(v.id);
  return nullptr;
}

uint64_t TSwayWindowSystem::WindowIdOfHandle(HWND window) {
  const std::optional<TSwayTree> tree = Tree();
  const TSwayView* v = tree ? ViewOf(*tree, window) : nullptr;
  return v ? static_cast<uint64_t>(v->id) : 0;
}

HWND TSwayWindowSystem::ActiveWindow() {
  const std::optional<TSwayTree> tree = Tree();
  if (!tree) return nullptr;
  for (const TSwayView& v : tree->views)
    if (v.focused) return handles_.HandleOf(v.id);
  return nullptr;
}

TSwayWindowSystem::TPickResult TSwayWindowSystem::PickWindow(HWND* window, TPoint*,
                                                             void (*ready)(void*), void* context) {
  *window = nullptr;
  std::string why;
  const int events = Connect(socketPath_, &why);
  if (events < 0) return TPickResult::GrabFailed;
  const std::optional<std::string> reply = Request(events, kSwaySubscribe, "[\"window\"]");
  if (!reply || !ParseSwaySuccess(*reply)) {
    ::close(events);
    return TPickResult::GrabFailed;
  }
  if (ready) ready(context);
  TSwayFrameReader reader;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(pickMs_);
  TPickResult result = TPickResult::Cancelled;
  while (const std::optional<TSwayMessage> m = ReadFrame(events, reader, deadline)) {
    if (m->type != kSwayWindowEvent) continue;
    const std::optional<TSwayWindowEvent> e = ParseSwayWindowEvent(m->payload);
    if (!e || e->change != "focus") continue;
    *window = HandleOfWindowId(static_cast<uint64_t>(e->id));
    result = TPickResult::Picked;
    break;
  }
  ::close(events);
  return result;
}

}  // namespace morvik
