/*
 * Implements the part of the shell sessions that KWin and GNOME Shell share. Start picks the
 * subclass, which calls StartSessionBus, ConnectBus and SpawnLogged while it comes up and fills
 * the protected fields: the folder, bus, displays, pids and windows_. Every child spawned through
 * SpawnLogged sees the session's bus and displays, and Spawn records client pids so that Stop can
 * end them. Waits go through Until, which pumps Qt events so D-Bus replies arrive, and SpawnWindow
 * and WaitForInfo build on it. Stop tears everything down in a fixed order, and the destructor
 * calls it.
 */
#include "support/shellsession.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <utility>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QEventLoop>

#include "support/childprocess.h"
#include "support/gnomesession.h"
#include "support/kwinsession.h"

namespace morvik::testing {

namespace {

// Set only when SetUp made the application itself, so TearDown never deletes an application that
// something else created.
QCoreApplication* gApp = nullptr;

// Compares case-insensitively; strings of unequal length compare false because the four-iterator
// std::equal checks both ranges. The unsigned char parameters keep std::tolower defined for bytes
// above 127.
bool SameText(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) == std::tolower(y);
  });
}

}  // namespace

// argc and argv are static because QCoreApplication keeps references to them for its whole life;
// stack copies would dangle once SetUp returns.
void ShellQtEnvironment::SetUp() {
  static int argc = 1;
  static char name[] = "shell-test";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) gApp = new QCoreApplication(argc, argv);
}

// Deleting a null gApp does nothing, so this is harmless when an application already existed at
// SetUp.
void ShellQtEnvironment::TearDown() {
  delete gApp;
  gApp = nullptr;
}

std::unique_ptr<ShellSession> ShellSession::Start(ShellKind kind, int start_timeout_ms) {
  if (kind == ShellKind::Gnome) return std::make_unique<GnomeSession>(start_timeout_ms);
  return std::make_unique<KWinSession>(start_timeout_ms);
}

// Checks in order: KWin always gives "". GNOME needs MORVIK_GNOME to be exactly "1", so "true"
// counts as not asked. After that it needs an executable at the fixed gnome-shell path.
std::string ShellSession::Unavailable(ShellKind kind) {
  if (kind == ShellKind::KWin) return {};
  const char* asked = std::getenv("MORVIK_GNOME");
  if (!asked || std::string(asked) != "1")
    return "GNOME Shell runs by hand only (MORVIK_GNOME=1, as scripts/wm-matrix.sh sets it)";
  if (::access("/usr/bin/gnome-shell", X_OK) != 0) return "gnome-shell is not installed";
  return {};
}

const char* ShellSession::Name(ShellKind kind) {
  return kind == ShellKind::Gnome ? "GNOME" : "KWin";
}

ShellSession::ShellSession(std::string desktop, std::string log)
    : desktop_(std::move(desktop)), log_(std::move(log)) {}

ShellSession::~ShellSession() {
  Stop();
}

