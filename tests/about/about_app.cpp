#include "about_app.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include "platform/forms/forms.h"
#include "platform/shell/versioninfo.h"
#include "settings/formsettings.h"

namespace morvik::testing {

void EnsureAboutApp() {
  static int argc = 1;
  static char name[] = "about_test";
  static char* argv[] = {name, nullptr};
  static const bool done = [] {
    if (!Application) new TApplication(argc, argv);
    RegisterSettingsComponents();
    RegisterShellClasses();
    return true;
  }();
  (void)done;
}

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!pred()) {
    if (deadline.hasExpired()) return false;
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

}  // namespace morvik::testing
