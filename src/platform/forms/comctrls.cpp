/*
 * Wraps Qt widgets as form controls: a toolbar with its buttons, and a list view whose items form
 * a collection. A tool button takes its image index, hint and enabled state from a linked action
 * and draws its image from the parent toolbar's image list, so a change of images, button size or
 * action calls Refresh on the buttons concerned. Each list item keeps a QListWidgetItem row that
 * stores the item's address under Qt::UserRole; selection and hit tests use it to map rows back to
 * items. A collection update either refreshes one row or rebuilds every row in the collection's
 * order.
 */
#include "platform/forms/comctrls.h"

#include <algorithm>

#include <QListWidget>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>

#include "platform/forms/actnlist.h"
#include "platform/forms/forms_p.h"
#include "platform/forms/imglist.h"

namespace morvik {

using forms_detail::Guarded;
using forms_detail::Q;

// --- TToolBar -------------------------------------------------------------------

MORVIK_IMPLEMENT_CLASS(TToolBar, TWinControl) {
  c.Property("AutoSize", &TToolBar::GetAutoSize, &TToolBar::SetAutoSize).Default(false);
  c.Property("ButtonHeight", &TToolBar::GetButtonHeight, &TToolBar::SetButtonHeight).Default(22);
  c.Property("ButtonWidth", &TToolBar::GetButtonWidth, &TToolBar::SetButtonWidth).Default(23);
  c.Property("EdgeBorders", &TToolBar::GetEdgeBorders, &TToolBar::SetEdgeBorders)
      .Default(TEdgeBorders{TEdgeBorder::ebTop});
  c.Property("Flat", &TToolBar::GetFlat, &TToolBar::SetFlat).Default(false);
  c.Property("Images", &TToolBar::GetImages, &TToolBar::SetImages);
}

// The image link's callback refreshes every button when the image list changes.
TToolBar::TToolBar(TComponent* owner)
    : TWinControl(owner), images_(ImageListLink(this, [this] { ImagesChanged(); })) {
  auto* bar = new QToolBar();
  bar->setMovable(false);
  bar->setFloatable(false);
  // Icons are 16 by 16 and buttons show them without text, so captions never show on the bar.
  bar->setIconSize(QSize(16, 16));
  bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  bar->setContentsMargins(0, 0, 0, 0);
  SetWidget(bar);
  SetBoundsQuiet(0, 0, 150, 29);
  SetAlign(TAlign::alTop);
}

TToolBar::~TToolBar() = default;

QToolBar* TToolBar::Bar() const {
  return static_cast<QToolBar*>(Widget());
}

// The control's widget is also appended to the Qt toolbar, so buttons appear in the order they are
// inserted; a control without a widget is only inserted.
void TToolBar::InsertControl(TControl* control) {
  TWinControl::InsertControl(control);
  QToolBar* bar = Bar();
  QWidget* w = control->Widget();
  if (bar && w) bar->addWidget(w);
}

void TToolBar::SetImages(TImageList* images) {
  // Buttons are refreshed only when Set reports that the link changed.
  if (images_.Set(images)) ImagesChanged();
}

// Only tool buttons among the child controls are refreshed; other controls are left alone.
void TToolBar::ImagesChanged() {
  for (TControl* c : ControlList())
    if (auto* b = dynamic_cast<TToolButton*>(c)) b->Refresh();
}

// The new size reaches the buttons through Refresh, which sets each button's fixed size from the
// bar.
void TToolBar::SetButtonWidth(int32_t w) {
  buttonWidth_ = w;
  ImagesChanged();
}

void TToolBar::SetButtonHeight(int32_t h) {
  buttonHeight_ = h;
  ImagesChanged();
}

void TToolBar::Notification(TComponent* component, TOperation operation) {
  TWinControl::Notification(component, operation);
  // The buttons are refreshed when the link reports that the notification concerned its image
  // list.
  if (images_.Notification(component, operation)) ImagesChanged();
}

// --- TToolButton ----------------------------------------------------------------

MORVIK_IMPLEMENT_CLASS(TToolButton, TControl) {
  c.Property("Action", &TToolButton::GetAction, &TToolButton::SetAction);
  c.Property("Caption", &TToolButton::GetCaption, &TToolButton::SetCaption);
  c.Property("ImageIndex", &TToolButton::GetImageIndex, &TToolButton::SetImageIndex).Default(-1);
  c.Property("Style", &TToolButton::GetStyle, &TToolButton::SetStyle)
      .Default(TToolButtonStyle::tbsButton);
}

TToolButton::TToolButton(TComponent* owner)
    : TControl(owner), action_(ActionLink(this, [this] { Refresh(); })) {
  auto* b = new QToolButton();
  b->setAutoRaise(true);
  b->setToolButtonStyle(Qt::ToolButtonIconOnly);
  b->setIconSize(QSize(16, 16));
  // A click does not move the keyboard focus to the button.
  b->setFocusPolicy(Qt::NoFocus);
  // Clicks reach Click through Guarded, so an exception in a handler does not escape into Qt.
  QObject::connect(b, &QToolButton::clicked, b, [this] { Guarded([this] { Click(); }); });
  SetWidget(b);
  SetBoundsQuiet(0, 0, 23, 22);
}

TToolButton::~TToolButton() = default;

QToolButton* TToolButton::Button() const {
  return static_cast<QToolButton*>(Widget());
}

void TToolButton::SetStyle(TToolButtonStyle s) {
  style_ = s;
  Refresh();
}

void TToolButton::SetImageIndex(int32_t i) {
  imageIndex_ = i;
  Refresh();
}

void TToolButton::SetAction(TAction* a) {
  if (action_.Set(a)) Refresh();
}

// The action's values are copied into the button's own fields first, and the Qt button is then set
// from those fields. Separators and dividers get no icon, are disabled and take a fixed width of
// width_ or 8. Other buttons take the bar's button size; a button outside a toolbar has no icon
// and keeps its size.
void TToolButton::Refresh() {
  QToolButton* b = Button();
  if (!b) return;
  const bool separator =
      style_ == TToolButtonStyle::tbsSeparator || style_ == TToolButtonStyle::tbsDivider;
  if (action_) {
    // The action's index replaces imageIndex_, so SetImageIndex on a button with an action lasts
    // only until the next refresh.
    imageIndex_ = action_->GetImageIndex();
    SetHint(action_->GetHint());
    SetEnabled(action_->GetEnabled());
  }
  auto* bar = dynamic_cast<TToolBar*>(GetParent());
  TImageList* images = bar ? bar->GetImages() : nullptr;
  b->setIcon(!separator && images ? images->GetIcon(imageIndex_) : QIcon());
  b->setEnabled(!separator && GetEnabled());
  b->setCheckable(style_ == TToolButtonStyle::tbsCheck);
  // E.g. a divider with width_ 0 on a bar whose buttons are 22 high becomes 8 by 22.
  if (separator)
    b->setFixedSize(width_ > 0 ? width_ : 8, bar ? bar->GetButtonHeight() : 22);
  else if (bar)
    b->setFixedSize(bar->GetButtonWidth(), bar->GetButtonHeight());
}

void TToolButton::Click() {
  // An assigned OnClick wins over the action. Otherwise Execute runs the action's OnUpdate and
  // then, when it is enabled, its OnExecute, and TControl::Click is not called.
  if (action_ && !OnClick.Assigned()) {
    action_->Execute();
    return;
  }
  TControl::Click();
}

void TToolButton::Notification(TComponent* component, TOperation operation) {
  TControl::Notification(component, operation);
  action_.Notification(component, operation);
}

// --- TListItem --------------------------------------------------------------------

MORVIK_IMPLEMENT_CLASS(TListItem, TCollectionItem) {
  c.Property("Caption", &TListItem::GetCaption, &TListItem::SetCaption);
  c.Property("ImageIndex", &TListItem::GetImageIndex, &TListItem::SetImageIndex).Default(-1);
}

TListItem::TListItem(TCollection* collection) : TCollectionItem(collection) {}

TListItem::~TListItem() {
  // The row is taken out of its list before it is deleted, so the list widget keeps no pointer to
  // freed memory.
  if (row_) {
    if (QListWidget* l = row_->listWidget()) l->takeItem(l->row(row_));
    delete row_;
    row_ = nullptr;
  }
}

// Null when the item does not belong to a TListItems collection.
TListView* TListItem::ListView() const {
  auto* items = dynamic_cast<TListItems*>(Collection());
  return items ? items->Owner() : nullptr;
}

void TListItem::SetCaption(const std::string& c) {
  caption_ = c;
  Refresh();
}

void TListItem::SetImageIndex(int32_t i) {
  imageIndex_ = i;
  Refresh();
}

bool TListItem::GetSelected() const {
  return row_ && row_->isSelected();
}

// Selecting makes the row current, which in single selection also deselects the others;
// deselecting changes only this row. A row not yet in a list widget is left as it is.
void TListItem::SetSelected(bool v) {
  if (!row_ || !row_->listWidget()) return;
  if (v) {
    row_->listWidget()->setCurrentItem(row_);
  } else {
    row_->setSelected(false);
  }
}

// Inside a collection, the collection removes and frees the item; an item outside one deletes
// itself. Either way the item must not be used afterwards.
void TListItem::Delete() {
  TCollection* c = Collection();
  if (c)
    c->Delete(Index());
  else
    delete this;
}

void TListItem::Refresh() {
  if (!row_) return;
  row_->setText(Q(caption_));
  // The item's address is written again at each refresh; GetSelected and GetItemAt read it back to
  // find the item from a row.
  row_->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
  TListView* lv = ListView();
  TImageList* images = lv ? lv->GetSmallImages() : nullptr;
  // Icons come only from the small image list.
  row_->setIcon(images ? images->GetIcon(imageIndex_) : QIcon());
}

// --- TListItems -------------------------------------------------------------------

MORVIK_IMPLEMENT_CLASS(TListItems, TCollection) {}

TListItems::TListItems(TListView* owner)
    : TCollection(TListItem::StaticClass(), owner), listView_(owner) {}

TListItems::~TListItems() = default;

void TListItems::Update(TCollectionItem* item) {
  TCollection::Update(item);
  // A null item stands for a change to the collection as a whole, so all rows are rebuilt;
  // otherwise only that item's row is refreshed.
  if (item)
    static_cast<TListItem*>(item)->Refresh();
  else
    Sync();
}

void TListItems::Sync() {
  // The rows follow the collection's order; the selected item stays selected if it is kept.
  QListWidget* l = listView_->List();
  if (!l) return;
  // The selection is read before the rows leave the list, because GetSelected finds it through the
  // selected rows.
  TListItem* selected = listView_->GetSelected();
  while (l->count() > 0) l->takeItem(l->count() - 1);
  bool keep = false;
  for (int i = 0; i < Count(); ++i) {
    TListItem* it = Item(i);
    // A row is created at the item's first sync and reused after that.
    if (!it->row_) it->row_ = new QListWidgetItem();
    it->Refresh();
    l->addItem(it->row_);
    if (it == selected) keep = true;
  }
  // The selection is restored only when the selected item is still in the collection.
  if (keep) selected->SetSelected(true);
}

// --- TListView --------------------------------------------------------------------

// The list widget: reports presses after its own handling (which selects the item), in the
// client coordinates of the list.
class ListViewWidget : public QListWidget {
 public:
  explicit ListViewWidget(TListView* view) : view_(view) {}

