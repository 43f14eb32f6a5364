/*
 * Builds the application object only if none exists yet, then registers the settings and shell
 * classes, doing all of it once per process however often it is called.
 */
#include "about_app.h"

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

}  // namespace morvik::testing
