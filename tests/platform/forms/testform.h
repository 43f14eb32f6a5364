// A form of the kind the program builds: a design read into it, events bound to its published
// methods by name, fields set to its components. Handlers record what happened.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/actnlist.h"
#include "platform/forms/comctrls.h"
#include "platform/forms/extctrls.h"
#include "platform/forms/forms.h"
#include "platform/forms/menus.h"
#include "platform/forms/stdctrls.h"
#include "support/qt_wait.h"

namespace morvik::testing {

// The application every test of this program shares (created on first use).
TApplication& App();

extern const char* const kTestDesign;

class TTestForm : public TForm {
  MORVIK_CLASS(TTestForm, TForm)
 public:
  explicit TTestForm(TComponent* owner, const char* design = kTestDesign);

  TToolBar* tbarMain = nullptr;
  TToolButton* btnUndo = nullptr;
  TListView* lvwMain = nullptr;
  TPanel* pnlAd = nullptr;
  TLabel* lblAd = nullptr;
  TListBox* lstCustom = nullptr;
  TEdit* edtWidth = nullptr;
  TPopupMenu* mnuPopup = nullptr;
  TMenuItem* mniAlwaysOnTop = nullptr;
  TMenuItem* mniUndo = nullptr;
  TAction* actUndo = nullptr;
  TTimer* tmrAdRotate = nullptr;

  // What the handlers saw, in order.
  std::vector<std::string> log;
  int listItemsAtCreate = -1;
  int undoUpdates = 0;
  int timerTicks = 0;
  bool undoEnabled = false;
  bool allowClose = true;
  bool controlsAliveAtDestroy = false;
  std::vector<std::string>* destroyLog = nullptr;  // outlives the form

  void FormCreate(TObject* sender);
  void FormDestroy(TObject* sender);
  void FormCloseQuery(TObject* sender, bool& canClose);
  void FormClose(TObject* sender, TCloseAction& action);
  void FormMouseUp(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void lvwMainMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void lblAdClick(TObject* sender);
  void edtWidthKeyPress(TObject* sender, char& key);
  void mniAlwaysOnTopClick(TObject* sender);
  void actUndoExecute(TObject* sender);
  void actUndoUpdate(TObject* sender);
  void tmrAdRotateTimer(TObject* sender);
};

// A test form freed the way the program frees forms: its closing messages first.
struct FormDeleter {
  void operator()(TCustomForm* f) const { TCustomForm::Free(f); }
};
using FormPtr = std::unique_ptr<TTestForm, FormDeleter>;

}  // namespace morvik::testing
