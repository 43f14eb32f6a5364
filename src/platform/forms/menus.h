// Popup menus and their entries, and the platform's shortcut values.
//
//   mniClose->OnClick = [](TObject*) { ... };        // or Action: takes image, shortcut, enabled
//   mnuPopup->Popup(x, y);                            // screen position, logical pixels
//   ShortCut('Z', {TShiftStateItem::ssCtrl}) == 16474
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/classes.h"
#include "platform/core/componentlink.h"
#include "platform/forms/controls.h"

class QAction;
class QMenu;
class QPoint;
class QKeySequence;

namespace morvik {

class TAction;
class TImageList;
class TPopupMenu;

// A key with modifiers: 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt, the low byte a virtual key
// code ('A'..'Z', '0'..'9' as themselves, 0x70 F1 ...). 0 is none.
using TShortCut = uint16_t;
inline constexpr TShortCut scShift = 0x2000;
inline constexpr TShortCut scCtrl = 0x4000;
inline constexpr TShortCut scAlt = 0x8000;
TShortCut ShortCut(uint16_t key, TShiftState shift);
// "Ctrl+Z"; empty for 0.
std::string ShortCutToText(TShortCut shortCut);
QKeySequence ShortCutToKeySequence(TShortCut shortCut);

class TMenuItem : public TComponent {
  MORVIK_CLASS(TMenuItem, TComponent)
 public:
  explicit TMenuItem(TComponent* owner);
  ~TMenuItem() override;

  const std::string& GetCaption() const { return caption_; }
  void SetCaption(const std::string& c);
  bool GetChecked() const { return checked_; }
  void SetChecked(bool v);
  bool GetEnabled() const { return enabled_; }
  void SetEnabled(bool v);
  bool GetVisible() const { return visible_; }
  void SetVisible(bool v);
  int32_t GetImageIndex() const { return imageIndex_; }
  void SetImageIndex(int32_t i);
  TShortCut GetShortCut() const { return shortCut_; }
  void SetShortCut(TShortCut s);
  const std::string& GetHint() const { return hint_; }
  void SetHint(const std::string& h) { hint_ = h; }
  TAction* GetAction() const { return action_; }
  void SetAction(TAction* a);

  bool IsLine() const { return caption_ == "-"; }
  int Count() const { return static_cast<int>(items_.size()); }
  TMenuItem* Items(int index) const { return items_.at(static_cast<size_t>(index)); }
  TMenuItem* Parent() const { return parent_; }
  void Add(TMenuItem* item);
  void Insert(int index, TMenuItem* item);
  void Remove(TMenuItem* item);
  int IndexOf(const TMenuItem* item) const;

  // What choosing the entry does: the action's Execute, or OnClick.
  virtual void Click();
  TNotifyEvent OnClick;

  QAction* QtAction() const { return qaction_.get(); }
  // The submenu of an entry with entries (created on demand).
  QMenu* SubMenu();

  void SetParentComponent(TComponent* parent) override;
  TComponent* GetParentComponent() const override;
  bool HasParent() const override { return true; }
  void GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) override;

  // Internal: refreshes the entry (and its entries) from its own values, its action and the
  // menu's images.
  void Refresh();

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TPopupMenu;
  TImageList* Images() const;
  void ActionChanged();

  std::string caption_;
  std::string hint_;
  bool checked_ = false;
  bool enabled_ = true;
  bool visible_ = true;
  int32_t imageIndex_ = -1;
  TShortCut shortCut_ = 0;
  TComponentLink<TAction> action_;
  TMenuItem* parent_ = nullptr;
  TPopupMenu* menu_ = nullptr;  // set on the root entry of a popup menu
  std::vector<TMenuItem*> items_;
  std::unique_ptr<QAction> qaction_;
  std::unique_ptr<QMenu> submenu_;
};

class TPopupMenu : public TComponent {
  MORVIK_CLASS(TPopupMenu, TComponent)
 public:
  explicit TPopupMenu(TComponent* owner);
  ~TPopupMenu() override;

  TMenuItem* Items() const { return items_.get(); }
  TImageList* GetImages() const { return images_; }
  void SetImages(TImageList* images);
  bool GetAutoPopup() const { return autoPopup_; }
  void SetAutoPopup(bool v) { autoPopup_ = v; }

  // Shows the menu at a screen point (logical pixels); returns at once.
  void Popup(int x, int y);
  // Internal: shows the menu for a control's context-menu request.
  void PopupAt(const QPoint& globalPos, TComponent* popupComponent);
  TComponent* PopupComponent() const { return popupComponent_; }
  QMenu* Menu() const;

  TNotifyEvent OnPopup;

  void GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) override;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  std::unique_ptr<TMenuItem> items_;
  std::unique_ptr<QMenu> menu_;
  TComponentLink<TImageList> images_;
  TComponent* popupComponent_ = nullptr;
  bool autoPopup_ = true;
};

}  // namespace morvik
