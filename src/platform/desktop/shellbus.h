// The session bus as the backends that talk to a desktop shell over D-Bus use it (KWin, GNOME
// Shell): a connection of the backend's own, named, so that it has its own unique name and
// ends with the backend.
//
//   std::string why;
//   std::optional<QDBusConnection> bus = ConnectToShell("brelvane-kwin-1", "", "org.kde.KWin",
//                                                       &why);   // nothing: why says
#pragma once

#include <optional>
#include <string>

#include <QDBusConnection>

namespace morvik {

// Connects the connection `name` to the session bus (or to the bus at `busAddress` when it is
// not empty) and checks that `service` is on it. Nothing, with *why, when there is no
// application object (Qt's D-Bus needs one), no bus, or no such service.
std::optional<QDBusConnection> ConnectToShell(const std::string& name,
                                              const std::string& busAddress, const char* service,
                                              std::string* why);

}  // namespace morvik
