#include "testform.h"

#include "kTestDesignText.h"

#include <QApplication>

namespace morvik::testing {

TApplication& App() {
  static int argc = 1;
  static char name[] = "forms_test";
  static char* argv[] = {name, nullptr};
  static TApplication* app = [] {
    auto* a = new TApplication(argc, argv);
    RegisterClasses<TTestForm>();
    return a;
  }();
  return *app;
}

// The design comes from testform.dfm, embedded at build time as the program's designs are.
const char* const kTestDesign = kTestDesignText.data();

MORVIK_IMPLEMENT_CLASS(TTestForm, TForm) {
  c.Field("tbarMain", &TTestForm::tbarMain);
  c.Field("btnUndo", &TTestForm::btnUndo);
  c.Field("lvwMain", &TTestForm::lvwMain);
  c.Field("pnlAd", &TTestForm::pnlAd);
  c.Field("lblAd", &TTestForm::lblAd);
  c.Field("lstCustom", &TTestForm::lstCustom);
  c.Field("edtWidth", &TTestForm::edtWidth);
  c.Field("mnuPopup", &TTestForm::mnuPopup);
  c.Field("mniAlwaysOnTop", &TTestForm::mniAlwaysOnTop);
  c.Field("mniUndo", &TTestForm::mniUndo);
  c.Field("actUndo", &TTestForm::actUndo);
  c.Field("tmrAdRotate", &TTestForm::tmrAdRotate);
  c.Method("FormCreate", &TTestForm::FormCreate);
  c.Method("FormDestroy", &TTestForm::FormDestroy);
  c.Method("FormCloseQuery", &TTestForm::FormCloseQuery);
  c.Method("FormClose", &TTestForm::FormClose);
  c.Method("FormMouseUp", &TTestForm::FormMouseUp);
  c.Method("lvwMainMouseDown", &TTestForm::lvwMainMouseDown);
  c.Method("lblAdClick", &TTestForm::lblAdClick);
  c.Method("edtWidthKeyPress", &TTestForm::edtWidthKeyPress);
  c.Method("mniAlwaysOnTopClick", &TTestForm::mniAlwaysOnTopClick);
  c.Method("actUndoExecute", &TTestForm::actUndoExecute);
  c.Method("actUndoUpdate", &TTestForm::actUndoUpdate);
  c.Method("tmrAdRotateTimer", &TTestForm::tmrAdRotateTimer);
}

TTestForm::TTestForm(TComponent* owner, const char* design) : TForm(owner) {
  if (design) InitFromDesign(design);
}

void TTestForm::FormCreate(TObject*) {
  log.push_back("FormCreate");
  listItemsAtCreate = lvwMain ? lvwMain->Items()->Count() : -1;
}

void TTestForm::FormDestroy(TObject*) {
  if (destroyLog) destroyLog->push_back("FormDestroy");
}

void TTestForm::FormCloseQuery(TObject*, bool& canClose) {
  log.push_back("FormCloseQuery");
  canClose = allowClose;
}

void TTestForm::FormClose(TObject*, TCloseAction&) {
  log.push_back("FormClose");
}

void TTestForm::FormMouseUp(TObject*, TMouseButton, TShiftState, int x, int y) {
  log.push_back("FormMouseUp " + std::to_string(x) + "," + std::to_string(y));
}

void TTestForm::lvwMainMouseDown(TObject*, TMouseButton button, TShiftState, int x, int y) {
  TListItem* item = lvwMain->GetItemAt(x, y);
  log.push_back(std::string("lvwMainMouseDown ") + (button == TMouseButton::mbLeft ? "L " : "R ") +
                (item ? item->GetCaption() : "-"));
}

void TTestForm::lblAdClick(TObject*) {
  log.push_back("lblAdClick");
}

void TTestForm::edtWidthKeyPress(TObject*, char& key) {
  if (key == 3 || key == 8 || key == 24 || (key >= '0' && key <= '9')) return;
  key = 0;
  MessageBeep(0xFFFF);
}

void TTestForm::mniAlwaysOnTopClick(TObject*) {
  log.push_back("mniAlwaysOnTopClick");
}

void TTestForm::actUndoExecute(TObject*) {
  log.push_back("actUndoExecute");
}

void TTestForm::actUndoUpdate(TObject*) {
  ++undoUpdates;
  actUndo->SetEnabled(undoEnabled);
}

void TTestForm::tmrAdRotateTimer(TObject*) {
  ++timerTicks;
}

}  // namespace morvik::testing
