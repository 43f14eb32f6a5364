/*
 * Talks over D-Bus to a shell extension's object on GNOME Shell to list windows, place one, read
 * monitors and run a pick. Open creates the object on a freshly named Qt connection and probes the
 * extension with List. When the extension's object is missing, Open asks GNOME Shell itself why
 * before giving up. Every later call blocks on that same named connection and passes its reply
 * through Heard, which latches lost_ and calls the lost handler once per loss. Replies carrying
 * JSON text are read by ParseListReply, monitors arrive as a typed array, and lookups by point go
 * to the base class.
 */
#include "platform/desktop/gnome/gnomewindowsystem.h"

#include <unistd.h>

#include <utility>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariantMap>

#include "platform/desktop/shellbus.h"

namespace morvik {

namespace {

// A question to the extension: answered within a frame or two.
constexpr int kCallTimeoutMs = 3000;
// A placement waits inside the shell for each of up to three client commits (2 s each at
// most) and for an X11 client's late answer.
constexpr int kPlaceTimeoutMs = 3 * 2000 + 1000;

QDBusMessage Call(const char* method, const QVariantList& args = {}) {
  QDBusMessage m = QDBusMessage::createMethodCall(
      QLatin1String(kGnomeShellService), QLatin1String(kGnomeWindowsPath),
      QLatin1String(kGnomeWindowsInterface), QLatin1String(method));
  m.setArguments(args);
  return m;
}

// Each call gives a new numbered name, ending -1, then -2, so each instance owns its Qt connection
// and its destructor's disconnectFromBus by name leaves other instances' connections open.
std::string ConnectionName() {
  static int n = 0;
  return "brelvane-gnome-" + std::to_string(++n);
}

// An error that says the extension's object is not there: not installed, not enabled, or
// switched off since.
bool ObjectGone(const QDBusMessage& reply) {
  // Only the three unknown-object, unknown-method and unknown-interface errors count; a timeout or
  // any other error gives false.
  if (reply.type() != QDBusMessage::ErrorMessage) return false;
  const QDBusError::ErrorType type = QDBusError(reply).type();
  return type == QDBusError::UnknownObject || type == QDBusError::UnknownMethod ||
         type == QDBusError::UnknownInterface;
}

// What GNOME Shell says of the extension when its object does not answer: why, and the trouble.
// GNOME Shell's extension states: 1 enabled, 2 disabled, 3 error, 4 out of date, 6 initialized
// (installed, never enabled), 99 uninstalled; no state at all when it has never seen it.
TGnomeTrouble ExtensionTrouble(const QDBusConnection& bus, std::string* why) {
  QDBusMessage info = QDBusMessage::createMethodCall(
      QLatin1String(kGnomeShellService), QStringLiteral("/org/gnome/Shell"),
      QStringLiteral("org.gnome.Shell.Extensions"), QStringLiteral("GetExtensionInfo"));
  info.setArguments({QString::fromLatin1(kGnomeExtensionUuid)});
  // Both questions block for up to kCallTimeoutMs each, so this diagnosis can take about 6 s
  // against a slow shell.
  const QDBusMessage reply = bus.call(info, QDBus::Block, kCallTimeoutMs);
  QDBusMessage version = QDBusMessage::createMethodCall(
      QLatin1String(kGnomeShellService), QStringLiteral("/org/gnome/Shell"),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  version.setArguments({QStringLiteral("org.gnome.Shell"), QStringLiteral("ShellVersion")});
  const QDBusMessage shell = bus.call(version, QDBus::Block, kCallTimeoutMs);
  // A failed property read leaves the version as "?" in the texts below instead of failing the
  // diagnosis.
  const std::string shellVersion =
      shell.type() == QDBusMessage::ReplyMessage && shell.arguments().size() == 1
          ? qvariant_cast<QDBusVariant>(shell.arguments().at(0)).variant().toString().toStdString()
          : std::string("?");
  QVariantMap map;
  if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1)
    map = qdbus_cast<QVariantMap>(reply.arguments().at(0));
  // A failed reply or a map without "state" leaves state at 0, which is reported as an extension
  // GNOME Shell does not see.
  const int state = map.value(QStringLiteral("state"), 0).toInt();
  const std::string error = map.value(QStringLiteral("error")).toString().toStdString();
  switch (state) {
    case 4:
      *why = "GNOME Shell " + shellVersion +
             " refuses the installed extension as out of date (its shell-version list does not "
             "name this version)";
      return TGnomeTrouble::ExtensionOutOfDate;
    case 3:
      *why = "the extension failed to start in GNOME Shell " + shellVersion + ": " + error;
      return TGnomeTrouble::ExtensionFailed;
    case 0:
    case 99:
      *why = "GNOME Shell " + shellVersion +
             " does not see the extension (not installed where "
             "it reads extensions, or installed since it started)";
      return TGnomeTrouble::ExtensionMissing;
    // Every other state, 1, 2 and 6 among them, gives the not-enabled text.
    default:
      *why = "the extension is installed in GNOME Shell " + shellVersion + " but not enabled";
      return TGnomeTrouble::ExtensionMissing;
  }
}

// The reply's single text argument; nothing for an error or another signature.
std::optional<std::string> Text(const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1 ||
      reply.arguments().at(0).typeId() != QMetaType::QString)
    return std::nullopt;
  return reply.arguments().at(0).toString().toStdString();
}

}  // namespace

