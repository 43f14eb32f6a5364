// The program's windows, created once at start-up in this order: frmMain (the main form),
// frmNewCustomSize, frmHelp, frmNews. Each is also reachable through its global.
//
//   TApplication app(argc, argv);
//   RegisterSettingsComponents(); RegisterShellClasses();
//   CreateProgramForms(app);
#pragma once

namespace morvik {

class TApplication;

void CreateProgramForms(TApplication& app);

}  // namespace morvik