void ShellSession::StartSessionBus(const std::string& tmpl,
                                   std::chrono::steady_clock::time_point deadline) {
  child::AdoptOrphans();
  // A template without a slash, such as "kwin-XXXXXX", is made under TempDir(); one with a slash
  // is used as given. mkdtemp rewrites the XXXXXX in place, so it gets the buffer of a non-const
  // copy.
  std::string path = tmpl.find('/') == std::string::npos ? TempDir() + "/" + tmpl : tmpl;
  if (!::mkdtemp(path.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = path;
  ::chmod(dir_.c_str(), 0700);
  // The socket lies inside the 0700 folder, so only the test's user can reach the bus.
  const std::string socket = dir_ + "/bus";
  bus_ = "unix:path=" + socket;
  // With --nofork the spawned child is the daemon itself, so bus_pid_ is dbus-daemon's own pid.
  bus_pid_ =
      SpawnLogged({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus_},
                  dir_ + "/dbus.log", {});
  if (bus_pid_ < 0) throw std::runtime_error("cannot start dbus-daemon");
  // The bus counts as up once its socket file exists. The check runs against the deadline that the
  // rest of the start also uses.
  child::AwaitStart(bus_pid_, "dbus-daemon", dir_ + "/dbus.log", deadline,
                    [&] { return std::filesystem::exists(socket); });
}

void ShellSession::ConnectBus() {
  // dir_ is unique to each session, so two sessions in one test program never share a Qt
  // connection name.
  connection_ = "shellsession-" + dir_;
  if (!QDBusConnection::connectToBus(QString::fromStdString(bus_),
                                     QString::fromStdString(connection_))
           .isConnected())
    throw std::runtime_error("cannot reach the session's bus");
}

// windows_ and the Qt connection go before any process is ended. After that come the clients, then
// the shell, then the extra daemons, and the bus last.
void ShellSession::Stop() {
  windows_.reset();
  if (!connection_.empty()) QDBusConnection::disconnectFromBus(QString::fromStdString(connection_));
  connection_.clear();
  // The pids are copied before the fields are reset, so ReapOrphans still gets every group,
  // including -1 entries for parts that never started.
  std::vector<pid_t> groups = clients_;
  groups.insert(groups.end(), {shell_pid_, bus_pid_});
  groups.insert(groups.end(), extra_pids_.begin(), extra_pids_.end());
  for (pid_t c : clients_) child::EndGroup(c);
  clients_.clear();
  child::EndGroup(shell_pid_);
  shell_pid_ = -1;
  for (pid_t p : extra_pids_) child::EndGroup(p);
  extra_pids_.clear();
  child::EndGroup(bus_pid_);
  bus_pid_ = -1;
  child::ReapOrphans(groups);
  std::error_code ignored;
  // The error_code overload of remove_all does not throw, which matters because Stop runs from the
  // destructor.
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  // With dir_ cleared, a second Stop skips the folder.
  dir_.clear();
}

std::map<std::string, std::string> ShellSession::Environment() const {
  return {{"DBUS_SESSION_BUS_ADDRESS", bus_},
          {"WAYLAND_DISPLAY", wayland_},
          {"DISPLAY", x_},
          {"XAUTHORITY", xauthority_},
          {"XDG_RUNTIME_DIR", dir_},
          {"XDG_SESSION_TYPE", "wayland"},
          {"XDG_CURRENT_DESKTOP", desktop_},
          {"SWAYSOCK", ""},
          {"BRELVANE_WINDOW_SYSTEM", ""}};
}

pid_t ShellSession::SpawnLogged(const std::vector<std::string>& argv, const std::string& log,
                                const std::map<std::string, std::string>& env) {
  // The session's four variables are passed first and `env` after them, so a caller's value for
  // the same name is the one the child sees.
  return child::Spawn(argv, log, [&] {
    child::SetEnvironment(dir_,
                          {{"DBUS_SESSION_BUS_ADDRESS", bus_},
                           {"WAYLAND_DISPLAY", wayland_},
                           {"DISPLAY", x_},
                           {"XAUTHORITY", xauthority_}},
                          env);
  });
}

bool ShellSession::Until(const std::function<bool()>& ok, int timeout_ms) {
  // The deadline is fixed once, so the total wait stays bounded by timeout_ms. With a timeout of
  // 0, ok is still checked once: if it fails, MsLeft is 0 and the call returns false.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!ok()) {
    if (MsLeft(deadline) == 0) return false;
    // Lets Qt deliver D-Bus messages meanwhile; wakes after a slice for changes no message
    // announces.
    QEventLoop loop;
    // Each pass handles events and then sleeps, each for at most kSliceMs and each cut to the time
    // left, so the last pass ends near the deadline.
    loop.processEvents(QEventLoop::AllEvents, std::min(kSliceMs, MsLeft(deadline)));
    Pause(std::min(kSliceMs, MsLeft(deadline)));
  }
  return true;
}

std::string ShellSession::Log() const {
  // The clients' log follows the shell's, so a failure message shows both.
  return ReadFile(dir_ + "/" + log_) + "\n-- clients:\n" + ReadFile(dir_ + "/clients.log");
}

pid_t ShellSession::Spawn(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env) {
  const pid_t pid = SpawnLogged(argv, dir_ + "/clients.log", env);
  // Only successful spawns are recorded.
  if (pid > 0) clients_.push_back(pid);
  return pid;
}

std::string ShellSession::SpawnWindow(const std::vector<std::string>& argv, const std::string& name,
                                      const std::map<std::string, std::string>& env,
                                      int timeout_ms) {
  // Ids listed before the spawn are excluded, so an open window of the same class is not taken for
  // the new one. If the listing fails, before stays empty.
  std::set<std::string> before;
  if (const auto list = windows_->Windows())
    for (const TListedWindow& w : *list) before.insert(w.id);
  // A failed spawn returns "" at once instead of waiting out the timeout.
  if (Spawn(argv, env) < 0) return {};
  std::string found;
  Until(
      [&] {
        // KWin lists the resource class in lower case, GNOME Shell as the client wrote it. A
        // window counts once it is shown with a frame: GNOME Shell lists one before it places
        // it.
        if (const auto list = windows_->Windows())
          for (const TListedWindow& w : *list)
            if (SameText(w.resourceClass, name) && !before.count(w.id) && w.shown &&
                w.frame.Right > w.frame.Left && w.frame.Bottom > w.frame.Top)
              found = w.id;
        return !found.empty();
      },
      timeout_ms);
  // On a timeout found is still empty, so the caller gets "".
  return found;
}

bool ShellSession::WaitForInfo(const std::string& id, const std::function<bool(const Info&)>& ok,
                               int timeout_ms) {
  return Until(
      [&] {
        // A window that is gone gives no Info and fails only this pass, so the wait goes on until
        // the timeout.
        const std::optional<Info> i = WindowInfo(id);
        return i && ok(*i);
      },
      timeout_ms);
}

}  // namespace morvik::testing
