#include "platform/desktop/kwin/kwinwindowsystem.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <utility>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QEventLoop>
#include <QPointer>
#include <QTemporaryFile>
#include <QTimer>

#include "platform/core/deadline.h"
#include "platform/desktop/shellbus.h"
#include "platform/desktop/xwaylandmap.h"

namespace morvik {

namespace {

const char kKWinService[] = "org.kde.KWin";
// A call to KWin's own D-Bus methods; it answers within a frame or two.
constexpr int kCallTimeoutMs = 3000;

using Clock = std::chrono::steady_clock;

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
      // Only KWin's own answers are believed: any program on the bus can call us, and a made-up
      // window list would send a resize to a window of its choosing.
      if (kwin_.isEmpty() || message.service() != kwin_) {
        connection.send(
            message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                     QStringLiteral("only KWin answers these calls")));
        return true;
      }
      answers_.emplace_back(message.arguments().at(0).toString().toStdString(),
                            message.arguments().at(1).toString().toStdString());
      if (loop_) QMetaObject::invokeMethod(loop_, "quit", Qt::QueuedConnection);
    }
    connection.send(message.createReply());
    return true;
  }
  // The unique bus name of the KWin that runs our scripts (the sender of its own replies).
  void SetKWin(const QString& uniqueName) {
    const std::lock_guard<std::mutex> lock(mutex_);
    kwin_ = uniqueName;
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
  QString kwin_;               // KWin's unique name; "" until it has answered a call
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
  std::string why;
  std::optional<QDBusConnection> bus = ConnectToShell(ws->service_, busAddress, kKWinService, &why);
  if (!bus) return fail(why);
  ws->busName_ = bus->baseService().toStdString();
  if (!bus->registerVirtualObject(QLatin1String(kKWinReplyPath), ws->receiver_.get()))
    return fail("cannot register our object on the session bus");
  if (!ws->Windows())
    return fail("KWin does not run our scripts" +
                (ws->scriptError_.empty() ? std::string() : ": " + ws->scriptError_));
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

std::optional<TListReply> TKWinWindowSystem::RunScript(const std::string& body, int* moreMs,
                                                       bool* more) {
  QDBusConnection bus = Bus(service_);
  const std::string n = std::to_string(++scripts_);
  // The script's name in KWin, and the token its answer carries.
  const std::string name = "brelvane-" + std::to_string(::getpid()) + "-" + n;
  const std::string& token = name;
  auto fail = [&](const std::string& why) -> std::optional<TListReply> {
    scriptError_ = why;
    return std::nullopt;
  };
  // KWin reads the file when the script runs, after loadScript: it lives until the unload.
  QTemporaryFile file(QDir::tempPath() + QStringLiteral("/brelvane-kwin-XXXXXX.js"));
  if (!file.open()) return fail("cannot write a script in " + QDir::tempPath().toStdString());
  const std::string js = KWinScript(body, bus.baseService().toStdString(), token);
  if (file.write(js.data(), static_cast<qint64>(js.size())) != static_cast<qint64>(js.size()) ||
      !file.flush())
    return fail("cannot write a script in " + QDir::tempPath().toStdString());
  const QDBusMessage loaded = bus.call(Call("/Scripting", "org.kde.kwin.Scripting", "loadScript",
                                            {file.fileName(), QString::fromStdString(name)}),
                                       QDBus::Block, kCallTimeoutMs);
  if (loaded.type() != QDBusMessage::ReplyMessage || loaded.arguments().isEmpty())
    return fail("loadScript: " + loaded.errorMessage().toStdString());
  // Whoever answered a call to org.kde.KWin is KWin: its scripts call back from that name.
  receiver_->SetKWin(loaded.service());
  const int id = loaded.arguments().at(0).toInt();
  std::optional<TListReply> reply;
  std::string why = "KWin did not load the script";
  if (id >= 0) {
    // Scripting.start runs the scripts loaded and not yet running: ours. Not the script's own
    // object (/<id>, Script.run): KWin gives an unloaded script's id to the next one while the
    // unloaded one's object may still hold that path, and a run sent there is lost.
    const QDBusMessage ran = bus.call(Call("/Scripting", "org.kde.kwin.Scripting", "start"),
                                      QDBus::Block, kCallTimeoutMs);
    why = "start: " + ran.errorMessage().toStdString();
    if (ran.type() == QDBusMessage::ReplyMessage) {
      why = "no answer within " + std::to_string(replyMs_) + " ms";
      if (const std::optional<std::string> json = WaitAnswer(*receiver_, token, replyMs_)) {
        std::string bad;
        reply = ParseListReply(*json, &bad);
        why = "a broken answer (" + bad + ")";
      }
      if (reply && moreMs && more) *more = WaitAnswer(*receiver_, token, *moreMs).has_value();
    }
  }
  bus.call(
      Call("/Scripting", "org.kde.kwin.Scripting", "unloadScript", {QString::fromStdString(name)}),
      QDBus::Block, kCallTimeoutMs);
  receiver_->Clear();
  if (!reply) return fail(why);
  if (reply->kind == TListReply::TKind::Error) {
    // The script threw: what KWin's engine said is the only clue to what went wrong.
    scriptError_ = reply->error;
    std::fprintf(stderr, "brelvane: a script in KWin failed: %s\n", reply->error.c_str());
  }
  return reply;
}

HWND TKWinWindowSystem::WindowFromPoint(TPoint point) {
  std::optional<TListReply> reply = RunScript(KWinListBody());
  if (!reply || reply->kind != TListReply::TKind::Windows) return nullptr;
  // The point is in Xwayland's X root, which KWin keeps at the physical size of a scaled
  // output (scale x logical); KWin lists windows in its logical layout. Read at each drop:
  // outputs and scales may change while the program runs.
  const TXwaylandMap map =
      reply->outputs.empty() ? TXwaylandMap() : TXwaylandMap(XRootOutputs(nullptr), reply->outputs);
  const TListedWindow* w =
      ListedWindowAt(reply->windows, map.ToLogical(point), static_cast<int64_t>(::getpid()));
  return w ? HandleOf(w->id) : nullptr;
}

std::optional<std::vector<TListedWindow>> TKWinWindowSystem::Windows() {
  std::optional<TListReply> reply = RunScript(KWinListBody());
  if (!reply || reply->kind != TListReply::TKind::Windows) return std::nullopt;
  outputs_ = std::move(reply->outputs);
  return std::move(reply->windows);
}

std::optional<QVariantMap> TKWinWindowSystem::WindowInfo(const std::string& uuid) {
  const QDBusMessage info = Bus(service_).call(
      Call("/KWin", "org.kde.KWin", "getWindowInfo", {QString::fromStdString(uuid)}), QDBus::Block,
      kCallTimeoutMs);
  if (info.type() != QDBusMessage::ReplyMessage || info.arguments().isEmpty()) return std::nullopt;
  QVariantMap map = qdbus_cast<QVariantMap>(info.arguments().at(0));
  if (map.isEmpty()) return std::nullopt;
  return map;
}

std::optional<bool> TKWinWindowSystem::Maximized(const std::string& uuid) {
  const std::optional<QVariantMap> map = WindowInfo(uuid);
  if (!map) return std::nullopt;
  // Each direction is a flag of KWin's maximize mode (an integer, not a boolean).
  return map->value(QStringLiteral("maximizeHorizontal")).toInt() != 0 &&
         map->value(QStringLiteral("maximizeVertical")).toInt() != 0;
}

bool TKWinWindowSystem::GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) {
  if (!TListedWindowSystem::GetWindowPlacement(window, placement)) return false;
  const auto asked = asked_.find(window);
  if (asked == asked_.end() || placement->showCmd != SW_SHOWNORMAL ||
      placement->rcNormalPosition == asked->second.frame)
    return true;
  // The list's frame is KWin's rounded edge by edge; KWin's own has the X pixels' fractions.
  const std::optional<QVariantMap> info = WindowInfo(asked->second.uuid);
  if (!info) return true;
  auto num = [&](const char* key) { return info->value(QLatin1String(key)).toDouble(); };
  const TKWinFrame exact{num("x"), num("y"), num("width"), num("height")};
  // X pixels per logical pixel: Xwayland's X root against KWin's layout (one scale for every
  // X client).
  const double scale =
      outputs_.empty() ? 1.0 : TXwaylandMap(XRootOutputs(nullptr), outputs_).Scale();
  if (KWinFrameIsAsked(exact, asked->second.frame, scale))
    placement->rcNormalPosition = asked->second.frame;
  return true;
}

