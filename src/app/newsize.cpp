/*
 * Builds the custom-size dialog from its stored design and registers its fields and key handler by
 * name; the handler filters what is typed into the size fields.
 */
#include "app/newsize.h"

#include "app/sizes.h"
#include "kNewCustomSizeDesign.h"
#include "settings/formsettings.h"

namespace morvik {

TfrmNewCustomSize* frmNewCustomSize = nullptr;

MORVIK_IMPLEMENT_CLASS(TfrmNewCustomSize, TForm) {
  c.Field("Label1", &TfrmNewCustomSize::Label1);
  c.Field("Label2", &TfrmNewCustomSize::Label2);
  c.Field("Label3", &TfrmNewCustomSize::Label3);
  c.Field("edtWidth", &TfrmNewCustomSize::edtWidth);
  c.Field("edtHeight", &TfrmNewCustomSize::edtHeight);
  c.Field("Button1", &TfrmNewCustomSize::Button1);
  c.Field("Button2", &TfrmNewCustomSize::Button2);
  c.Field("pfsMain", &TfrmNewCustomSize::pfsMain);
  c.Field("pfsNewSize", &TfrmNewCustomSize::pfsNewSize);
  c.Method("edtWidthKeyPress", &TfrmNewCustomSize::edtWidthKeyPress);
}

TfrmNewCustomSize::TfrmNewCustomSize(TComponent* owner) : TForm(owner) {
  InitFromDesign(kNewCustomSizeDesign);
}

// A key that SizeKeyAllowed rejects is set to zero, so the edit drops it, and the user hears a
// beep instead.
void TfrmNewCustomSize::edtWidthKeyPress(TObject*, char& key) {
  if (SizeKeyAllowed(key)) return;
  key = 0;
  MessageBeep(0xFFFF);
}

}  // namespace morvik
