// Standard controls: labels, edit fields, push buttons and list boxes.
//
//   lblVersion->SetCaption("1.0.0.39");              // always plain text
//   edtWidth->OnKeyPress = [](TObject*, char& key) { if (key < '0' || key > '9') key = 0; };
//   lstCustom->Items()->Add("1280x720");  lstCustom->Items()->IndexOf("1280X720") == 0;
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/strings.h"
#include "platform/forms/controls.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QListWidget;

namespace morvik {

// Text on a form, never interpreted as markup. With AutoSize it takes the size of its text;
// right-justified, it then keeps its right edge.
class TLabel : public TControl {
  MORVIK_CLASS(TLabel, TControl)
 public:
  explicit TLabel(TComponent* owner);

  const std::string& GetCaption() const { return caption_; }
  void SetCaption(const std::string& c);
  TAlignment GetAlignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  bool GetAutoSize() const { return autoSize_; }
  void SetAutoSize(bool v);
  bool GetTransparent() const { return transparent_; }
  void SetTransparent(bool v);
  bool GetWordWrap() const { return wordWrap_; }
  void SetWordWrap(bool v);
  bool GetShowAccelChar() const { return showAccelChar_; }
  void SetShowAccelChar(bool v);

  QLabel* Label() const;
  void Loaded() override;

 protected:
  void FontChanged() override;

 private:
  void Apply();
  void AdjustSize();

  std::string caption_;
  TAlignment alignment_ = TAlignment::taLeftJustify;
  bool autoSize_ = true;
  bool transparent_ = false;
  bool wordWrap_ = false;
  bool showAccelChar_ = true;
};

class TEdit : public TControl {
  MORVIK_CLASS(TEdit, TControl)
 public:
  explicit TEdit(TComponent* owner);

  std::string GetText() const;
  void SetText(const std::string& t);
  int32_t GetMaxLength() const { return maxLength_; }
  void SetMaxLength(int32_t n);
  bool GetReadOnly() const;
  void SetReadOnly(bool v);
  TBorderStyle GetBorderStyle() const;
  void SetBorderStyle(TBorderStyle b);

  QLineEdit* LineEdit() const;

  // For every typed character (not for keys that make none, nor Enter, Escape and Tab, which
  // the form uses for its default and cancel buttons and focus).
  TKeyPressEvent OnKeyPress;
  TNotifyEvent OnChange;

 private:
  friend class TEditKeyFilter;
  int32_t maxLength_ = 0;
  std::unique_ptr<QObject> keyFilter_;
};

// A push button. Default: Enter on its form clicks it; Cancel: Escape does. A click sets the
// form's ModalResult to the button's, then runs OnClick.
class TButton : public TControl {
  MORVIK_CLASS(TButton, TControl)
 public:
  explicit TButton(TComponent* owner);

  const std::string& GetCaption() const { return caption_; }
  void SetCaption(const std::string& c);
  bool GetDefault() const { return default_; }
  void SetDefault(bool v);
  bool GetCancel() const { return cancel_; }
  void SetCancel(bool v) { cancel_ = v; }
  TModalResult GetModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult m) { modalResult_ = m; }

  void Click() override;
  // Enter clicks a default button, Escape a cancel button.
  void DialogKey(TDialogKey key, bool& handled) override;
  QPushButton* Button() const;

 protected:
  bool ReportsMouse() const override { return false; }

 private:
  std::string caption_;
  bool default_ = false;
  bool cancel_ = false;
  TModalResult modalResult_ = mrNone;
};

class TListBox;

// The items of a list box, held by its widget.
class TListBoxStrings : public TStrings {
  MORVIK_CLASS(TListBoxStrings, TStrings)
 public:
  explicit TListBoxStrings(TListBox* listBox) : listBox_(listBox) {}
  int Count() const override;
  std::string Get(int index) const override;
  void Put(int index, const std::string& s) override;
  TObject* GetObject(int index) const override;
  void PutObject(int index, TObject* object) override;
  void Insert(int index, const std::string& s) override;
  void Delete(int index) override;
  void Clear() override;

 private:
  TListBox* listBox_;
};

class TListBox : public TControl {
  MORVIK_CLASS(TListBox, TControl)
 public:
  explicit TListBox(TComponent* owner);
  ~TListBox() override;

  // Streams as "Items.Strings"; binds as a string list.
  TStrings* GetItems() const { return items_.get(); }
  void SetItems(TStrings* items);
  int32_t GetItemIndex() const;
  void SetItemIndex(int32_t i);
  bool GetSorted() const { return sorted_; }
  void SetSorted(bool v);
  TBorderStyle GetBorderStyle() const;
  void SetBorderStyle(TBorderStyle b);

  QListWidget* List() const;

 private:
  std::unique_ptr<TListBoxStrings> items_;
  bool sorted_ = false;
};

}  // namespace morvik