bool TKWinWindowSystem::Maximized(const TListedWindow& window) {
  return Maximized(window.id).value_or(false);
}

HWND TKWinWindowSystem::HandleOfNativeWindow(uint64_t native_id) {
  const std::optional<std::vector<TListedWindow>> windows = Windows();
  if (!windows || native_id == 0) return nullptr;
  // KWin 6 gives scripts no X window ids: an X window of this process is then its topmost
  // Xwayland window (what the program asks for is its own main window).
  const TListedWindow* ours = nullptr;
  for (const TListedWindow& w : *windows) {
    if (w.xid == native_id) return HandleOf(w.id);
    if (w.xid == 0 && w.x11 && w.pid == static_cast<int64_t>(::getpid()) && w.normal &&
        (!ours || w.stack > ours->stack))
      ours = &w;
  }
  return ours ? HandleOf(ours->id) : nullptr;
}

uint64_t TKWinWindowSystem::ShortId(std::string_view id) const {
  return KWinShortId(id);
}

std::optional<TListReply> TKWinWindowSystem::Place(const TListedWindow& window, const TRect& frame,
                                                   const char* state, bool activate) {
  // An X11 client's own answer to the size comes later: the script stays for it a while.
  int settle = settleMs_;
  bool answered = false;
  asked_[HandleOf(window.id)] = {window.id, frame};
  return RunScript(KWinPlaceBody(window.id, frame, Maximized(window), state, activate),
                   window.x11 ? &settle : nullptr, &answered);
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
  const std::optional<std::vector<TListedWindow>> windows = Windows();
  if (windows)
    for (const TListedWindow& w : *windows)
      if (w.id == uuid && w.pid != static_cast<int64_t>(::getpid())) *window = HandleOf(uuid);
  return TPickResult::Picked;
}

}  // namespace morvik
