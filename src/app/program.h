// The program's windows, created once at start-up in this order: frmMain (the main form),
// frmNewCustomSize, frmHelp, frmNews. Each is also reachable through its global.
//
// The main window is built first and alone; right after its first paint the program runs the
// rest of its FormCreate (proxy discovery and the first download) and then creates the three
// other forms, in their order, each restoring its values. The user sees nothing of this: the
// dialogs are hidden until asked for, and no message is handled before the loop runs anyway.
//
//   TApplication app(argc, argv);
//   RegisterSettingsComponents(); RegisterShellClasses();
//   CreateProgramForms(app);      // frmMain; the others follow its first paint
//   Application->Run();
//   CreateRemainingForms(app);    // when the loop ended before that paint
#pragma once

#include <functional>
#include <memory>

namespace morvik {

class TApplication;
class TCustomForm;

// `prepare`, when given, runs on each of the four forms right after it is created, the three
// later ones included.
void CreateProgramForms(TApplication& app, std::function<void(TCustomForm&)> prepare = {});

// Creates frmNewCustomSize, frmHelp and frmNews unless they exist already (and prepares them
// as CreateProgramForms was told); they then save at the end of the run as they would have
// had they been created at start.
void CreateRemainingForms(TApplication& app);

// The forms' saves at the end of the program kept in one transaction (one set of flushes)
// instead of one each: from the start of the main window's close (its settings save on
// WM_CLOSE) until every form has saved at its WM_DESTROY, when the application frees its forms.
// Whenever the program is about to wait for the user (a close that did not end the program, a
// modal window still open, an error to show) the saves made so far are kept at once, so that no
// write lock is held meanwhile. A store that cannot take them is reported as a failed save:
// through the application's exception handling while it lives, else on stderr.
//
//   TClosingSaves closing;             // declared before the application, outlives it
//   TApplication app(argc, argv);
//   CreateProgramForms(app);
//   closing.Watch(app);
class TClosingSaves {
 public:
  TClosingSaves();
  ~TClosingSaves();
  TClosingSaves(const TClosingSaves&) = delete;
  TClosingSaves& operator=(const TClosingSaves&) = delete;

  // Watches the main form's close and the end of the application's forms.
  void Watch(TApplication& app);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace morvik
