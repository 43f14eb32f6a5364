#include "platform/desktop/kwin/kwinwindowsystem.h"

#include <unistd.h>

#include <chrono>
#include <mutex>
#include <utility>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QEventLoop>
#include <QPointer>
#include <QTemporaryFile>
#include <QTimer>
#include <QVariantMap>

namespace morvik {

namespace {

constexpr uintptr_t kDesktop = 1;
const char kKWinService[] = "org.kde.KWin";
// A call to KWin's own D-Bus methods; it answers within a frame or two.
constexpr int kCallTimeoutMs = 3000;

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

bool Minimizes(uint32_t showCmd) {
  return showCmd == SW_SHOWMINIMIZED || showCmd == SW_MINIMIZE || showCmd == SW_SHOWMINNOACTIVE ||
         showCmd == SW_FORCEMINIMIZE;
}

bool Activates(uint32_t showCmd) {
  return showCmd != SW_SHOWNOACTIVATE && showCmd != SW_SHOWNA && !Minimizes(showCmd);
}

QDBusMessage Call(const char* path, const char* interface, const char* method,
                  const QVariantList& args = {}) {
  QDBusMessage m = QDBusMessage::createMethodCall(QLatin1String(kKWinService), QLatin1String(path),
                                                  QLatin1String(interface), QLatin1String(method));
  m.setArguments(args);
  return m;
}

}  // namespace

// Our object the scripts call back: Result(token, json). Answers are kept until taken; the
// nested loop waiting for one is woken at each.
class TKWinReceiver final : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override {
    return QStringLiteral(
        "<interface name=\"org.brelvane.KWinScript\"><method name=\"Result\">"
        "<arg name=\"token\" type=\"s\" direction=\"in\"/>"
        "<arg name=\"json\" type=\"s\" direction=\"in\"/></method></interface>");
  }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != QLatin1String(kKWinReplyInterface) ||
        message.member() != QLatin1String(kKWinReplyMethod) || message.arguments().size() != 2)
      return false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      answers_.emplace_back(message.arguments().at(0).toString().toStdString(),
                            message.arguments().at(1).toString().toStdString());
      if (loop_) QMetaObject::invokeMethod(loop_, "quit", Qt::QueuedConnection);
    }
    connection.send(message.createReply());
    return true;
  }
  // The first answer to `token` not taken yet, taken now.
  std::optional<std::string> Take(const std::string& token) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = answers_.begin(); it != answers_.end(); ++it) {
      if (it->first != token) continue;
      std::string json = std::move(it->second);
      answers_.erase(it);
      return json;
    }
    return std::nullopt;
  }
  // Drops what is left of a script's answers (and any other's that came too late).
  void Clear() {
    const std::lock_guard<std::mutex> lock(mutex_);
    answers_.clear();
  }
  void SetLoop(QEventLoop* loop) {
    const std::lock_guard<std::mutex> lock(mutex_);
    loop_ = loop;
  }

 private:
  std::mutex mutex_;  // answers_ and loop_: D-Bus may deliver from its own thread
  std::vector<std::pair<std::string, std::string>> answers_;  // (token, json), oldest first
  QPointer<QEventLoop> loop_;  // the loop waiting for an answer, or null
};

namespace {

// Our own connection to the session bus: its unique name is where scripts call back.
QDBusConnection Bus(const std::string& name) {
  return QDBusConnection(QString::fromStdString(name));
}

std::string ConnectionName() {
  static int n = 0;
  return "brelvane-kwin-" + std::to_string(++n);
}

// Waits in a nested loop (no user input) until `ready` gives an answer or the time runs out.
std::optional<std::string> WaitAnswer(TKWinReceiver& receiver, const std::string& token,
                                      int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (std::optional<std::string> json = receiver.Take(token)) return json;
    const int left = MsLeft(deadline);
    if (left == 0) return std::nullopt;
    QEventLoop loop;
    QTimer::singleShot(left, &loop, &QEventLoop::quit);
    receiver.SetLoop(&loop);
    // An answer that came between Take and SetLoop has not woken this loop: look again.
    if (std::optional<std::string> json = receiver.Take(token)) {
      receiver.SetLoop(nullptr);
      return json;
    }
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    receiver.SetLoop(nullptr);
  }
}

}  // namespace

