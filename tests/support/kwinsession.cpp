#include "support/kwinsession.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QEventLoop>
#include <QVariantMap>

#include "support/childprocess.h"

namespace morvik::testing {

namespace {

constexpr const char* kKWinBinary = "/usr/bin/kwin_wayland";

QCoreApplication* gApp = nullptr;

}  // namespace

void KWinQtEnvironment::SetUp() {
  static int argc = 1;
  static char name[] = "kwin-test";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) gApp = new QCoreApplication(argc, argv);
}

void KWinQtEnvironment::TearDown() {
  delete gApp;
  gApp = nullptr;
}

KWinSession::KWinSession(int start_timeout_ms) {
  try {
    Start(start_timeout_ms);
  } catch (...) {
    // No destructor runs for an object whose constructor throws: end what was started.
    Stop();
    throw;
  }
}

KWinSession::~KWinSession() {
  Stop();
}

void KWinSession::Start(int start_timeout_ms) {
  char tmpl[] = "/tmp/morvik-kwin-XXXXXX";
  if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  ::chmod(dir_.c_str(), 0700);
  const auto deadline = Clock::now() + std::chrono::milliseconds(start_timeout_ms);

  // The session's own bus: KWin's scripting and window info live on it.
  const std::string socket = dir_ + "/bus";
  bus_ = "unix:path=" + socket;
  dbus_ = SpawnLogged({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus_},
                      dir_ + "/dbus.log", {});
  if (dbus_ < 0) throw std::runtime_error("cannot start dbus-daemon");
  child::AwaitStart(dbus_, "dbus-daemon", dir_ + "/dbus.log", deadline,
                    [&] { return std::filesystem::exists(socket); });

  // Frames drawn by the Oxygen decoration (Breeze's is not installed).
  std::filesystem::create_directories(dir_ + "/config");
  {
    std::ofstream c(dir_ + "/config/kwinrc");
    c << "[org.kde.kdecoration2]\nlibrary=org.kde.oxygen\n";
  }
  const std::string kwin = dir_ + "/kwin_wayland";
  std::error_code copied;
  std::filesystem::copy_file(kKWinBinary, kwin, copied);
  if (copied) throw std::runtime_error(std::string("cannot copy ") + kKWinBinary);
  ::chmod(kwin.c_str(), 0755);
  // KWin starts the program after its arguments once Wayland and Xwayland are up, with their
  // displays in its environment: it writes them where the test reads them.
  // (A script file: KWin would read the options of an inline "sh -c" as its own.)
  const std::string report = dir_ + "/report";
  {
    std::ofstream r(report);
    r << "#!/bin/sh\n"
      << child::ReportCommand({"WAYLAND_DISPLAY", "DISPLAY", "XAUTHORITY"}, dir_ + "/displays")
      << "\n";
  }
  ::chmod(report.c_str(), 0755);
  kwin_ = SpawnLogged(
      {kwin, "--virtual", "--xwayland", "--width", "1280", "--height", "1024", "--socket",
       "wayland-kwin", "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities", report},
      dir_ + "/kwin.log",
      {{"KWIN_WAYLAND_NO_PERMISSION_CHECKS", "1"}, {"XDG_CONFIG_HOME", dir_ + "/config"}});
  if (kwin_ < 0) throw std::runtime_error("cannot start kwin_wayland");
  std::string displays;
  child::AwaitStart(kwin_, "kwin_wayland", dir_ + "/kwin.log", deadline, [&] {
    displays = ReadFile(dir_ + "/displays");
    return !displays.empty();
  });
  std::istringstream in(displays);
  in >> wayland_ >> x_ >> xauthority_;
  if (wayland_.empty() || x_.empty())
    throw std::runtime_error("KWin's session has no Wayland or X display: " + displays);

  connection_ = "kwinsession-" + dir_;
  if (!QDBusConnection::connectToBus(QString::fromStdString(bus_),
                                     QString::fromStdString(connection_))
           .isConnected())
    throw std::runtime_error("cannot reach the session's bus");
  std::string why;
  windows_ = TKWinWindowSystem::Open(&why, bus_);
  if (!windows_) throw std::runtime_error("KWin's scripting does not answer: " + why);
}

void KWinSession::Stop() {
  windows_.reset();
  if (!connection_.empty()) QDBusConnection::disconnectFromBus(QString::fromStdString(connection_));
  connection_.clear();
  for (pid_t c : clients_) child::EndGroup(c);
  clients_.clear();
  child::EndGroup(kwin_);
  kwin_ = -1;
  child::EndGroup(dbus_);
  dbus_ = -1;
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  dir_.clear();
}

std::map<std::string, std::string> KWinSession::Environment() const {
  return {{"DBUS_SESSION_BUS_ADDRESS", bus_},
          {"WAYLAND_DISPLAY", wayland_},
          {"DISPLAY", x_},
          {"XAUTHORITY", xauthority_},
          {"XDG_RUNTIME_DIR", dir_},
          {"XDG_SESSION_TYPE", "wayland"},
          {"XDG_CURRENT_DESKTOP", "KDE"},
          {"SWAYSOCK", ""},
          {"BRELVANE_WINDOW_SYSTEM", ""}};
}

