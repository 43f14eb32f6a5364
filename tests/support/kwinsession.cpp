#include "support/kwinsession.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

#include "platform/desktop/kwin/kwinscript.h"
#include "platform/desktop/kwin/kwinwindowsystem.h"
#include "support/childprocess.h"
#ifdef MORVIK_KWIN_FAKE_INPUT
#include "support/kwinfakeinput.h"
#endif

namespace morvik::testing {

namespace {

constexpr const char* kKWinBinary = "/usr/bin/kwin_wayland";

}  // namespace

KWinSession::KWinSession(int start_timeout_ms) : ShellSession("KDE", "kwin.log") {
  try {
    Start(start_timeout_ms);
  } catch (...) {
    // No destructor runs for an object whose constructor throws: end what was started.
    Stop();
    throw;
  }
}

void KWinSession::Start(int start_timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(start_timeout_ms);
  // The session's own bus: KWin's scripting and window info live on it.
  StartSessionBus("morvik-kwin-XXXXXX", deadline);

  // Frames drawn by the Oxygen decoration (Breeze's is not installed). KWin 6.7 (not 6.3)
  // takes Xwayland's XTest through its input-emulation server and first asks the user, in a
  // window of its own, whether an X client may control the input: the tests' XTest hand would
  // wait behind that question unseen, so it is answered yes here once and for all.
  std::filesystem::create_directories(dir_ + "/config");
  {
    std::ofstream c(dir_ + "/config/kwinrc");
    c << "[org.kde.kdecoration2]\nlibrary=org.kde.oxygen\n";
    c << "[Xwayland]\nXwaylandEisNoPrompt=true\n";
  }
  const std::string kwin = dir_ + "/kwin_wayland";
  const std::string binary = child::DesktopRoot() + kKWinBinary;
  std::error_code copied;
  std::filesystem::copy_file(binary, kwin, copied);
  if (copied) throw std::runtime_error("cannot copy " + binary);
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
  std::vector<std::string> argv = {kwin,
                                   "--virtual",
                                   "--xwayland",
                                   "--width",
                                   std::to_string(kScreenWidth),
                                   "--height",
                                   std::to_string(kScreenHeight),
                                   "--socket",
                                   "wayland-kwin",
                                   "--no-lockscreen",
                                   "--no-global-shortcuts",
                                   "--no-kactivities"};
  if (const char* scale = std::getenv("MORVIK_KWIN_SCALE"); scale && *scale) {
    argv.push_back("--scale");
    argv.push_back(scale);
    WriteOutputConfig(std::strtod(scale, nullptr));
  }
  argv.push_back(report);
  shell_pid_ = SpawnLogged(
      child::CompositorCommand(argv, 0), dir_ + "/kwin.log",
      {{"KWIN_WAYLAND_NO_PERMISSION_CHECKS", "1"}, {"XDG_CONFIG_HOME", dir_ + "/config"}});
  if (shell_pid_ < 0) throw std::runtime_error("cannot start kwin_wayland");
  std::string displays;
  child::AwaitStart(shell_pid_, "kwin_wayland", dir_ + "/kwin.log", deadline, [&] {
    displays = ReadFile(dir_ + "/displays");
    return !displays.empty();
  });
  std::istringstream in(displays);
  in >> wayland_ >> x_ >> xauthority_;
  if (wayland_.empty() || x_.empty())
    throw std::runtime_error("KWin's session has no Wayland or X display: " + displays);

  ConnectBus();
  std::string why;
  windows_ = TKWinWindowSystem::Open(&why, bus_);
  if (!windows_) throw std::runtime_error("KWin's scripting does not answer: " + why);
}

void KWinSession::WriteOutputConfig(double scale) {
  if (!(scale > 0)) throw std::runtime_error("MORVIK_KWIN_SCALE is no scale");
  // The virtual output's mode, as --scale makes it: the logical size times the scale.
  const long width = std::lround(kScreenWidth * scale);
  const long height = std::lround(kScreenHeight * scale);
  std::ofstream c(dir_ + "/config/kwinoutputconfig.json");
  c << "[{\"name\": \"outputs\", \"data\": [{\"connectorName\": \"Virtual-0\", "
       "\"edidHash\": \"\", \"edidIdentifier\": \"\", \"mstPath\": \"\", "
       "\"mode\": {\"width\": "
    << width << ", \"height\": " << height << "}, \"scale\": " << scale
    << "}]},\n {\"name\": \"setups\", \"data\": [{\"lidClosed\": false, \"outputs\": "
       "[{\"enabled\": true, \"outputIndex\": 0, \"position\": {\"x\": 0, \"y\": 0}, "
       "\"priority\": 0}]}]}]\n";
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
  auto num = [&](const char* key) { return map.value(QLatin1String(key)).toDouble(); };
  // At fractional scales KWin's geometry is fractional: each edge is rounded, as the window
  // layer rounds it, so that both speak of the same whole pixels.
  auto edge = [](double v) { return static_cast<int32_t>(std::lround(v)); };
  Info i;
  i.frame = {edge(num("x")), edge(num("y")), edge(num("x") + num("width")),
             edge(num("y") + num("height"))};
  i.maximized = map.value(QStringLiteral("maximizeHorizontal")).toInt() != 0 &&
                map.value(QStringLiteral("maximizeVertical")).toInt() != 0;
  i.minimized = map.value(QStringLiteral("minimized")).toBool();
  i.keepAbove = map.value(QStringLiteral("keepAbove")).toBool();
  return i;
}

// The start of a test script: Plasma 6's names for the window list and the active window.
constexpr const char* kScriptNames =
    "var six = typeof workspace.windowList == \"function\";\n"
    "var cs = six ? workspace.windowList() : workspace.clientList();\n"
    "function activate(c) {\n"
    "  if (six) workspace.activeWindow = c; else workspace.activeClient = c;\n"
    "}\n";

bool KWinSession::Activate(const std::string& uuid, int timeout_ms) {
  const std::string js = std::string(kScriptNames) +
                         "for (var i = 0; i < cs.length; ++i)\n"
                         "  if (cs[i].internalId.toString() == \"" +
                         uuid + "\") activate(cs[i]);\n";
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

bool KWinSession::OnWindow(const std::string& uuid, const std::string& statement,
                           const std::function<bool(const Info&)>& done) {
  const std::string js = std::string(kScriptNames) +
                         "for (var i = 0; i < cs.length; ++i) {\n"
                         "  var c = cs[i];\n"
                         "  if (c.internalId.toString() == \"" +
                         uuid + "\") { " + statement + " }\n}\n";
  return RunScript(js, [&] {
    const std::optional<Info> i = WindowInfo(uuid);
    return i && done(*i);
  });
}

bool KWinSession::Maximize(const std::string& uuid) {
  return OnWindow(uuid, "activate(c); c.setMaximize(true, true);",
                  [](const Info& i) { return i.maximized; });
}

bool KWinSession::Minimize(const std::string& uuid) {
  return OnWindow(uuid, "c.minimized = true;", [](const Info& i) { return i.minimized; });
}

std::unique_ptr<Hand> KWinSession::CompositorHand() {
#ifdef MORVIK_KWIN_FAKE_INPUT
  return std::make_unique<KWinFakeInputHand>(dir_ + "/" + wayland_);
#else
  return nullptr;
#endif
}

std::string KWinSession::ToolId(const std::string& uuid) const {
  return std::to_string(KWinShortId(uuid));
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
