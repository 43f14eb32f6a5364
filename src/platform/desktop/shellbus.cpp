/*
 * Opens a named D-Bus connection, to the session bus or to an explicit bus address, and returns it
 * only when the given service is registered there. Each failure gives nothing and writes its
 * reason through `why` when that pointer is not null.
 */
#include "platform/desktop/shellbus.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusError>

namespace morvik {

std::optional<QDBusConnection> ConnectToShell(const std::string& name,
                                              const std::string& busAddress, const char* service,
                                              std::string* why) {
  auto fail = [&](const std::string& text) -> std::optional<QDBusConnection> {
    if (why) *why = text;
    return std::nullopt;
  };
  if (!QCoreApplication::instance()) return fail("no application object for D-Bus");
  const QString connection = QString::fromStdString(name);
  QDBusConnection bus =
      busAddress.empty()
          ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection)
          : QDBusConnection::connectToBus(QString::fromStdString(busAddress), connection);
  if (!bus.isConnected()) return fail("no session bus: " + bus.lastError().message().toStdString());
  // A bus without an interface object counts as a missing service, so it is never dereferenced.
  if (!bus.interface() || !bus.interface()->isServiceRegistered(QLatin1String(service)))
    return fail(std::string(service) + " is not on the session bus");
  return bus;
}

}  // namespace morvik
