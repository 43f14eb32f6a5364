// Small components with the kinds of published properties the settings
// library binds to, and a form design that puts them together.
#pragma once

#include <memory>

#include "platform/core/classes.h"
#include "platform/core/streaming/filer.h"
#include "platform/core/strings.h"

namespace morvik {

enum class TTestStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
MORVIK_ENUM_TYPE(TTestStyle, "fsNormal", "fsMDIChild", "fsMDIForm", "fsStayOnTop");
enum class TTestIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
MORVIK_ENUM_TYPE(TTestIcon, "biSystemMenu", "biMinimize", "biMaximize", "biHelp");
using TTestIcons = TSet<TTestIcon>;

class TTestFont : public TPersistent {
  MORVIK_CLASS(TTestFont, TPersistent)
 public:
  std::string FontName = "Arial";
  int32_t Size = 8;
};

class TTestColumn : public TCollectionItem {
  MORVIK_CLASS(TTestColumn, TCollectionItem)
 public:
  explicit TTestColumn(TCollection* c) : TCollectionItem(c) {}
  std::string Caption;
  int32_t Width = 0;
};

class TTestMenuItem : public TComponent {
  MORVIK_CLASS(TTestMenuItem, TComponent)
 public:
  explicit TTestMenuItem(TComponent* owner) : TComponent(owner) {}
  bool Checked = false;
  bool Visible = true;
};

class TTestListBox : public TComponent {
  MORVIK_CLASS(TTestListBox, TComponent)
 public:
  explicit TTestListBox(TComponent* owner)
      : TComponent(owner), Columns(TTestColumn::StaticClass(), this) {}
  TStringList Items;
  TCollection Columns;
  int32_t ItemHeight = 13;
  double Ratio = 0;
};

class TTestForm : public TComponent {
  MORVIK_CLASS(TTestForm, TComponent)
 public:
  explicit TTestForm(TComponent* owner) : TComponent(owner) {}
  ~TTestForm() override { DestroyComponents(); }
  TTestStyle FormStyle = TTestStyle::fsNormal;
  TTestIcons BorderIcons{TTestIcon::biSystemMenu, TTestIcon::biMinimize, TTestIcon::biMaximize};
  std::string Caption;
  Variant Extra;
  char Letter = 'a';
  TComponent* PopupMenu = nullptr;
  TTestFont* Font() const { return font_.get(); }
  TTestFont* NoFont() const { return nullptr; }  // a class property that holds null

 private:
  std::unique_ptr<TTestFont> font_ = std::make_unique<TTestFont>();
};

inline void RegisterTestComponents() {
  RegisterClasses<TTestForm, TTestMenuItem, TTestListBox>();
}

// What the tests load: a form named frmMain with a menu item, a list box
// holding two sizes, and a second form-level component.
inline constexpr const char* kTestDesign = R"(object frmMain: TTestForm
  FormStyle = fsStayOnTop
  Caption = 'Brelvane'
  object mniShowToolbar: TTestMenuItem
    Checked = True
  end
  object mniAlwaysOnTop: TTestMenuItem
    Checked = True
    Visible = False
  end
  object lstCustom: TTestListBox
    Items.Strings = (
      '640x480'
      '800x600')
  end
end
)";

// Builds the test form from its design.
inline std::unique_ptr<TTestForm> LoadTestForm() {
  RegisterTestComponents();
  auto form = std::make_unique<TTestForm>(nullptr);
  ReadComponentText(kTestDesign, form.get());
  return form;
}

}  // namespace morvik
