#include "support/gnomesession.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <stdexcept>

#include <sys/wait.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/desktop/gnome/gnomewindowsystem.h"
#include "support/childprocess.h"

namespace morvik::testing {

namespace {

constexpr char kWaylandName[] = "brelvane-gnome";

void Write(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text;
}

// The major version of the GNOME Shell that runs the session.
int ShellVersion(const std::string& dir) {
  const std::string log = dir + "/gnome-shell-version.log";
  const pid_t pid =
      child::Spawn(child::CompositorCommand({"gnome-shell", "--version"}, 0), log, [] {});
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
    throw std::runtime_error("cannot run gnome-shell --version");
  std::smatch m;
  const std::string text = ReadFile(log);
  if (!std::regex_search(text, m, std::regex("GNOME Shell ([0-9]+)")))
    throw std::runtime_error("gnome-shell --version says: " + text);
  return std::stoi(m[1]);
}

}  // namespace

GnomeSession::GnomeSession(int start_timeout_ms, bool programExtension, bool outOfDate)
    : ShellSession("GNOME", "shell.log") {
  try {
    Start(start_timeout_ms, programExtension, outOfDate);
  } catch (...) {
    // No destructor runs for an object whose constructor throws: end what was started.
    Stop();
    throw;
  }
}

void GnomeSession::Start(int start_timeout_ms, bool programExtension, bool outOfDate) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(start_timeout_ms);
  StartSessionBus("morvik-gnome-XXXXXX", deadline);
  ConnectBus();

  // A system bus that lets everyone in: GNOME Shell asks it for the login manager, accounts,
  // network, and carries on when nobody answers.
  const std::string systemSocket = dir_ + "/system_bus";
  Write(dir_ + "/system.conf",
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>system</type><listen>unix:path=" +
            systemSocket +
            "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
            "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
            "<allow own=\"*\"/><allow user=\"*\"/>"
            "</policy></busconfig>\n");
  pid_t system = SpawnLogged(
      {"dbus-daemon", "--config-file=" + dir_ + "/system.conf", "--nofork", "--nopidfile"},
      dir_ + "/system-bus.log", {});
  if (system < 0) throw std::runtime_error("cannot start the system bus");
  child::AwaitStart(system, "the system bus", dir_ + "/system-bus.log", deadline,
                    [&] { return std::filesystem::exists(systemSocket); });
  extra_pids_.push_back(system);

  // The extensions, in the user's folder (HOME is the session's folder), enabled in the key
  // file GNOME Shell's settings are read from.
  const std::string extensions = dir_ + "/.local/share/gnome-shell/extensions/";
  std::filesystem::create_directories(extensions);
  const int version = ShellVersion(dir_);
  // The extensions' form: "legacy" for GNOME 43 and 44, "module" for 45 and later.
  const std::string form = version < 45 ? "legacy" : "module";
  const std::string built = MORVIK_GNOME_EXTENSIONS_DIR;
  std::filesystem::copy(built + "/" + form + "/" + kGnomeExtensionUuid,
                        extensions + kGnomeExtensionUuid, std::filesystem::copy_options::recursive);
  std::filesystem::copy(built + "/probe/" + form + "/" + MORVIK_GNOME_PROBE_UUID,
                        extensions + MORVIK_GNOME_PROBE_UUID,
                        std::filesystem::copy_options::recursive);
  if (outOfDate) {
    const std::string metadata = extensions + kGnomeExtensionUuid + "/metadata.json";
    Write(metadata,
          std::regex_replace(ReadFile(metadata), std::regex(R"("shell-version": \[[^\]]*\])"),
                             R"("shell-version": ["1"])"));
  }
  std::string enabled = std::string("'") + MORVIK_GNOME_PROBE_UUID + "'";
  if (programExtension) enabled += std::string(", '") + kGnomeExtensionUuid + "'";
  // A scale other than 1 asks for fractional scales and Xwayland's own scaling (GNOME 47 and
  // later), as GNOME's settings offer them. GNOME 43 keeps none of the list when it names a
  // feature it does not know.
  const double scale = Scale();
  const std::string features = version < 47
                                   ? "['scale-monitor-framebuffer']"
                                   : "['scale-monitor-framebuffer', 'xwayland-native-scaling']";
  Write(dir_ + "/.config/glib-2.0/settings/keyfile",
        "[org/gnome/shell]\nenabled-extensions=[" + enabled +
            "]\ndisable-user-extensions=false\nwelcome-dialog-last-shown-version='999'\n" +
            (scale != 1.0 ? "[org/gnome/mutter]\nexperimental-features=" + features + "\n"
                          : std::string()));

