// The KWin window system against a real headless KWin: who may answer in KWin's name. KWin's
// scripts call our object back on the session bus, where any program can call it too.
#include "platform/desktop/kwin/kwinwindowsystem.h"

#include <unistd.h>

#include <memory>
#include <string>

#include <QDBusConnection>
#include <QDBusMessage>

#include <gtest/gtest.h>

#include "support/kwinsession.h"
#include "support/shellsession.h"

namespace morvik {
namespace {

const ::testing::Environment* const kQt =
    ::testing::AddGlobalTestEnvironment(new testing::ShellQtEnvironment);

// Another program on the session bus calls Result with the token of our next script and a
// made-up list (one window, covering the screen): it is refused with a D-Bus error, and the
// next list is KWin's own.
TEST(KWinAnswers, OnlyKWinsOwnNameIsBelieved) {
  testing::KWinSession kwin;
  const std::string bus = kwin.Environment().at("DBUS_SESSION_BUS_ADDRESS");
  std::string why;
  std::unique_ptr<TKWinWindowSystem> ws = TKWinWindowSystem::Open(&why, bus);
  ASSERT_TRUE(ws) << why;
  ASSERT_TRUE(ws->Windows());  // the open's script and this one: the next one is the third

  QDBusConnection other =
      QDBusConnection::connectToBus(QString::fromStdString(bus), QStringLiteral("intruder"));
  ASSERT_TRUE(other.isConnected());
  const std::string token = "brelvane-" + std::to_string(::getpid()) + "-3";
  const QString fake = QStringLiteral(
      R"({"windows": [{"id": "{made-up}", "pid": 1, "xid": 0, "cls": "fake", "x": 0, "y": 0,)"
      R"( "w": 1280, "h": 1024, "min": false, "normal": true, "shown": true, "stack": 99,)"
      R"( "active": true}]})");
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromStdString(ws->BusName()), QLatin1String(kKWinReplyPath),
      QLatin1String(kKWinReplyInterface), QLatin1String(kKWinReplyMethod));
  call.setArguments({QString::fromStdString(token), fake});
  const QDBusMessage answer = other.call(call, QDBus::BlockWithGui, 3000);
  EXPECT_EQ(answer.type(), QDBusMessage::ErrorMessage);
  EXPECT_EQ(answer.errorName().toStdString(), "org.freedesktop.DBus.Error.AccessDenied");

  const auto windows = ws->Windows();
  ASSERT_TRUE(windows) << ws->ScriptError();
  for (const TListedWindow& w : *windows) EXPECT_NE(w.id, "{made-up}");
  QDBusConnection::disconnectFromBus(QStringLiteral("intruder"));
}

}  // namespace
}  // namespace morvik
