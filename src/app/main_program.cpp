// The program: creates the four windows once, in order, and runs the message loop until the
// main window is closed. The other programs' windows are reached through the session's window
// system: a connection of our own to the X server, pumped by the loop, or the Wayland
// compositor's own channel (platform/desktop/sessionwindows.h).
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>

#include "ads/autodial.h"
#include "app/main.h"
#include "app/program.h"
#include "platform/core/sysutils.h"
#include "platform/desktop/gnome/gnomewindowsystem.h"
#include "platform/desktop/ownscale.h"
#include "platform/desktop/sessionwindows.h"
#include "platform/desktop/x11windowsystem.h"
#include "platform/forms/forms.h"
#include "platform/registry/registry.h"
#include "platform/shell/versioninfo.h"
#include "settings/formsettings.h"

using namespace morvik;

namespace {

int gSignalPipe[2] = {-1, -1};

void OnTerminateSignal(int) {
  // Only async-signal-safe work here: the loop reads the byte and closes the main window.
  // The write end does not block: when a burst of signals has filled the pipe, the bytes
  // already there say it all. The interrupted code keeps its errno.
  const int savedErrno = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &byte, 1);
  errno = savedErrno;
}

// True while the message loop runs: the forms are whole and their values worth saving.
bool gInLoop = false;
// The forms' saves at the end (main's own, declared before the application).
TClosingSaves* gClosing = nullptr;

// When the display goes away with the session, the connections to the X server break and the
// process is ended from within the message loop, by the toolkit or by Xlib, whichever notices
// first. The forms are still whole at that moment: the threads are stopped (the download
// worker puts the system's settings back) and the forms' values saved in one transaction, as
// at any other end of the session; what fails is said on stderr.
void SaveOnLostDisplay() {
  if (!gInLoop || !gClosing) return;
  gInLoop = false;
  try {
    gClosing->DisplayLost();
  } catch (const std::exception&) {
    // Nothing can be shown any more; what was not saved keeps its earlier value.
  }
}

QtMessageHandler gPreviousMessageHandler = nullptr;

// The toolkit announces a broken connection in a warning just before it ends the process.
void WatchToolkitMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtWarningMsg && text.startsWith(QLatin1String("The X11 connection broke")))
    SaveOnLostDisplay();
  if (gPreviousMessageHandler) {
    gPreviousMessageHandler(type, context, text);
  } else {
    std::fprintf(stderr, "%s\n", qPrintable(text));
  }
}

// The French words for why the settings store cannot be used, from its result code.
const char* StoreTrouble(LONG code) {
  switch (code) {
    case ERROR_BADDB:
      return "le fichier est endommagé ou n'est pas un fichier de réglages de Brelvane";
    case ERROR_ACCESS_DENIED:
      return "le fichier ne peut pas être modifié (accès refusé, fichier ou dossier en lecture "
             "seule, ou lien symbolique)";
    case ERROR_BUSY:
      return "le fichier est occupé par un autre programme";
    default:
      return "le fichier ne peut pas être lu";
  }
}

// A store that cannot be read or written keeps the program on its designed values: no form
// writes to it (the file stays as it is, damaged or not, and closing asks nothing: each form
// is given KeepNothingIn as it is created), and the user is told once, above the main window,
// that changes will not be kept.
void KeepNothingIn(TCustomForm& form) {
  for (int c = 0; c < form.ComponentCount(); ++c)
    if (auto* s = dynamic_cast<TPFormSettings*>(form.Components(c)))
      s->OnAutoSave = [](TObject*, bool& go) { go = false; };
}

void TellTheStoreIsUnusable(LONG code, const std::string& detail) {
  const std::string text = Format(
      "Les réglages de Brelvane n'ont pas pu être lus dans le fichier\n%s\n(%s).\n\nLe "
      "programme utilise ses réglages d'origine ; les changements que vous ferez ne seront pas "
      "conservés.\n\nDétail technique (en anglais) : %s",
      UserStorePath().c_str(), StoreTrouble(code), detail.c_str());
  // Once the main window is on the screen, so that the box is owned by it and above it.
  QTimer::singleShot(0, [text] { MessageBox(frmMain, text, "Brelvane", MB_OK | MB_ICONWARNING); });
}