  const std::string log = dir_ + "/shell.log";
  // Mutter keeps a logical screen of at least 800x480: a scale of 2 needs a larger monitor.
  // GNOME 51 offers no 1.5 for 1280x1024 (1.333 is the nearest); 1920x1440 is 1280x960 at 1.5.
  const std::string monitor = scale > 1.6 ? "2560x2048" : scale > 1.0 ? "1920x1440" : "1280x1024";
  shell_pid_ = SpawnLogged(
      child::CompositorCommand({"gnome-shell", "--headless", "--wayland", "--virtual-monitor",
                                monitor, "--wayland-display", kWaylandName},
                               0),
      log,
      {{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + systemSocket},
       {"GSETTINGS_BACKEND", "keyfile"},
       {"XDG_CURRENT_DESKTOP", "GNOME"},
       {"XDG_SESSION_TYPE", "wayland"}});
  if (shell_pid_ < 0) throw std::runtime_error("cannot start gnome-shell");
  // Mutter picks the first free X display and says which; the probe answers once the shell
  // has loaded the extensions.
  const std::regex display("Using public X11 display (:[0-9]+)");
  child::AwaitStart(shell_pid_, "gnome-shell", log, deadline, [&] {
    std::smatch m;
    const std::string text = ReadFile(log);
    if (x_.empty() && std::regex_search(text, m, display)) x_ = m[1];
    return !x_.empty() && Eval("1").has_value();
  });
  wayland_ = kWaylandName;
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    if (e.path().filename().string().rfind(".mutter-Xwaylandauth.", 0) == 0)
      xauthority_ = e.path().string();
  // The shell ends its start-up in its overview; the tests work on the desktop.
  if (!Until([&] { return Eval("Main.layoutManager._startingUp") == "false"; }, MsLeft(deadline)))
    throw std::runtime_error("GNOME Shell does not finish starting (_startingUp: " +
                             Eval("Main.layoutManager._startingUp").value_or("no answer") + ")\n" +
                             Log());
  if (!Until([&] { return Eval("Main.overview.hide(), Main.overview.visible") == "false"; }, 5000))
    throw std::runtime_error("GNOME Shell's overview does not close");
  // Its own time: Mutter reconfigures the monitor and restarts nothing, but a loaded machine
  // may have used most of the start-up time already.
  if (scale != 1.0) SetScale(scale, 15000);

  if (!programExtension || outOfDate) return;
  std::string why;
  std::unique_ptr<TGnomeWindowSystem> gnome = TGnomeWindowSystem::Open(&why, nullptr, bus_);
  if (!gnome) throw std::runtime_error("the program's GNOME Shell extension: " + why);
  gnome->SetXDisplay(x_);
  windows_ = std::move(gnome);
}

double GnomeSession::Scale() {
  const char* asked = std::getenv("MORVIK_GNOME_SCALE");
  return asked && *asked ? std::strtod(asked, nullptr) : 1.0;
}

void GnomeSession::SetScale(double scale, int timeout_ms) {
  // Through Mutter's display configuration, as GNOME's settings do it: the monitor's current
  // mode at the supported scale nearest the one asked for (Mutter offers only scales that give
  // whole logical pixels: 1920x1440 takes 1.5 exactly). Asked from inside the shell, whose own bus
  // service it is.
  const std::string js =
      "(() => { const D = 'org.gnome.Mutter.DisplayConfig', P = '/org/gnome/Mutter/DisplayConfig';"
      " this._scaled = 'asked';"
      " const fail = e => { this._scaled = 'error: ' + e; };"
      " Gio.DBus.session.call(D, P, D, 'GetCurrentState', null, null, 0, -1, null, (c, r) => {"
      "  try { const [serial, monitors] = c.call_finish(r).recursiveUnpack();"
      "   const m = monitors[0], mode = m[1].find(x => x[6]['is-current']) || m[1][0];"
      "   const want = " +
      std::to_string(scale) +
      ";"
      "   this._scales = mode[5];"
      "   const s = mode[5].reduce((a, b) => Math.abs(b - want) < Math.abs(a - want) ? b : a);"
      "   c.call(D, P, D, 'ApplyMonitorsConfig', new GLib.Variant('(uua(iiduba(ssa{sv}))a{sv})',"
      "    [serial, 1, [[0, 0, s, 0, true, [[m[0][0], mode[0], {}]]]], {}]), null, 0, -1, null,"
      "    (c2, r2) => { try { c2.call_finish(r2); this._scaled = 'done'; } catch (e) { fail(e); } "
      "});"
      "  } catch (e) { fail(e); } });"
      " return true; })()";
  if (Eval(js) != "true") throw std::runtime_error("cannot ask GNOME Shell for a scale");
  const std::string state = Settled("_scaled", timeout_ms);
  if (state != "\"done\"")
    throw std::runtime_error("GNOME Shell does not take the scale: " + state);
  std::string now;
  if (!Until(
          [&] {
            now = Eval("global.display.get_monitor_scale(0)").value_or("no answer");
            return std::abs(std::strtod(now.c_str(), nullptr) - scale) < 0.01;
          },
          timeout_ms))
    throw std::runtime_error("GNOME Shell's monitor keeps its scale: " + now + " (it offers " +
                             Eval("this._scales").value_or("nothing") + ")");
}

