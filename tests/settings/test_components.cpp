/*
 * Registers each test class's published properties with the class system, so the settings code can
 * find, read and write them by name. Default values given here mark what counts as unchanged, and
 * Items and Columns are published through getters returning the list box's own members.
 */
#include "test_components.h"

namespace morvik {

MORVIK_IMPLEMENT_CLASS(TTestFont, TPersistent) {
  c.Property("Name", &TTestFont::FontName);
  c.Property("Size", &TTestFont::Size);
}
MORVIK_IMPLEMENT_CLASS(TTestColumn, TCollectionItem) {
  c.Property("Caption", &TTestColumn::Caption);
  c.Property("Width", &TTestColumn::Width).Default(0);
}
MORVIK_IMPLEMENT_CLASS(TTestMenuItem, TComponent) {
  c.Property("Checked", &TTestMenuItem::Checked).Default(false);
  c.Property("Visible", &TTestMenuItem::Visible).Default(true);
}
MORVIK_IMPLEMENT_CLASS(TTestListBox, TComponent) {
  // The getter takes a const list box but returns a writable pointer to its member, so a property
  // access can change Items in place.
  c.Property("Items", [](const TTestListBox* l) { return const_cast<TStringList*>(&l->Items); });
  c.Property("Columns",
             [](const TTestListBox* l) { return const_cast<TCollection*>(&l->Columns); });
  c.Property("ItemHeight", &TTestListBox::ItemHeight);
  c.Property("Ratio", &TTestListBox::Ratio);
}
MORVIK_IMPLEMENT_CLASS(TTestForm, TComponent) {
  c.Property("FormStyle", &TTestForm::FormStyle);
  c.Property("BorderIcons", &TTestForm::BorderIcons);
  c.Property("Caption", &TTestForm::Caption);
  c.Property("Extra", &TTestForm::Extra);
  c.Property("Letter", &TTestForm::Letter);
  c.Property("PopupMenu", &TTestForm::PopupMenu);
  c.Property("Font", &TTestForm::Font);
  c.Property("NoFont", &TTestForm::NoFont);
}

}  // namespace morvik