 protected:
  // The base handler runs first, so the press has already selected the item when OnMouseDown runs.
  void mousePressEvent(QMouseEvent* e) override {
    QListWidget::mousePressEvent(e);
    const QPoint p = e->position().toPoint();
    Guarded([&] { view_->OnMouseDown(view_, MouseButtonOf(*e), ShiftStateOf(*e), p.x(), p.y()); });
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    QListWidget::mouseReleaseEvent(e);
    const QPoint p = e->position().toPoint();
    Guarded([&] { view_->OnMouseUp(view_, MouseButtonOf(*e), ShiftStateOf(*e), p.x(), p.y()); });
  }
  // Items in columns lie side by side: the wheel moves them sideways, a column a notch. (No
  // scroll bar shows for them: in a list one row high it would cover the row.)
  void wheelEvent(QWheelEvent* e) override {
    // Only the wrapping top-to-bottom layout (vsList) scrolls sideways; every other layout uses
    // the normal wheel handling.
    if (flow() != QListView::TopToBottom || !isWrapping()) return QListWidget::wheelEvent(e);
    const QPoint d = e->angleDelta();
    // The horizontal delta is used when there is one, else the vertical delta.
    const int delta = d.x() != 0 ? d.x() : d.y();
    // 120 units make one notch, and a smaller nonzero delta still moves one column. E.g. -240
    // gives -2, so the bar's value grows by two steps; 40 gives 0, which becomes 1.
    int notches = delta / 120;
    if (notches == 0 && delta != 0) notches = delta > 0 ? 1 : -1;
    QScrollBar* bar = horizontalScrollBar();
    // Each notch moves at least one unit, even when the bar's single step is 0.
    bar->setValue(bar->value() - notches * std::max(1, bar->singleStep()));
    e->accept();
  }

