// The program's windows, in this order: frmMain (the main form), frmNewCustomSize, frmHelp,
// frmNews. Each is also reachable through its global.
//
// The main window is built first and alone; right after its first paint the program runs the
// rest of its FormCreate (proxy discovery and the first download). The three other forms are
// hidden until asked for, so each is created when it is first asked for (restoring its values
// then), with those before it in the order above that do not exist yet: the forms always stand
// in that order, in which they make their last saves and are freed. At the end of the run the
// forms never asked for are created too, so that every form saves as at every run.
//
//   TApplication app(argc, argv);
//   RegisterSettingsComponents(); RegisterShellClasses();
//   CreateProgramForms(app);      // frmMain alone
//   Application->Run();           // HelpForm().ShowModal() ... on the user's command
//   CreateRemainingForms(app);    // the forms not asked for, before the last saves
#pragma once

#include <functional>
#include <memory>

namespace morvik {

class TApplication;
class TCustomForm;
class TfrmHelp;
class TfrmNewCustomSize;
class TfrmNews;

// `prepare`, when given, runs on each of the four forms right after it is created, the three
// later ones included.
void CreateProgramForms(TApplication& app, std::function<void(TCustomForm&)> prepare = {});

// The form, created now (with those before it, see above) unless it exists, and prepared as
// CreateProgramForms was told.
TfrmNewCustomSize& NewCustomSizeForm();
TfrmHelp& HelpForm();
TfrmNews& NewsForm();

// Creates frmNewCustomSize, frmHelp and frmNews unless they exist already (and prepares them
// as CreateProgramForms was told); they then save at the end of the run as they would have
// had they been created at start.
void CreateRemainingForms(TApplication& app);

// The forms' saves at the end of the program kept in one transaction (one set of flushes)
// instead of one each: from the start of the main window's close (its settings save on
// WM_CLOSE) until End, once the loop has ended, when every other form makes its final save.
//
// No write transaction is held while the program waits for anything (TApplication::OnWait):
// for the user (a close that did not end the program, a modal window, a message box, an error
// to show) or for threads to end. Before such a wait the saves made so far are kept; after it
// the closing transaction goes on in a new one. So a worker still running at the close (the ad
// download, which puts the system's "EnableAutodial" back as it ends) never waits for our lock,
// and the threads are stopped before the last saves, not in the middle of them.
//
// A store that cannot take the saves is reported as a failed save: through the application's
// exception handling while the forms are whole (End reports before the application is freed),
// else on stderr.
//
//   TClosingSaves closing;             // declared before the application, outlives it
//   TApplication app(argc, argv);
//   CreateProgramForms(app);
//   closing.Watch(app);
//   Application->Run();
//   CreateRemainingForms(app);
//   closing.End();                     // threads stopped, the last saves made and kept
class TClosingSaves {
 public:
  TClosingSaves();
  ~TClosingSaves();
  TClosingSaves(const TClosingSaves&) = delete;
  TClosingSaves& operator=(const TClosingSaves&) = delete;

  // Watches the main form's close, the application's waits and its errors, and the end of its
  // forms (a safety net for a program that does not call End: the forms' saves at their
  // WM_DESTROY are then kept as the application frees them, a failure told on stderr).
  void Watch(TApplication& app);

  // The end of the run, once the loop has ended and before the application is freed: the
  // threads are stopped (TApplication::StopThreads, with no write transaction held), then
  // every form whose values were not saved since it was last shown makes the save its
  // destruction would make, in the closing transaction, which is kept. A failure is reported
  // while the forms are whole. Their destruction then saves nothing more.
  void End();

  // Every form saves its values now, after what `first` writes (the end of a session's
  // messages), all in one transaction kept at once; when a close is under way, in its
  // transaction, which goes on afterwards. For the session manager's save.
  void SaveAll(const std::function<void()>& first = {});

  // The display has gone: the threads are stopped (a worker puts back what it changed), then
  // every form saves as in SaveAll. Nothing can be shown any more: failures go to stderr.
  void DisplayLost();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace morvik
