/*
 * Turns key codes and modifier flags into Qt key sequences, and builds menus from TMenuItem trees
 * in which each item drives one QAction. State set on an item, or taken from its linked action, is
 * pushed into the QAction by Refresh, which then refreshes all children. A TPopupMenu owns a
 * hidden root item whose menu_ points back to it; that root puts children into the popup's QMenu,
 * and every item below it looks up icons in the popup's image list. Refresh on the root, after an
 * image-list change or before showing, brings the whole tree up to date.
 */
#include "platform/forms/menus.h"

#include <algorithm>

#include <QAction>
#include <QKeySequence>
#include <QMenu>

#include "platform/forms/actnlist.h"
#include "platform/forms/forms_p.h"
#include "platform/forms/imglist.h"

namespace morvik {

using forms_detail::Guarded;
using forms_detail::Q;

namespace {

// The Qt key of a virtual key code; 0 when there is none.
int QtKeyOf(uint16_t vk) {
  // Letter and digit codes already equal Qt's key values, so 'A' (0x41) is returned unchanged as
  // Qt::Key_A.
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return vk;
  // Function keys: 0x72 gives Qt::Key_F1 + 2, which is Qt::Key_F3.
  if (vk >= 0x70 && vk <= 0x87) return Qt::Key_F1 + (vk - 0x70);
  // Numeric keypad digits map to the plain digit keys: 0x65 gives Qt::Key_5.
  if (vk >= 0x60 && vk <= 0x69) return Qt::Key_0 + (vk - 0x60);
  switch (vk) {
    case 0x08:
      return Qt::Key_Backspace;
    case 0x09:
      return Qt::Key_Tab;
    case 0x0D:
      return Qt::Key_Return;
    case 0x1B:
      return Qt::Key_Escape;
    case 0x20:
      return Qt::Key_Space;
    case 0x21:
      return Qt::Key_PageUp;
    case 0x22:
      return Qt::Key_PageDown;
    case 0x23:
      return Qt::Key_End;
    case 0x24:
      return Qt::Key_Home;
    case 0x25:
      return Qt::Key_Left;
    case 0x26:
      return Qt::Key_Up;
    case 0x27:
      return Qt::Key_Right;
    case 0x28:
      return Qt::Key_Down;
    case 0x2D:
      return Qt::Key_Insert;
    case 0x2E:
      return Qt::Key_Delete;
    default:
      return 0;
  }
}

}  // namespace

TShortCut ShortCut(uint16_t key, TShiftState shift) {
  // Only the low byte is the key; modifiers are added as separate flag bits above it.
  TShortCut s = key & 0xFF;
  if (shift.Contains(TShiftStateItem::ssShift)) s |= scShift;
  if (shift.Contains(TShiftStateItem::ssCtrl)) s |= scCtrl;
  if (shift.Contains(TShiftStateItem::ssAlt)) s |= scAlt;
  return s;
}

QKeySequence ShortCutToKeySequence(TShortCut shortCut) {
  const int key = QtKeyOf(shortCut & 0xFF);
  // A key with no Qt equivalent yields an empty sequence, dropping the modifiers as well, so
  // ShortCutToText returns an empty string for it.
  if (!key) return {};
  int mods = 0;
  if (shortCut & scShift) mods |= Qt::SHIFT;
  if (shortCut & scCtrl) mods |= Qt::CTRL;
  if (shortCut & scAlt) mods |= Qt::ALT;
  return QKeySequence(key | mods);
}

std::string ShortCutToText(TShortCut shortCut) {
  return forms_detail::S(ShortCutToKeySequence(shortCut).toString(QKeySequence::NativeText));
}

// --- TMenuItem ----------------------------------------------------------------

MORVIK_IMPLEMENT_CLASS(TMenuItem, TComponent) {
  c.Property("Action", &TMenuItem::GetAction, &TMenuItem::SetAction);
  c.Property("Caption", &TMenuItem::GetCaption, &TMenuItem::SetCaption);
  c.Property("Checked", &TMenuItem::GetChecked, &TMenuItem::SetChecked).Default(false);
  c.Property("Enabled", &TMenuItem::GetEnabled, &TMenuItem::SetEnabled).Default(true);
  c.Property("Hint", &TMenuItem::GetHint, &TMenuItem::SetHint);
  c.Property("ImageIndex", &TMenuItem::GetImageIndex, &TMenuItem::SetImageIndex).Default(-1);
  c.Property("ShortCut", &TMenuItem::GetShortCut, &TMenuItem::SetShortCut).Default(0);
  c.Property("Visible", &TMenuItem::GetVisible, &TMenuItem::SetVisible).Default(true);
  c.Event("OnClick", &TMenuItem::OnClick);
}

TMenuItem::TMenuItem(TComponent* owner)
    : TComponent(owner),
      action_(ActionLink(this, [this] { ActionChanged(); })),
      qaction_(std::make_unique<QAction>()) {
  // The QAction is the connection's context object, so the connection ends when qaction_ is freed.
  QObject::connect(qaction_.get(), &QAction::triggered, qaction_.get(),
                   [this] { Guarded([this] { Click(); }); });
}

// Children lose their parent pointer first, so their later destruction does not call Remove on
// this freed item.
TMenuItem::~TMenuItem() {
  for (TMenuItem* c : items_) c->parent_ = nullptr;
  items_.clear();
  if (parent_) parent_->Remove(this);
  submenu_.reset();
  qaction_.reset();
}

// The setters store without comparing, and each call rewrites the QAction and refreshes every
// child.
void TMenuItem::SetCaption(const std::string& c) {
  caption_ = c;
  Refresh();
}

void TMenuItem::SetChecked(bool v) {
  checked_ = v;
  Refresh();
}

void TMenuItem::SetEnabled(bool v) {
  enabled_ = v;
  Refresh();
}

void TMenuItem::SetVisible(bool v) {
  visible_ = v;
  Refresh();
}

void TMenuItem::SetImageIndex(int32_t i) {
  imageIndex_ = i;
  Refresh();
}

void TMenuItem::SetShortCut(TShortCut s) {
  shortCut_ = s;
  Refresh();
}

void TMenuItem::SetAction(TAction* a) {
  // When the link reports no change, the item is left untouched.
  if (!action_.Set(a)) return;
  if (action_) ActionChanged();
  Refresh();
}

void TMenuItem::ActionChanged() {
  // The entry keeps its own caption; image, shortcut and enabled state come from the action.
  if (!action_) return;
  // Only an empty caption is taken from the action; image, shortcut and enabled state are
  // overwritten on every action change, replacing values set on the item.
  if (caption_.empty()) caption_ = action_->GetCaption();
  imageIndex_ = action_->GetImageIndex();
  shortCut_ = action_->GetShortCut();
  enabled_ = action_->GetEnabled();
  Refresh();
}

// Icons come from the popup at the root of the tree; an item with no popup above it falls back on
// its action's list.
TImageList* TMenuItem::Images() const {
  const TMenuItem* root = this;
  while (root->parent_) root = root->parent_;
  if (root->menu_) return root->menu_->GetImages();
  if (action_) return action_->Images();
  return nullptr;
}

void TMenuItem::Refresh() {
  QAction* a = qaction_.get();
  if (!a) return;
  a->setSeparator(IsLine());
  // A separator's caption is its "-" mark; a style that draws separator texts would show it.
  a->setText(IsLine() ? QString() : Q(caption_));
  // Checkable only while checked, so an unchecked entry draws no check box.
  a->setCheckable(checked_);
  a->setChecked(checked_);
  a->setEnabled(enabled_);
  a->setVisible(visible_);
  TImageList* images = Images();
  a->setIcon(images ? images->GetIcon(imageIndex_) : QIcon());
  // Shown beside the entry; the action's own shortcut (on the form) does the work, so this one
  // must never fire by itself.
  a->setShortcut(ShortCutToKeySequence(shortCut_));
  a->setShortcutContext(Qt::WidgetShortcut);
  for (TMenuItem* c : items_) c->Refresh();
}

QMenu* TMenuItem::SubMenu() {
  // The popup's root item uses the popup's own QMenu; any other item creates a submenu on first
  // use, which turns its entry into a cascading one.
  if (menu_) return menu_->Menu();
  if (!submenu_) {
    submenu_ = std::make_unique<QMenu>();
    qaction_->setMenu(submenu_.get());
  }
  return submenu_.get();
}

void TMenuItem::Add(TMenuItem* item) {
  Insert(Count(), item);
}

void TMenuItem::Insert(int index, TMenuItem* item) {
  if (!item || item == this) return;
  // An item taken from another parent is detached first; the index is then clamped, so with two
  // children Insert(-3) puts it first and Insert(99) appends.
  if (item->parent_) item->parent_->Remove(item);
  index = std::clamp(index, 0, Count());
  QMenu* menu = SubMenu();
  // The neighbour is read before the insert, so the new action goes ahead of the item now at
  // index; nullptr makes Qt append.
  QAction* before = index < Count() ? items_[static_cast<size_t>(index)]->QtAction() : nullptr;
  items_.insert(items_.begin() + index, item);
  item->parent_ = this;
  menu->insertAction(before, item->QtAction());
  item->Refresh();
}

void TMenuItem::Remove(TMenuItem* item) {
  const auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return;
  items_.erase(it);
  item->parent_ = nullptr;
  // Finds the menu the way SubMenu does, but never creates one.
  if (QMenu* m = menu_ ? menu_->Menu() : submenu_.get()) m->removeAction(item->QtAction());
}

int TMenuItem::IndexOf(const TMenuItem* item) const {
  const auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TMenuItem::Click() {
  // Qt toggles a checkable entry by itself; the check mark is the program's to set.
  if (qaction_) qaction_->setChecked(checked_);
  if (!enabled_) return;
  // An OnClick handler replaces the action: the action runs only when no handler is assigned.
  if (action_ && !OnClick.Assigned()) {
    action_->Execute();
    return;
  }
  OnClick(this);
}

void TMenuItem::SetParentComponent(TComponent* parent) {
  // A parent that is neither a menu item nor a popup menu leaves the item unattached.
  if (auto* item = dynamic_cast<TMenuItem*>(parent))
    item->Add(this);
  else if (auto* popup = dynamic_cast<TPopupMenu*>(parent))
    popup->Items()->Add(this);
}

TComponent* TMenuItem::GetParentComponent() const {
  // Children of a popup's hidden root report the popup as their parent.
  if (parent_ && parent_->menu_) return parent_->menu_;
  return parent_;
}

void TMenuItem::GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) {
  // Only direct children owned by root are reported.
  for (TMenuItem* c : items_)
    if (c->Owner() == root) proc(c);
}

void TMenuItem::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  action_.Notification(component, operation);
}