std::string GnomeSession::Settled(const std::string& name, int timeout_ms) {
  std::string state;
  Until(
      [&] {
        state = Eval("this." + name).value_or("");
        return state != "\"asked\"";
      },
      timeout_ms);
  return state;
}

std::optional<std::string> GnomeSession::Eval(const std::string& js) {
  QDBusMessage m = QDBusMessage::createMethodCall(
      QStringLiteral("org.gnome.Shell"), QStringLiteral("/org/brelvane/TestProbe"),
      QStringLiteral("org.brelvane.TestProbe"), QStringLiteral("Eval"));
  m.setArguments({QString::fromStdString(js)});
  const QDBusMessage r =
      QDBusConnection(QString::fromStdString(connection_)).call(m, QDBus::Block, 3000);
  if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) return std::nullopt;
  return r.arguments().at(0).toString().toStdString();
}

bool GnomeSession::Screenshot(const std::string& path, int timeout_ms) {
  // Written in the session's folder, which a shell inside a desktop root sees at the same path.
  const std::string shot = dir_ + "/screenshot.png";
  std::error_code ignored;
  std::filesystem::remove(shot, ignored);
  const std::string js =
      "(() => { this._shot = 'asked';"
      " const fail = e => { this._shot = 'error: ' + e; };"
      " (typeof imports !== 'undefined' ? Promise.resolve(imports.gi.Shell)"
      "  : import('gi://Shell').then(m => m.default)).then(Shell => {"
      "  const stream = Gio.File.new_for_path('" +
      shot +
      "').replace(null, false, Gio.FileCreateFlags.NONE, null);"
      "  new Shell.Screenshot().screenshot(false, stream, (s, r) => {"
      "   try { s.screenshot_finish(r); stream.close(null); this._shot = 'done'; }"
      "   catch (e) { fail(e); } });"
      " }).catch(fail);"
      " return true; })()";
  if (Eval(js) != "true") return false;
  if (Settled("_shot", timeout_ms) != "\"done\"") return false;
  std::filesystem::copy_file(shot, path, std::filesystem::copy_options::overwrite_existing,
                             ignored);
  return !ignored;
}

std::optional<ShellSession::Info> GnomeSession::WindowInfo(const std::string& id) {
  const std::optional<std::string> json = Eval(
      "(w => w && ((f => ({x: f.x, y: f.y, w: f.width, h: f.height,"
      " max: (w.get_maximize_flags ? w.get_maximize_flags() : w.get_maximized()) ==="
      " Meta.MaximizeFlags.BOTH, min: w.minimized,"
      " above: w.is_above()}))(w.get_frame_rect())))(find('" +
      id + "'))");
  if (!json) return std::nullopt;
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(*json));
  if (!doc.isObject() || !doc.object().contains(QStringLiteral("x"))) return std::nullopt;
  const QJsonObject o = doc.object();
  auto num = [&](const char* key) { return o.value(QLatin1String(key)).toInt(); };
  Info i;
  i.frame = {num("x"), num("y"), num("x") + num("w"), num("y") + num("h")};
  i.maximized = o.value(QStringLiteral("max")).toBool();
  i.minimized = o.value(QStringLiteral("min")).toBool();
  i.keepAbove = o.value(QStringLiteral("above")).toBool();
  return i;
}

bool GnomeSession::Activate(const std::string& id, int timeout_ms) {
  // GNOME 49 and later may open the overview again after the start-up closed it: windows are
  // then not on the screen.
  Eval("Main.overview.hide(), find('" + id + "').activate(global.get_current_time()), true");
  return Until(
      [&] { return Eval("!!find('" + id + "') && find('" + id + "').has_focus()") == "true"; },
      timeout_ms);
}

bool GnomeSession::Maximize(const std::string& id) {
  const std::optional<Info> before = WindowInfo(id);
  if (!before) return false;
  Eval(
      "(w => (w.activate(global.get_current_time()), w.maximize.length ? "
      "w.maximize(Meta.MaximizeFlags.BOTH) : w.maximize(), true))(find('" +
      id + "'))");
  // A Wayland client takes the maximized size at its next commit, after the state.
  return WaitForInfo(id, [&](const Info& i) { return i.maximized && i.frame != before->frame; }) &&
         Until([&] { return Eval("find('" + id + "').has_focus()") == "true"; }, 5000);
}

