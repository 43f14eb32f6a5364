// TfrmNewCustomSize: the dialog that asks for a custom size's width and height. Created once,
// when first asked for (app/program.h), shown modally by the main window's actNew; the two
// fields keep what was typed from one opening to the next.
//
//   if (frmNewCustomSize->ShowModal() == mrOk)
//     text = frmNewCustomSize->edtWidth->GetText() + "x" + frmNewCustomSize->edtHeight->GetText();
#pragma once

#include "platform/forms/forms.h"
#include "platform/forms/stdctrls.h"

namespace morvik {

class TPFormSettings;

class TfrmNewCustomSize : public TForm {
  MORVIK_CLASS(TfrmNewCustomSize, TForm)
 public:
  explicit TfrmNewCustomSize(TComponent* owner);

  TLabel* Label1 = nullptr;
  TLabel* Label2 = nullptr;
  TLabel* Label3 = nullptr;
  TEdit* edtWidth = nullptr;
  TEdit* edtHeight = nullptr;
  TButton* Button1 = nullptr;
  TButton* Button2 = nullptr;
  TPFormSettings* pfsMain = nullptr;
  TPFormSettings* pfsNewSize = nullptr;

  // Both fields: digits, Backspace, Ctrl+C and Ctrl+X pass; anything else beeps.
  void edtWidthKeyPress(TObject* sender, char& key);
};

extern TfrmNewCustomSize* frmNewCustomSize;

}  // namespace morvik