// --- TPopupMenu ---------------------------------------------------------------

MORVIK_IMPLEMENT_CLASS(TPopupMenu, TComponent) {
  c.Property("AutoPopup", &TPopupMenu::GetAutoPopup, &TPopupMenu::SetAutoPopup).Default(true);
  c.Property("Images", &TPopupMenu::GetImages, &TPopupMenu::SetImages);
  c.Event("OnPopup", &TPopupMenu::OnPopup);
}

TPopupMenu::TPopupMenu(TComponent* owner)
    : TComponent(owner),
      items_(std::make_unique<TMenuItem>(nullptr)),
      menu_(std::make_unique<QMenu>()),
      images_(ImageListLink(this, [this] { items_->Refresh(); })) {
  // Marks the root, so SubMenu, Remove, Images and GetParentComponent go through the popup.
  items_->menu_ = this;
}

TPopupMenu::~TPopupMenu() {
  // Entries owned by the form may outlive the menu: they forget it.
  while (items_->Count() > 0) items_->Remove(items_->Items(items_->Count() - 1));
  items_.reset();
  menu_.reset();
}

QMenu* TPopupMenu::Menu() const {
  return menu_.get();
}

void TPopupMenu::SetImages(TImageList* images) {
  if (images_.Set(images)) items_->Refresh();
}

void TPopupMenu::Popup(int x, int y) {
  PopupAt(QPoint(x, y), nullptr);
}

void TPopupMenu::PopupAt(const QPoint& globalPos, TComponent* popupComponent) {
  popupComponent_ = popupComponent;
  // OnPopup runs before Refresh, so items changed in the handler show their new state when the
  // menu opens.
  OnPopup(this);
  items_->Refresh();
  menu_->popup(globalPos);
}

void TPopupMenu::GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) {
  items_->GetChildren(proc, root);
}

void TPopupMenu::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // When the link reports that the image list was affected, icons are refreshed.
  if (images_.Notification(component, operation)) items_->Refresh();
  // Clears the stored component when it is freed while still held here.
  if (operation == TOperation::opRemove && component == popupComponent_) popupComponent_ = nullptr;
}

}  // namespace morvik