 private:
  TListView* view_;
};

MORVIK_IMPLEMENT_CLASS(TListView, TControl) {
  c.Property("BorderStyle", &TListView::GetBorderStyle, &TListView::SetBorderStyle)
      .Default(TBorderStyle::bsSingle);
  c.Property("Ctl3D", &TListView::GetCtl3D, &TListView::SetCtl3D).Default(true);
  c.Property("HideSelection", &TListView::GetHideSelection, &TListView::SetHideSelection)
      .Default(true);
  c.Property("Items", &TListView::GetItems, &TListView::SetItems);
  c.Property("LargeImages", &TListView::GetLargeImages, &TListView::SetLargeImages);
  c.Property("MultiSelect", &TListView::GetMultiSelect, &TListView::SetMultiSelect).Default(false);
  c.Property("ReadOnly", &TListView::GetReadOnly, &TListView::SetReadOnly).Default(false);
  c.Property("SmallImages", &TListView::GetSmallImages, &TListView::SetSmallImages);
  c.Property("ViewStyle", &TListView::GetViewStyle, &TListView::SetViewStyle)
      .Default(TViewStyle::vsIcon);
}

// The small image link refreshes every item on a change; the large image link has no callback.
TListView::TListView(TComponent* owner)
    : TControl(owner),
      items_(std::make_unique<TListItems>(this)),
      smallImages_(ImageListLink(this, [this] { ImagesChanged(); })) {
  auto* l = new ListViewWidget(this);
  l->setSelectionMode(QAbstractItemView::SingleSelection);
  l->setEditTriggers(QAbstractItemView::NoEditTriggers);
  l->setDragEnabled(false);
  l->setMovement(QListView::Static);
  l->setIconSize(QSize(16, 16));
  // The list's minimum size hint would lock the window's height.
  l->setMinimumHeight(1);
  SetWidget(l);
  SetBoundsQuiet(0, 0, 250, 150);
  SetColor(clWindow);
  // These calls come after SetWidget because they set up the list widget and do nothing without
  // it.
  SetViewStyle(TViewStyle::vsIcon);
  SetBorderStyle(TBorderStyle::bsSingle);
  SetTabStop(true);
}

void TListView::SetBorderStyle(TBorderStyle b) {
  borderStyle_ = b;
  // Without a frame the widget's and the viewport's coordinates are the same.
  if (QListWidget* l = List())
    l->setFrameShape(b == TBorderStyle::bsNone ? QFrame::NoFrame : QFrame::StyledPanel);
}

// The items are freed before the other members (items_ is declared first, so it would otherwise go
// last); each item's destructor takes its row out of the list widget.
TListView::~TListView() {
  items_.reset();
}

QListWidget* TListView::List() const {
  return static_cast<QListWidget*>(Widget());
}

// The given items are copied into the view's own collection, which it keeps; null or the view's
// own collection is ignored.
void TListView::SetItems(TListItems* items) {
  if (items && items != items_.get()) items_->Assign(items);
}

void TListView::SetViewStyle(TViewStyle v) {
  viewStyle_ = v;
  QListWidget* l = List();
  if (!l) return;
  // vsList lays out columns top to bottom and vsSmallIcon lays out rows left to right, both
  // wrapping. vsIcon is a static icon grid, and anything else, vsReport included, is one column
  // without wrapping.
  if (v == TViewStyle::vsList || v == TViewStyle::vsSmallIcon) {
    // Small icons with labels in columns, top to bottom (or in rows); none is out of reach.
    l->setViewMode(QListView::ListMode);
    l->setFlow(v == TViewStyle::vsList ? QListView::TopToBottom : QListView::LeftToRight);
    l->setWrapping(true);
    l->setResizeMode(QListView::Adjust);
    // Columns scroll sideways by the wheel and the arrow keys: a bar would take the place of
    // the only row in a list one row high. Rows get a bar when they do not all fit.
    l->setHorizontalScrollBarPolicy(v == TViewStyle::vsList ? Qt::ScrollBarAlwaysOff
                                                            : Qt::ScrollBarAsNeeded);
    l->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  } else if (v == TViewStyle::vsIcon) {
    l->setViewMode(QListView::IconMode);
    l->setMovement(QListView::Static);
    l->setResizeMode(QListView::Adjust);
  } else {
    l->setViewMode(QListView::ListMode);
    l->setFlow(QListView::TopToBottom);
    l->setWrapping(false);
  }
}

void TListView::SetMultiSelect(bool v) {
  multiSelect_ = v;
  // Extended selection lets Ctrl and Shift add to the selection.
  if (QListWidget* l = List())
    l->setSelectionMode(v ? QAbstractItemView::ExtendedSelection
                          : QAbstractItemView::SingleSelection);
}

void TListView::SetSmallImages(TImageList* images) {
  if (smallImages_.Set(images)) ImagesChanged();
}

void TListView::SetLargeImages(TImageList* images) {
  // Only the link is kept: items draw from the small image list alone, so nothing is refreshed.
  largeImages_.Set(images);
}

void TListView::ImagesChanged() {
  for (int i = 0; i < items_->Count(); ++i) items_->Item(i)->Refresh();
}

// With several rows selected, the first in Qt's selection list is returned, mapped back to its
// item through the stored address.
TListItem* TListView::GetSelected() const {
  QListWidget* l = List();
  if (!l) return nullptr;
  const QList<QListWidgetItem*> sel = l->selectedItems();
  if (sel.isEmpty()) return nullptr;
  return reinterpret_cast<TListItem*>(sel.first()->data(Qt::UserRole).value<quintptr>());
}

// Null clears the selection; otherwise the item's row becomes current and selected.
void TListView::SetSelected(TListItem* item) {
  QListWidget* l = List();
  if (!l) return;
  if (!item) {
    l->clearSelection();
    return;
  }
  item->SetSelected(true);
}

// A point on no row gives null; a hit row is mapped back to its item through the stored address.
TListItem* TListView::GetItemAt(int x, int y) const {
  QListWidget* l = List();
  if (!l) return nullptr;
  QListWidgetItem* row = l->itemAt(QPoint(x, y));
  if (!row) return nullptr;
  return reinterpret_cast<TListItem*>(row->data(Qt::UserRole).value<quintptr>());
}

// Both image links hear of the notification, but only a change of the small images refreshes the
// items.
void TListView::Notification(TComponent* component, TOperation operation) {
  TControl::Notification(component, operation);
  if (smallImages_.Notification(component, operation)) ImagesChanged();
  largeImages_.Notification(component, operation);
}

}  // namespace morvik