pid_t KWinSession::SpawnLogged(const std::vector<std::string>& argv, const std::string& log,
                               const std::map<std::string, std::string>& env) {
  return child::Spawn(argv, log, [&] {
    child::SetEnvironment(dir_,
                          {{"DBUS_SESSION_BUS_ADDRESS", bus_},
                           {"WAYLAND_DISPLAY", wayland_},
                           {"DISPLAY", x_},
                           {"XAUTHORITY", xauthority_}},
                          env);
  });
}

bool KWinSession::Until(const std::function<bool()>& ok, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!ok()) {
    if (MsLeft(deadline) == 0) return false;
    // Lets Qt deliver D-Bus messages meanwhile; wakes after a slice for changes no message
    // announces.
    QEventLoop loop;
    loop.processEvents(QEventLoop::AllEvents, std::min(kSliceMs, MsLeft(deadline)));
    Pause(std::min(kSliceMs, MsLeft(deadline)));
  }
  return true;
}

std::string KWinSession::Log() const {
  return ReadFile(dir_ + "/kwin.log") + "\n-- clients:\n" + ReadFile(dir_ + "/clients.log");
}

pid_t KWinSession::Spawn(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env) {
  const pid_t pid = SpawnLogged(argv, dir_ + "/clients.log", env);
  if (pid > 0) clients_.push_back(pid);
  return pid;
}

std::string KWinSession::SpawnWindow(const std::vector<std::string>& argv, const std::string& name,
                                     const std::map<std::string, std::string>& env,
                                     int timeout_ms) {
  std::set<std::string> before;
  if (const auto list = windows_->Windows())
    for (const TListedWindow& w : *list) before.insert(w.id);
  if (Spawn(argv, env) < 0) return {};
  std::string found;
  Until(
      [&] {
        if (const auto list = windows_->Windows())
          for (const TListedWindow& w : *list)
            if (w.resourceClass == name && !before.count(w.id)) found = w.id;
        return !found.empty();
      },
      timeout_ms);
  return found;
}

std::optional<KWinSession::Info> KWinSession::WindowInfo(const std::string& uuid) {
  QDBusMessage m = QDBusMessage::createMethodCall(
      QStringLiteral("org.kde.KWin"), QStringLiteral("/KWin"), QStringLiteral("org.kde.KWin"),
      QStringLiteral("getWindowInfo"));
  m.setArguments({QString::fromStdString(uuid)});
  const QDBusMessage r =
      QDBusConnection(QString::fromStdString(connection_)).call(m, QDBus::Block, 3000);
  if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) return std::nullopt;
  const QVariantMap map = qdbus_cast<QVariantMap>(r.arguments().at(0));
  if (map.isEmpty()) return std::nullopt;
  auto num = [&](const char* key) {
    return static_cast<int32_t>(map.value(QLatin1String(key)).toDouble());
  };
  Info i;
  i.frame = {num("x"), num("y"), num("x") + num("width"), num("y") + num("height")};
  i.maximized = map.value(QStringLiteral("maximizeHorizontal")).toInt() != 0 &&
                map.value(QStringLiteral("maximizeVertical")).toInt() != 0;
  i.minimized = map.value(QStringLiteral("minimized")).toBool();
  i.keepAbove = map.value(QStringLiteral("keepAbove")).toBool();
  return i;
}

bool KWinSession::WaitForInfo(const std::string& uuid, const std::function<bool(const Info&)>& ok,
                              int timeout_ms) {
  return Until(
      [&] {
        const std::optional<Info> i = WindowInfo(uuid);
        return i && ok(*i);
      },
      timeout_ms);
}

bool KWinSession::Activate(const std::string& uuid, int timeout_ms) {
  const std::string js =
      "var cs = workspace.clientList();\n"
      "for (var i = 0; i < cs.length; ++i)\n"
      "  if (cs[i].internalId.toString() == \"" +
      uuid + "\") workspace.activeClient = cs[i];\n";
  return RunScript(
      js,
      [&] {
        if (const auto list = windows_->Windows())
          for (const TListedWindow& w : *list)
            if (w.id == uuid) return w.active;
        return false;
      },
      timeout_ms);
}

bool KWinSession::RunScript(const std::string& js, const std::function<bool()>& done,
                            int timeout_ms) {
  const std::string name = "test-" + std::to_string(++scripts_);
  const std::string file = dir_ + "/" + name + ".js";
  {
    std::ofstream out(file);
    out << js;
  }
  QDBusConnection bus(QString::fromStdString(connection_));
  auto call = [&](const QString& path, const QString& interface, const QString& method,
                  const QVariantList& args) {
    QDBusMessage m =
        QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), path, interface, method);
    m.setArguments(args);
    return bus.call(m, QDBus::Block, 3000);
  };
  const QDBusMessage loaded = call(
      QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"),
      QStringLiteral("loadScript"), {QString::fromStdString(file), QString::fromStdString(name)});
  if (loaded.type() != QDBusMessage::ReplyMessage || loaded.arguments().isEmpty()) return false;
  // (Not the script's own /<id>: KWin hands an unloaded script's id on to the next one.)
  call(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"),
       QStringLiteral("start"), {});

  const bool ok = Until(done, timeout_ms);
  call(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"),
       QStringLiteral("unloadScript"), {QString::fromStdString(name)});
  return ok;
}

}  // namespace morvik::testing
