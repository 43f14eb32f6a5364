// The classes designs may name.
#include "platform/forms/forms.h"

#include "platform/forms/actnlist.h"
#include "platform/forms/comctrls.h"
#include "platform/forms/extctrls.h"
#include "platform/forms/imglist.h"
#include "platform/forms/menus.h"
#include "platform/forms/stdctrls.h"

namespace morvik {

// The classes listed here are the ones a design may name, and each integer-identifier callback
// lets a design give a property a named value instead of a number.
void RegisterFormsClasses() {
  RegisterClasses<TForm, TLabel, TEdit, TButton, TListBox, TPanel, TBevel, TImage, TTimer, TToolBar,
                  TToolButton, TListView, TImageList, TPopupMenu, TMenuItem, TActionList,
                  TAction>();
  // Each callback gets an identifier and writes its integer into v when it recognises the name, so
  // colour names and cursor names are looked up through separate callbacks.
  RegisterIntegerIdents([](std::string_view ident, int32_t& v) { return IdentToColor(ident, v); });
  RegisterIntegerIdents([](std::string_view ident, int32_t& v) { return IdentToCursor(ident, v); });
}

}  // namespace morvik