// The 15-digit cap keeps n below 10^15, so it cannot overflow uint64_t and is exact in a double;
// "4177" gives 4177, while "", "12a" and any 16-digit id give 0, as does "0" itself.
uint64_t GnomeShortId(std::string_view id) {
  if (id.empty() || id.size() > 15) return 0;
  uint64_t n = 0;
  for (const char c : id) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

std::unique_ptr<TGnomeWindowSystem> TGnomeWindowSystem::Open(std::string* error,
                                                             TGnomeTrouble* trouble,
                                                             const std::string& busAddress) {
  auto fail = [&](TGnomeTrouble t, const std::string& why) -> std::unique_ptr<TGnomeWindowSystem> {
    if (trouble) *trouble = t;
    if (error) *error = why;
    return nullptr;
  };
  // Preset so that a successful Open leaves *trouble at None; each failure below goes through
  // fail, which fills whichever outputs were given.
  if (trouble) *trouble = TGnomeTrouble::None;
  std::unique_ptr<TGnomeWindowSystem> ws(new TGnomeWindowSystem(ConnectionName()));
  std::string why;
  const std::optional<QDBusConnection> bus =
      ConnectToShell(ws->connection_, busAddress, kGnomeShellService, &why);
  if (!bus) return fail(TGnomeTrouble::ShellUnreachable, why);
  const QDBusMessage reply = bus->call(Call("List"), QDBus::Block, kCallTimeoutMs);
  // Tested before the generic error check because a missing object also arrives as an
  // ErrorMessage, and only that case is worth asking GNOME Shell about.
  if (ObjectGone(reply)) {
    const TGnomeTrouble t = ExtensionTrouble(*bus, &why);
    return fail(t, std::string("the GNOME Shell extension ") + kGnomeExtensionUuid +
                       " does not answer: " + why);
  }
  if (reply.type() == QDBusMessage::ErrorMessage)
    return fail(TGnomeTrouble::ShellUnreachable,
                "GNOME Shell does not answer: " + reply.errorMessage().toStdString());
  // A second List, through Windows, checks that the answer is a JSON window list and not just any
  // reply.
  if (!ws->Windows())
    return fail(TGnomeTrouble::ShellUnreachable, "the GNOME Shell extension sends no window list");
  return ws;
}

TGnomeWindowSystem::TGnomeWindowSystem(std::string connection)
    : connection_(std::move(connection)) {}

TGnomeWindowSystem::~TGnomeWindowSystem() {
  // After the application object, Qt's D-Bus has ended with it: nothing is left to undo.
  if (QCoreApplication::instance())
    QDBusConnection::disconnectFromBus(QString::fromStdString(connection_));
}

// lost_ latches the loss: the replies gone, gone, ok, gone call the handler twice, once per run of
// losses; timeouts and other errors leave lost_ as it is.
void TGnomeWindowSystem::Heard(const QDBusMessage& reply) {
  if (reply.type() == QDBusMessage::ReplyMessage) {
    lost_ = false;
  } else if (ObjectGone(reply) && !lost_) {
    lost_ = true;
    if (lostHandler_)
      lostHandler_(std::string("the GNOME Shell extension ") + kGnomeExtensionUuid +
                   " no longer answers (" + reply.errorMessage().toStdString() + ")");
  }
}

std::optional<std::vector<TListedWindow>> TGnomeWindowSystem::Windows() {
  const QDBusMessage reply = QDBusConnection(QString::fromStdString(connection_))
                                 .call(Call("List"), QDBus::Block, kCallTimeoutMs);
  Heard(reply);
  const std::optional<std::string> json = Text(reply);
  if (!json) return std::nullopt;
  // An error or gone JSON from the extension parses, but it is not a window list, so it gives
  // nothing, as a transport failure does.
  std::optional<TListReply> list = ParseListReply(*json, nullptr);
  if (!list || list->kind != TListReply::TKind::Windows) return std::nullopt;
  return std::move(list->windows);
}

std::optional<TListReply> TGnomeWindowSystem::Place(const TListedWindow& window, const TRect& frame,
                                                    const char* state, bool activate) {
  // Width and height come from the rect's edges, so {100, 50, 740, 530} is sent as 100, 50, 640,
  // 480. The settle time travels as an unsigned argument, so a negative settleMs_ is sent as 0.
  const QVariantList args = {QString::fromStdString(window.id),
                             frame.Left,
                             frame.Top,
                             frame.Right - frame.Left,
                             frame.Bottom - frame.Top,
                             QString::fromLatin1(state),
                             activate,
                             static_cast<uint>(settleMs_ > 0 ? settleMs_ : 0)};
  // The wait adds the settle time to the shell's worst case of 7000 ms; a settle of 250 waits up
  // to 7250 ms.
  const QDBusMessage reply =
      QDBusConnection(QString::fromStdString(connection_))
          .call(Call("Place", args), QDBus::Block, kPlaceTimeoutMs + settleMs_);
  Heard(reply);
  const std::optional<std::string> json = Text(reply);
  if (!json) return std::nullopt;
  // Every parsed kind is returned, error and gone included, for the base class to judge; only an
  // unreadable reply becomes nothing.
  return ParseListReply(*json, nullptr);
}

std::optional<std::vector<TOutputArea>> TGnomeWindowSystem::Monitors() {
  const QDBusMessage reply = QDBusConnection(QString::fromStdString(connection_))
                                 .call(Call("Monitors"), QDBus::Block, kCallTimeoutMs);
  Heard(reply);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
    return std::nullopt;
  const QDBusArgument list = qvariant_cast<QDBusArgument>(reply.arguments().at(0));
  // Checked first so that only an array of four-int structures is demarshalled below.
  if (list.currentSignature() != QLatin1String("a(iiii)")) return std::nullopt;
  std::vector<TOutputArea> monitors;
  list.beginArray();
  while (!list.atEnd()) {
    int x = 0, y = 0, width = 0, height = 0;
    list.beginStructure();
    list >> x >> y >> width >> height;
    list.endStructure();
    // Each (x, y, width, height) becomes edges: (1920, 0, 2560, 1440) gives {1920, 0, 4480, 1440};
    // the output's name stays empty.
    monitors.push_back({"", {x, y, x + width, y + height}});
  }
  list.endArray();
  return monitors;
}

HWND TGnomeWindowSystem::WindowFromPoint(TPoint point) {
  // Read at each drop: monitors and scales may change while the program runs.
  const std::optional<std::vector<TOutputArea>> monitors = Monitors();
  // Without a monitor list, the point goes through a default-constructed map; an empty xDisplay_
  // passes null to XRootOutputs.
  const TXwaylandMap map =
      monitors
          ? TXwaylandMap(XRootOutputs(xDisplay_.empty() ? nullptr : xDisplay_.c_str()), *monitors)
          : TXwaylandMap();
  return TListedWindowSystem::WindowFromPoint(map.ToLogical(point));
}

uint64_t TGnomeWindowSystem::ShortId(std::string_view id) const {
  return GnomeShortId(id);
}

TGnomeWindowSystem::TPickResult TGnomeWindowSystem::PickWindow(HWND* window, TPoint* point,
                                                               void (*ready)(void*),
                                                               void* context) {
  *window = nullptr;
  // The shell takes the pointer when the call arrives; the prompt comes just before.
  if (ready) ready(context);
  // The D-Bus wait runs 1 s past the pick time passed to the shell, leaving room for its answer
  // after a pick that uses the full time.
  const QDBusMessage reply =
      QDBusConnection(QString::fromStdString(connection_))
          .call(Call("Pick", {static_cast<uint>(pickMs_)}), QDBus::Block, pickMs_ + 1000);
  Heard(reply);
  // A good reply is (picked, x, y); an error, a timeout or any other shape counts as a failed
  // grab, and picked false counts as a cancel.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 3)
    return TPickResult::GrabFailed;
  if (!reply.arguments().at(0).toBool()) return TPickResult::Cancelled;
  // The shell's click is in its logical layout already.
  const TPoint at{reply.arguments().at(1).toInt(), reply.arguments().at(2).toInt()};
  if (point) *point = at;
  *window = TListedWindowSystem::WindowFromPoint(at);
  return TPickResult::Picked;
}

}  // namespace morvik