std::unique_ptr<TKWinWindowSystem> TKWinWindowSystem::Open(std::string* error,
                                                           const std::string& busAddress) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<TKWinWindowSystem> {
    if (error) *error = why;
    return nullptr;
  };
  if (!QCoreApplication::instance()) return fail("no application object to take KWin's answers");
  std::unique_ptr<TKWinWindowSystem> ws(new TKWinWindowSystem());
  const QString name = QString::fromStdString(ws->service_);
  QDBusConnection bus =
      busAddress.empty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                         : QDBusConnection::connectToBus(QString::fromStdString(busAddress), name);
  if (!bus.isConnected()) return fail("no session bus: " + bus.lastError().message().toStdString());
  if (!bus.interface() || !bus.interface()->isServiceRegistered(QLatin1String(kKWinService)))
    return fail("org.kde.KWin is not on the session bus");
  if (!bus.registerVirtualObject(QLatin1String(kKWinReplyPath), ws->receiver_.get()))
    return fail("cannot register our object on the session bus");
  if (!ws->Windows()) return fail("KWin does not run our scripts");
  return ws;
}

TKWinWindowSystem::TKWinWindowSystem()
    : receiver_(std::make_unique<TKWinReceiver>()), service_(ConnectionName()) {}

TKWinWindowSystem::~TKWinWindowSystem() {
  // After the application object, Qt's D-Bus has ended with it: nothing is left to undo.
  if (!QCoreApplication::instance()) return;
  QDBusConnection bus = Bus(service_);
  bus.unregisterObject(QLatin1String(kKWinReplyPath));
  QDBusConnection::disconnectFromBus(QString::fromStdString(service_));
}

std::optional<TKWinReply> TKWinWindowSystem::RunScript(const std::string& body, int* moreMs,
                                                       bool* more) {
  QDBusConnection bus = Bus(service_);
  const std::string n = std::to_string(++scripts_);
  // The script's name in KWin, and the token its answer carries.
  const std::string name = "brelvane-" + std::to_string(::getpid()) + "-" + n;
  const std::string& token = name;
  // KWin reads the file when the script runs, after loadScript: it lives until the unload.
  QTemporaryFile file(QDir::tempPath() + QStringLiteral("/brelvane-kwin-XXXXXX.js"));
  if (!file.open()) return std::nullopt;
  const std::string js = KWinScript(body, bus.baseService().toStdString(), token);
  if (file.write(js.data(), static_cast<qint64>(js.size())) != static_cast<qint64>(js.size()) ||
      !file.flush())
    return std::nullopt;
  const QDBusMessage loaded = bus.call(Call("/Scripting", "org.kde.kwin.Scripting", "loadScript",
                                            {file.fileName(), QString::fromStdString(name)}),
                                       QDBus::Block, kCallTimeoutMs);
  if (loaded.type() != QDBusMessage::ReplyMessage || loaded.arguments().isEmpty())
    return std::nullopt;
  const int id = loaded.arguments().at(0).toInt();
  std::optional<TKWinReply> reply;
  if (id >= 0) {
    // Scripting.start runs the scripts loaded and not yet running: ours. Not the script's own
    // object (/<id>, Script.run): KWin gives an unloaded script's id to the next one while the
    // unloaded one's object may still hold that path, and a run sent there is lost.
    const QDBusMessage ran = bus.call(Call("/Scripting", "org.kde.kwin.Scripting", "start"),
                                      QDBus::Block, kCallTimeoutMs);
    if (ran.type() == QDBusMessage::ReplyMessage) {
      if (const std::optional<std::string> json = WaitAnswer(*receiver_, token, replyMs_))
        reply = ParseKWinReply(*json, nullptr);
      if (reply && moreMs && more) *more = WaitAnswer(*receiver_, token, *moreMs).has_value();
    }
  }
  bus.call(
      Call("/Scripting", "org.kde.kwin.Scripting", "unloadScript", {QString::fromStdString(name)}),
      QDBus::Block, kCallTimeoutMs);
  receiver_->Clear();
  return reply;
}

