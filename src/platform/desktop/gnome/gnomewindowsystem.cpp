#include "platform/desktop/gnome/gnomewindowsystem.h"

#include <unistd.h>

#include <utility>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>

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

std::string ConnectionName() {
  static int n = 0;
  return "brelvane-gnome-" + std::to_string(++n);
}

// The reply's single text argument; nothing for an error or another signature.
std::optional<std::string> Text(const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1 ||
      reply.arguments().at(0).typeId() != QMetaType::QString)
    return std::nullopt;
  return reply.arguments().at(0).toString().toStdString();
}

}  // namespace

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
                                                             bool* extensionMissing,
                                                             const std::string& busAddress) {
  if (extensionMissing) *extensionMissing = false;
  auto fail = [&](const std::string& why) -> std::unique_ptr<TGnomeWindowSystem> {
    if (error) *error = why;
    return nullptr;
  };
  std::unique_ptr<TGnomeWindowSystem> ws(new TGnomeWindowSystem(ConnectionName()));
  std::string why;
  const std::optional<QDBusConnection> bus =
      ConnectToShell(ws->connection_, busAddress, kGnomeShellService, &why);
  if (!bus) return fail(why);
  const QDBusMessage reply = bus->call(Call("List"), QDBus::Block, kCallTimeoutMs);
  if (reply.type() == QDBusMessage::ErrorMessage) {
    const QDBusError::ErrorType type = QDBusError(reply).type();
    if (type == QDBusError::UnknownObject || type == QDBusError::UnknownMethod ||
        type == QDBusError::UnknownInterface) {
      if (extensionMissing) *extensionMissing = true;
      return fail(std::string("the GNOME Shell extension ") + kGnomeExtensionUuid +
                  " does not answer (" + reply.errorMessage().toStdString() + ")");
    }
    return fail("GNOME Shell does not answer: " + reply.errorMessage().toStdString());
  }
  if (!ws->Windows()) return fail("the GNOME Shell extension sends no window list");
  return ws;
}

TGnomeWindowSystem::TGnomeWindowSystem(std::string connection)
    : connection_(std::move(connection)) {}

TGnomeWindowSystem::~TGnomeWindowSystem() {
  // After the application object, Qt's D-Bus has ended with it: nothing is left to undo.
  if (QCoreApplication::instance())
    QDBusConnection::disconnectFromBus(QString::fromStdString(connection_));
}

std::optional<std::vector<TListedWindow>> TGnomeWindowSystem::Windows() {
  const std::optional<std::string> json =
      Text(QDBusConnection(QString::fromStdString(connection_))
               .call(Call("List"), QDBus::Block, kCallTimeoutMs));
  if (!json) return std::nullopt;
  std::optional<TListReply> reply = ParseListReply(*json, nullptr);
  if (!reply || reply->kind != TListReply::TKind::Windows) return std::nullopt;
  return std::move(reply->windows);
}

std::optional<TListReply> TGnomeWindowSystem::Place(const TListedWindow& window, const TRect& frame,
                                                    const char* state, bool activate) {
  const QVariantList args = {QString::fromStdString(window.id),
                             frame.Left,
                             frame.Top,
                             frame.Right - frame.Left,
                             frame.Bottom - frame.Top,
                             QString::fromLatin1(state),
                             activate,
                             static_cast<uint>(settleMs_ > 0 ? settleMs_ : 0)};
  const std::optional<std::string> json =
      Text(QDBusConnection(QString::fromStdString(connection_))
               .call(Call("Place", args), QDBus::Block, kPlaceTimeoutMs + settleMs_));
  if (!json) return std::nullopt;
  return ParseListReply(*json, nullptr);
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
  const QDBusMessage reply =
      QDBusConnection(QString::fromStdString(connection_))
          .call(Call("Pick", {static_cast<uint>(pickMs_)}), QDBus::Block, pickMs_ + 1000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 3)
    return TPickResult::GrabFailed;
  if (!reply.arguments().at(0).toBool()) return TPickResult::Cancelled;
  const TPoint at{reply.arguments().at(1).toInt(), reply.arguments().at(2).toInt()};
  if (point) *point = at;
  *window = WindowFromPoint(at);
  return TPickResult::Picked;
}

}  // namespace morvik