bool GnomeSession::Minimize(const std::string& id) {
  Eval("find('" + id + "').minimize(), true");
  return WaitForInfo(id, [](const Info& i) { return i.minimized; });
}

namespace {

// The probe's virtual devices, made at their first use and kept: an event is delivered after
// the call returns. The seat is the stage's backend's (GNOME 49 removed Clutter's default
// backend).
#define MORVIK_GNOME_SEAT                                                               \
  "(Clutter.get_default_backend ? Clutter.get_default_backend() : global.stage.context" \
  ".get_backend()).get_default_seat()"
constexpr char kPointer[] = "(this._pointer = this._pointer || " MORVIK_GNOME_SEAT
                            ".create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE))";
constexpr char kKeyboard[] = "(this._keyboard = this._keyboard || " MORVIK_GNOME_SEAT
                             ".create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE))";
#undef MORVIK_GNOME_SEAT

class GnomeHand final : public Hand {
 public:
  explicit GnomeHand(GnomeSession& gnome) : gnome_(gnome) {}
  void Drag(TPoint from, TPoint to) override {
    Step(gnome_.Move(from));
    Step(gnome_.Button(true));
    Step(gnome_.Move({(from.X + to.X) / 2, (from.Y + to.Y) / 2}));
    Step(gnome_.Move(to));
    Step(gnome_.Button(false));
  }
  void Click(TPoint at) override {
    Step(gnome_.Move(at));
    Step(gnome_.Button(true));
    Step(gnome_.Button(false));
  }
  void Escape() override {
    constexpr unsigned kEscape = 0xff1b;
    Step(gnome_.KeyEvent(kEscape, true));
    Step(gnome_.KeyEvent(kEscape, false));
  }
  void CtrlZ() override {
    constexpr unsigned kControl = 0xffe3, kZ = 0x7a;
    Step(gnome_.KeyEvent(kControl, true));
    Step(gnome_.KeyEvent(kZ, true));
    Step(gnome_.KeyEvent(kZ, false));
    Step(gnome_.KeyEvent(kControl, false));
  }

 private:
  static void Step(bool done) {
    EXPECT_TRUE(done) << "the probe did not take the event";
    Pause(30);
  }
  GnomeSession& gnome_;
};

}  // namespace

std::unique_ptr<Hand> GnomeSession::CompositorHand() {
  // The first events of a virtual device made just now move the shell's pointer but reach no
  // client: the window under it hears only that the pointer left (a whole first drag was lost,
  // whatever the target), and a first Ctrl+Z was not heard. The devices are made and used once
  // here, before the test's own events: the pointer moved twice, a Shift pressed and released.
  constexpr unsigned kShift = 0xffe1;
  const bool warm =
      Move({1, 1}) && Move({2, 2}) && KeyEvent(kShift, true) && KeyEvent(kShift, false);
  EXPECT_TRUE(warm) << "the probe did not take the first events";
  return std::make_unique<GnomeHand>(*this);
}

bool GnomeSession::Move(TPoint point) {
  // A virtual device is the seat's only some time after it is made: until then its events are
  // dropped without a word (a whole first drag was lost). The motion is sent again until the
  // shell's pointer is there.
  const std::string x = std::to_string(point.X), y = std::to_string(point.Y);
  const std::string move = std::string("(") + kPointer +
                           ".notify_absolute_motion(GLib.get_monotonic_time(), " + x + ", " + y +
                           "), true)";
  const std::string there = "(p => p[0] === " + x + " && p[1] === " + y + ")(global.get_pointer())";
  const auto deadline = Clock::now() + std::chrono::milliseconds(5000);
  while (MsLeft(deadline) > 0) {
    if (Eval(move) != "true") return false;
    if (Until([&] { return Eval(there) == "true"; }, std::min(300, MsLeft(deadline)))) return true;
  }
  return false;
}

bool GnomeSession::Button(bool pressed) {
  return Eval(std::string("(") + kPointer +
              ".notify_button(GLib.get_monotonic_time(), Clutter.BUTTON_PRIMARY, "
              "Clutter.ButtonState." +
              (pressed ? "PRESSED" : "RELEASED") + "), true)") == "true";
}

bool GnomeSession::KeyEvent(unsigned keyval, bool pressed) {
  return Eval(std::string("(") + kKeyboard + ".notify_keyval(GLib.get_monotonic_time(), " +
              std::to_string(keyval) + ", Clutter.KeyState." + (pressed ? "PRESSED" : "RELEASED") +
              "), true)") == "true";
}

}  // namespace morvik::testing