std::optional<std::vector<TKWinWindow>> TKWinWindowSystem::Windows() {
  std::optional<TKWinReply> reply = RunScript(KWinListBody());
  if (!reply || reply->kind != TKWinReply::TKind::Windows) return std::nullopt;
  return std::move(reply->windows);
}

std::optional<bool> TKWinWindowSystem::Maximized(const std::string& uuid) {
  const QDBusMessage info = Bus(service_).call(
      Call("/KWin", "org.kde.KWin", "getWindowInfo", {QString::fromStdString(uuid)}), QDBus::Block,
      kCallTimeoutMs);
  if (info.type() != QDBusMessage::ReplyMessage || info.arguments().isEmpty()) return std::nullopt;
  const QVariantMap map = qdbus_cast<QVariantMap>(info.arguments().at(0));
  if (map.isEmpty()) return std::nullopt;
  // Each direction is a flag of KWin's maximize mode (an integer, not a boolean).
  return map.value(QStringLiteral("maximizeHorizontal")).toInt() != 0 &&
         map.value(QStringLiteral("maximizeVertical")).toInt() != 0;
}

HWND TKWinWindowSystem::HandleOf(const std::string& uuid) {
  auto [it, added] = handles_.try_emplace(uuid, next_);
  if (added) uuids_.emplace(next_++, uuid);
  return reinterpret_cast<HWND>(it->second);
}

const TKWinWindow* TKWinWindowSystem::WindowOf(const std::vector<TKWinWindow>& windows,
                                               HWND window) const {
  const auto it = uuids_.find(reinterpret_cast<uintptr_t>(window));
  if (it == uuids_.end()) return nullptr;
  for (const TKWinWindow& w : windows)
    if (w.uuid == it->second) return &w;
  return nullptr;
}

HWND TKWinWindowSystem::WindowFromPoint(TPoint point) {
  const std::optional<std::vector<TKWinWindow>> windows = Windows();
  if (!windows) return nullptr;
  const TKWinWindow* w = KWinWindowAt(*windows, point, static_cast<int64_t>(::getpid()));
  return w ? HandleOf(w->uuid) : nullptr;
}

HWND TKWinWindowSystem::GetParent(HWND) {
  // Transient windows are listed and placed on their own; none is walked up to its owner.
  return nullptr;
}

HWND TKWinWindowSystem::GetDesktopWindow() {
  return reinterpret_cast<HWND>(kDesktop);
}

bool TKWinWindowSystem::IsWindow(HWND window) {
  if (window == GetDesktopWindow()) return true;
  const std::optional<std::vector<TKWinWindow>> windows = Windows();
  return windows && WindowOf(*windows, window) != nullptr;
}

bool TKWinWindowSystem::GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) {
  if (!placement || placement->length != sizeof(WINDOWPLACEMENT)) return false;
  const std::optional<std::vector<TKWinWindow>> windows = Windows();
  const TKWinWindow* w = windows ? WindowOf(*windows, window) : nullptr;
  if (!w) return false;
  const bool maximized = Maximized(w->uuid).value_or(false);
  placement->flags = w->minimized && maximized ? WPF_RESTORETOMAXIMIZED : 0;
  placement->showCmd = w->minimized ? SW_SHOWMINIMIZED
                       : maximized  ? SW_SHOWMAXIMIZED
                                    : SW_SHOWNORMAL;
  placement->ptMinPosition = {-1, -1};
  placement->ptMaxPosition = {-1, -1};
  placement->rcNormalPosition = w->frame;
  return true;
}