bool WaylandSession() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return type && std::strcmp(type, "wayland") == 0;
}

bool Set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// The one message of a session whose windows are only partly in reach; empty when they all
// are.
std::string WindowSystemMessage(const TWindowSystemChoice& choice,
                                const TOpenedWindowSystem& opened) {
  const std::string onlyX11 =
      "seules les fenêtres des programmes X11 (XWayland) peuvent être redimensionnées.";
  switch (opened.problem) {
    case TWindowSystemProblem::NoProblem:
      // An X11 session that calls itself Wayland: the X tree holds only the XWayland windows.
      if (choice.kind == TWindowSystemKind::X11 && WaylandSession())
        return "Sous Wayland, Brelvane ne peut redimensionner que les fenêtres des programmes "
               "X11 (XWayland).";
      return {};
    case TWindowSystemProblem::Unsupported: {
      std::string desktop = choice.desktop;
      if (choice.kind == TWindowSystemKind::KWin) desktop = "KDE Plasma (KWin)";
      if (choice.kind == TWindowSystemKind::Gnome) desktop = "GNOME Shell";
      if (choice.kind == TWindowSystemKind::Hyprland) desktop = "Hyprland";
      if (desktop.empty()) desktop = "sans nom";
      return Format(
          "Brelvane ne sait pas redimensionner les fenêtres Wayland sous ce bureau "
          "(%s) : %s\n\nBureaux Wayland pris en charge : sway, KDE Plasma (KWin) et GNOME.",
          desktop.c_str(), onlyX11.c_str());
    }
    case TWindowSystemProblem::BadOverride:
      return Format(
          "La variable BRELVANE_WINDOW_SYSTEM vaut « %s », qui ne désigne aucun "
          "système de fenêtres (x11, sway, kwin, gnome) : %s",
          choice.desktop.c_str(), onlyX11.c_str());
    case TWindowSystemProblem::Unreachable:
      return Format(
          "Brelvane n'a pas pu joindre %s : %s\n\nDétail technique (en "
          "anglais) : %s",
          choice.kind == TWindowSystemKind::KWin    ? "KWin"
          : choice.kind == TWindowSystemKind::Gnome ? "GNOME Shell"
                                                    : "sway",
          onlyX11.c_str(), opened.detail.c_str());
    case TWindowSystemProblem::ExtensionMissing:
      return Format(
          "L'extension GNOME Shell de Brelvane n'est pas activée : %s\n\nPour l'activer, "
          "ouvrez l'application Extensions, ou tapez dans un terminal :\n"
          "gnome-extensions enable %s\npuis redémarrez Brelvane. Si l'extension vient d'être "
          "installée, fermez d'abord la session puis rouvrez-la.\n\nDétail technique (en "
          "anglais) : %s",
          onlyX11.c_str(), kGnomeExtensionUuid, opened.detail.c_str());
    case TWindowSystemProblem::ExtensionOutOfDate:
      return Format(
          "L'extension GNOME Shell de Brelvane est installée, mais cette version de GNOME Shell "
          "la refuse comme trop ancienne : %s\n\nInstallez l'extension livrée avec cette "
          "version de Brelvane, puis fermez la session et rouvrez-la.\n\nDétail technique (en "
          "anglais) : %s",
          onlyX11.c_str(), opened.detail.c_str());
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // Each ad download builds its body (up to 4 MiB) on a worker thread that then ends. With
  // glibc's self-raising threshold such blocks stay in the heaps once freed, one download's
  // worth per arena; a fixed threshold keeps them in maps of their own, given back at once.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  std::setlocale(LC_ALL, "");
  GetFormatSettings();
  // Our own window is an X window in every session: the drag follows the pointer in screen
  // coordinates, which a native Wayland client is never told. Under Wayland the user may
  // still choose the toolkit's platform (QT_QPA_PLATFORM).
  const TWindowSystemChoice choice = ChooseWindowSystem();
  if (!(Set("WAYLAND_DISPLAY") && Set("QT_QPA_PLATFORM"))) ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  // Drawn at the compositor's scale where it gives Xwayland a larger X root than its layout
  // (read by Qt when the application is made).
  ScaleOwnWindowToCompositor();

  // Declared before the application: the forms, destroyed with it, point to it until then.
  std::unique_ptr<TSessionWindowSystem> windows;
  // Declared before the application: the forms' saves on closing end with it.
  TClosingSaves closing;
  gClosing = &closing;
  TApplication app(argc, argv);
  Application->Initialize();
  RegisterSettingsComponents();
  RegisterShellClasses();

  // Checked before the forms read their values from it.
  std::string storeDetail;
  const LONG storeState = RegCheckStore(HKEY_CURRENT_USER, &storeDetail);
  // A run killed or crashed during a download left the user's automatic dial-up off: put back
  // before this run's first download looks at it.
  if (storeState == ERROR_SUCCESS) {
    try {
      RecoverAutodial();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "brelvane: EnableAutodial could not be put back: %s\n", e.what());
    }
  }

  TOpenedWindowSystem opened = OpenWindowSystem(choice);
  windows = std::move(opened.ws);
  const std::string windowSystemMessage = WindowSystemMessage(choice, opened);
  std::unique_ptr<QSocketNotifier> windowEvents;
  if (windows && windows->ConnectionFd() >= 0) {
    windowEvents =
        std::make_unique<QSocketNotifier>(windows->ConnectionFd(), QSocketNotifier::Read);
    QObject::connect(windowEvents.get(), &QSocketNotifier::activated,
                     [&windows] { windows->ProcessPendingEvents(); });
  }

  CreateProgramForms(app, [storeState](TCustomForm& form) {
    if (storeState != ERROR_SUCCESS) KeepNothingIn(form);
  });
  closing.Watch(app);
  frmMain->SetWindowSystem(windows.get());
  // Only GNOME Shell's extension can go while the program runs (switched off): a drop would
  // then do nothing without a word.
  if (windows)
    windows->SetLostHandler([](const std::string& why) {
      const std::string text = Format(
          "L'extension GNOME Shell de Brelvane ne répond plus : aucune fenêtre ne peut être "
          "redimensionnée.\n\nPour la réactiver, ouvrez l'application Extensions, ou tapez dans "
          "un terminal :\ngnome-extensions enable %s\n\nDétail technique (en anglais) : %s",
          kGnomeExtensionUuid, why.c_str());
      QTimer::singleShot(0,
                         [text] { MessageBox(frmMain, text, "Brelvane", MB_OK | MB_ICONWARNING); });
    });
  if (storeState != ERROR_SUCCESS) TellTheStoreIsUnusable(storeState, storeDetail);

  // A session manager asks before the session ends: restart entries, then every value saved,
  // in one transaction.
  auto* guiApp = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (guiApp) {
    QObject::connect(guiApp, &QGuiApplication::commitDataRequest, [&closing](QSessionManager&) {
      closing.SaveAll([] { Application->EndSession(); });
    });
  }
  // Without a session manager the end of a session is a SIGTERM; closing the terminal the
  // program was started from is a SIGHUP, Ctrl+C there a SIGINT. Each closes the main window,
  // so that every form saves on the way out as after a normal close.
  std::unique_ptr<QSocketNotifier> signalEvents;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, gSignalPipe) == 0) {
    signalEvents = std::make_unique<QSocketNotifier>(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(signalEvents.get(), &QSocketNotifier::activated, [] {
      char buffer[16];
      [[maybe_unused]] const ssize_t n = ::read(gSignalPipe[0], buffer, sizeof buffer);
      if (frmMain) frmMain->Close();
    });
    struct sigaction action {};
    action.sa_handler = OnTerminateSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &action, nullptr);
  }

  if (!windowSystemMessage.empty())
    MessageBox(nullptr, windowSystemMessage, "Brelvane", MB_OK | MB_ICONINFORMATION);

  gPreviousMessageHandler = qInstallMessageHandler(WatchToolkitMessages);
  TX11WindowSystem::SetConnectionLostHandler(SaveOnLostDisplay);
  gInLoop = true;
  Application->Run();
  gInLoop = false;
  // Closed before its first paint: the other forms still restore and save, as at every run.
  CreateRemainingForms(app);
  // The threads stopped (the download worker puts the system's settings back), then every
  // form's last save, all in the closing transaction; a failure is told while the windows are
  // whole, before the application frees them.
  closing.End();
  return 0;
}