bool TKWinWindowSystem::SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement) {
  if (!placement || placement->length != sizeof(WINDOWPLACEMENT)) return false;
  const uint32_t cmd = placement->showCmd;
  const bool maximize = cmd == SW_SHOWMAXIMIZED;  // = SW_MAXIMIZE
  if (!ShowsNormal(cmd) && !maximize && !Minimizes(cmd)) return false;
  const std::optional<std::vector<TKWinWindow>> windows = Windows();
  const TKWinWindow* w = windows ? WindowOf(*windows, window) : nullptr;
  if (!w) return false;
  const std::string uuid = w->uuid;
  const bool x11 = w->xid != 0;
  const char* state = maximize ? "maximized" : Minimizes(cmd) ? "minimized" : "normal";
  timedOut_ = false;
  int settle = settleMs_;
  bool answered = false;
  const std::optional<TKWinReply> reply =
      RunScript(KWinPlaceBody(uuid, placement->rcNormalPosition, Maximized(uuid).value_or(false),
                              state, Activates(cmd)),
                x11 ? &settle : nullptr, &answered);
  if (!reply) {
    // The client did not answer in time (or KWin did not): what was done stands.
    timedOut_ = true;
    return IsWindow(window);
  }
  if (reply->kind != TKWinReply::TKind::Ok) return false;
  // The state asked for is read back: the window may have refused it, or be gone.
  const std::optional<std::vector<TKWinWindow>> after = Windows();
  const TKWinWindow* now = after ? WindowOf(*after, window) : nullptr;
  if (!now || now->minimized != Minimizes(cmd)) return false;
  return !maximize || Maximized(uuid).value_or(false);
}

HWND TKWinWindowSystem::HandleOfNativeWindow(uint64_t native_id) {
  const std::optional<std::vector<TKWinWindow>> windows = Windows();
  if (!windows || native_id == 0) return nullptr;
  for (const TKWinWindow& w : *windows)
    if (w.xid == native_id) return HandleOf(w.uuid);
  return nullptr;
}

HWND TKWinWindowSystem::HandleOfWindowId(uint64_t id) {
  const std::optional<std::vector<TKWinWindow>> windows = Windows();
  if (!windows || id == 0) return nullptr;
  for (const TKWinWindow& w : *windows)
    if (KWinShortId(w.uuid) == id) return HandleOf(w.uuid);
  return nullptr;
}

uint64_t TKWinWindowSystem::WindowIdOfHandle(HWND window) {
  const auto it = uuids_.find(reinterpret_cast<uintptr_t>(window));
  if (it == uuids_.end() || !IsWindow(window)) return 0;
  return KWinShortId(it->second);
}

HWND TKWinWindowSystem::ActiveWindow() {
  const std::optional<std::vector<TKWinWindow>> windows = Windows();
  if (!windows) return nullptr;
  for (const TKWinWindow& w : *windows)
    if (w.active) return HandleOf(w.uuid);
  return nullptr;
}

TKWinWindowSystem::TPickResult TKWinWindowSystem::PickWindow(HWND* window, TPoint* point,
                                                             void (*ready)(void*), void* context) {
  *window = nullptr;
  QDBusConnection bus = Bus(service_);
  // KWin takes the pointer when the call arrives; the prompt comes just before.
  if (ready) ready(context);
  const QDBusMessage info =
      bus.call(Call("/KWin", "org.kde.KWin", "queryWindowInfo"), QDBus::Block, pickMs_);
  if (info.type() != QDBusMessage::ReplyMessage || info.arguments().isEmpty())
    return TPickResult::Cancelled;  // Escape, or no click in time
  const QVariantMap map = qdbus_cast<QVariantMap>(info.arguments().at(0));
  const std::string uuid = map.value(QStringLiteral("uuid")).toString().toStdString();
  if (point) {
    // The window's left/top: KWin does not say where the click was.
    point->X = map.value(QStringLiteral("x")).toInt();
    point->Y = map.value(QStringLiteral("y")).toInt();
  }
  const std::optional<std::vector<TKWinWindow>> windows = Windows();
  if (windows)
    for (const TKWinWindow& w : *windows)
      if (w.uuid == uuid && w.pid != static_cast<int64_t>(::getpid())) *window = HandleOf(uuid);
  return TPickResult::Picked;
}

}  // namespace morvik
