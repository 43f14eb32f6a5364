/*
 * Wraps Qt widgets in controls that keep designed bounds, visibility, hint, colour, font, cursor
 * and popup menu, and push each setting to the widget once one is attached. TWinControl holds
 * child controls, reparents their widgets into its client widget and lays aligned and anchored
 * children out in Realign. Mouse input reaches a control through TControlFilter, an event filter
 * on its input widget that turns Qt presses and releases into MouseDown, MouseUp and Click;
 * ResizeWatcher reruns Realign when the client widget is resized. Font, colour and hint settings
 * flow downward: a parent's FontChanged and ColorChanged call each child's ParentFontChanged and
 * ParentColorChanged, and ApplyHint recurses. SetParent runs these steps in a fixed order, so a
 * newly placed child picks up its parent's settings, records its anchor distances and asks for a
 * layout.
 */
#include "platform/forms/controls.h"

#include <algorithm>

#include <QEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include "platform/forms/forms.h"
#include "platform/forms/forms_p.h"
#include "platform/forms/menus.h"

namespace morvik {

using forms_detail::Guarded;
using forms_detail::Q;

// A QPointer turns null when Qt deletes the widget, for example together with its parent widget,
// so Widget() and the destructor never see a freed widget.
struct TControl::WidgetHolder {
  QPointer<QWidget> widget;
};

// Reports the mouse of a control's input widget to the control, before the widget's own
// handling; a release over the control after a press on it is a click.
class TControlFilter : public QObject {
 public:
  explicit TControlFilter(TControl* control) : control_(control) {}

  // When ReportsMouse is false every event passes through untouched. A press sets pressed_; the
  // matching release becomes a click only under the conditions computed below.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!control_->ReportsMouse()) return QObject::eventFilter(watched, event);
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        // position() is floating point; toPoint rounds it to integer client coordinates for the
        // handlers.
        const QPoint p = me->position().toPoint();
        control_->pressed_ = true;
        Guarded([&] { control_->MouseDown(MouseButtonOf(*me), ShiftStateOf(*me), p.x(), p.y()); });
        return Consume(watched, event);
      }
      case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint p = me->position().toPoint();
        // Example: a press at (5,5) on a 100-wide widget, then a release at (120,5) after dragging
        // out, fires MouseUp but not Click, because (120,5) lies outside rect(). A right-button
        // release never clicks.
        const bool click = control_->pressed_ && me->button() == Qt::LeftButton &&
                           static_cast<QWidget*>(watched)->rect().contains(p);
        // Cleared before the handlers run, so a later release with no press of its own is not
        // counted as a click.
        control_->pressed_ = false;
        Guarded([&] { control_->MouseUp(MouseButtonOf(*me), ShiftStateOf(*me), p.x(), p.y()); });
        // OnClick fires after OnMouseUp for the same release.
        if (click) Guarded([&] { control_->Click(); });
        return Consume(watched, event);
      }
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  // The control's own mouse events stop at it, as on the platform, where a label or a panel
  // takes the mouse itself: the widget handles the event, which then does not travel on to
  // the form behind it.
  static bool Consume(QObject* watched, QEvent* event) {
    watched->event(event);  // QObject::event is public; it dispatches to the widget's
    event->accept();
    // Returning true tells Qt the filter has handled the event, so the widget does not receive it
    // a second time.
    return true;
  }

  // The filter is owned by this control through filter_.
  TControl* control_;
};

namespace {

// Runs the parent's layout again when its client widget changes size.
class ResizeWatcher : public QObject {
 public:
  explicit ResizeWatcher(TWinControl* control) : control_(control) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The event is still passed on, so the client widget handles its own resize as well.
    if (event->type() == QEvent::Resize) Guarded([&] { control_->Realign(); });
    return QObject::eventFilter(watched, event);
  }

 private:
  TWinControl* control_;
};

}  // namespace

// Any button other than right or middle, extra buttons included, reports as mbLeft.
TMouseButton MouseButtonOf(const QMouseEvent& e) {
  switch (e.button()) {
    case Qt::RightButton:
      return TMouseButton::mbRight;
    case Qt::MiddleButton:
      return TMouseButton::mbMiddle;
    default:
      return TMouseButton::mbLeft;
  }
}

TShiftState ShiftStateOf(const QMouseEvent& e) {
  TShiftState s;
  const Qt::KeyboardModifiers m = e.modifiers();
  if (m & Qt::ShiftModifier) s.Include(TShiftStateItem::ssShift);
  if (m & Qt::ControlModifier) s.Include(TShiftStateItem::ssCtrl);
  if (m & Qt::AltModifier) s.Include(TShiftStateItem::ssAlt);
  // On a release, buttons() no longer contains the released button; OR-ing in button() keeps the
  // triggering button in the shift state for presses and releases alike.
  const Qt::MouseButtons b = e.buttons() | e.button();
  if (b & Qt::LeftButton) s.Include(TShiftStateItem::ssLeft);
  if (b & Qt::RightButton) s.Include(TShiftStateItem::ssRight);
  if (b & Qt::MiddleButton) s.Include(TShiftStateItem::ssMiddle);
  if (e.type() == QEvent::MouseButtonDblClick) s.Include(TShiftStateItem::ssDouble);
  return s;
}

// --- TControl -----------------------------------------------------------------

MORVIK_IMPLEMENT_CLASS(TControl, TComponent) {
  // The Default values given here match the member initialisers in the class declaration.
  c.Property("Left", &TControl::GetLeft, &TControl::SetLeft);
  c.Property("Top", &TControl::GetTop, &TControl::SetTop);
  c.Property("Width", &TControl::GetWidth, &TControl::SetWidth);
  c.Property("Height", &TControl::GetHeight, &TControl::SetHeight);
  c.Property("Align", &TControl::GetAlign, &TControl::SetAlign).Default(TAlign::alNone);
  c.Property("Anchors", &TControl::GetAnchors, &TControl::SetAnchors)
      .Default(TAnchors{TAnchorKind::akLeft, TAnchorKind::akTop});
  c.Property("Color", &TControl::GetColor, &TControl::SetColor);
  c.Property("Cursor", &TControl::GetCursor, &TControl::SetCursor).Default(crDefault);
  c.Property("Enabled", &TControl::GetEnabled, &TControl::SetEnabled).Default(true);
  c.Property("Font", &TControl::GetFont, &TControl::SetFont);
  c.Property("Hint", &TControl::GetHint, &TControl::SetHint);
  c.Property("ParentColor", &TControl::GetParentColor, &TControl::SetParentColor);
  c.Property("ParentFont", &TControl::GetParentFont, &TControl::SetParentFont);
  c.Property("ParentShowHint", &TControl::GetParentShowHint, &TControl::SetParentShowHint)
      .Default(true);
  c.Property("PopupMenu", &TControl::GetPopupMenu, &TControl::SetPopupMenu);
  c.Property("ShowHint", &TControl::GetShowHint, &TControl::SetShowHint);
  c.Property("TabOrder", &TControl::GetTabOrder, &TControl::SetTabOrder).Default(-1);
  c.Property("TabStop", &TControl::GetTabStop, &TControl::SetTabStop).Default(false);
  c.Property("Visible", &TControl::GetVisible, &TControl::SetVisible).Default(true);
  c.Event("OnClick", &TControl::OnClick);
  c.Event("OnMouseDown", &TControl::OnMouseDown);
  c.Event("OnMouseUp", &TControl::OnMouseUp);
}

TControl::TControl(TComponent* owner)
    : TComponent(owner),
      holder_(std::make_unique<WidgetHolder>()),
      font_(std::make_unique<TFont>()) {
  // Any change made to the font directly detaches it from the parent's font; applyingParentFont_
  // keeps parentFont_ on while ParentFontChanged copies the parent's font in. FontChanged then
  // lets a window control pass the change on to its children.
  font_->OnChange = [this](TObject*) {
    if (!applyingParentFont_) parentFont_ = false;
    ApplyFont();
    FontChanged();
  };
}

// The parent's list drops this control first, so the parent holds no dangling pointer. Deleting
// through the QPointer is a no-op if Qt has already freed the widget. The filter is released only
// after the widget it watched is gone.
TControl::~TControl() {
  if (parent_) parent_->RemoveControl(this);
  delete holder_->widget.data();
  filter_.reset();
}

QWidget* TControl::Widget() const {
  return holder_->widget.data();
}

// Overrides redirect the mouse filter, and only the filter, to another widget.
QWidget* TControl::InputWidget() const {
  return Widget();
}

// The filter goes on InputWidget, which is virtual, so an override must be able to answer by the
// time this is called. The context-menu signal only reaches the popup menu once SetPopupMenu
// switches the policy to CustomContextMenu; the connection lives as long as the widget.
void TControl::SetWidget(QWidget* widget) {
  holder_->widget = widget;
  if (!widget) return;
  filter_ = std::make_unique<TControlFilter>(this);
  InputWidget()->installEventFilter(filter_.get());
  QObject::connect(widget, &QWidget::customContextMenuRequested, widget,
                   [this, widget](const QPoint& pos) {
                     Guarded([&] {
                       if (popupMenu_) popupMenu_->PopupAt(widget->mapToGlobal(pos), this);
                     });
                   });
  // Only the size is applied here, clamped because stored sizes may be negative; the position
  // waits until PlaceWidget runs with a parent.
  widget->resize(std::max(0, width_), std::max(0, height_));
}

// Setting the same parent again is a no-op. Detaching hides the widget and removes its widget
// parent.
void TControl::SetParent(TWinControl* parent) {
  if (parent_ == parent) return;
  if (parent == this) throw EComponentError("Control cannot be its own parent");
  if (parent_) parent_->RemoveControl(this);
  // Cleared before the null branch, so a detached control reports no parent.
  parent_ = nullptr;
  if (!parent) {
    if (QWidget* w = Widget(); w && w->parentWidget()) {
      w->hide();
      w->setParent(nullptr);
    }
    return;
  }
  parent_ = parent;
  parent->InsertControl(this);
  // Inherited font and colour are copied before anything else, while the parent is already set.
  // RecordAnchors then measures against the new parent's client area before the widget is placed
  // and the parent realigns.
  if (parentFont_) ParentFontChanged();
  if (parentColor_) ParentColorChanged();
  ApplyHint();
  RecordAnchors();
  PlaceWidget(left_, top_, width_, height_);
  RequestAlign();
}

// A component that is not a window control is ignored as a parent.
void TControl::SetParentComponent(TComponent* parent) {
  if (auto* wc = dynamic_cast<TWinControl*>(parent)) SetParent(wc);
}

TComponent* TControl::GetParentComponent() const {
  return parent_;
}

// Walks to the topmost parent and returns it only if that is a form; a form with no parent yields
// itself.
TCustomForm* TControl::ParentForm() const {
  const TControl* c = this;
  while (c->parent_) c = c->parent_;
  return dynamic_cast<TCustomForm*>(const_cast<TControl*>(c));
}

void TControl::Loaded() {
  TComponent::Loaded();
}

// Anchor distances follow the new bounds. The parent's Realign may then move this control again if
// it is aligned.
void TControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  RecordAnchors();
  PlaceWidget(left, top, width, height);
  RequestAlign();
}

// Updates only the fields: no widget change, no anchor recording and no layout request. Realign
// uses it so placing a child neither re-enters layout nor overwrites its recorded anchor
// distances.
void TControl::SetBoundsQuiet(int32_t left, int32_t top, int32_t width, int32_t height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
}

// Needs both a widget and a parent. Inside a parent that lays out its children, only positive
// sizes are fixed and the position is left to that parent; otherwise negative sizes are clamped,
// so a width of -5 becomes 0.
void TControl::PlaceWidget(int32_t left, int32_t top, int32_t width, int32_t height) {
  QWidget* w = Widget();
  if (!w || !parent_) return;
  if (parent_->LaysOutChildren()) {
    if (width > 0) w->setFixedWidth(width);
    if (height > 0) w->setFixedHeight(height);
    return;
  }
  w->setGeometry(left, top, std::max(0, width), std::max(0, height));
}

// Example: a client width of 300 with left 200 and width 80 records anchorRight_ = 300 - 280 = 20.
void TControl::RecordAnchors() {
  if (!parent_) return;
  anchorRight_ = parent_->GetClientWidth() - (left_ + width_);
  anchorBottom_ = parent_->GetClientHeight() - (top_ + height_);
}

void TControl::RequestAlign() {
  if (parent_) parent_->Realign();
}

// mapToGlobal yields logical pixels; multiplying by the device pixel ratio gives device pixels,
// rounded half away from zero. Example: g.x = 101 at ratio 1.5 gives 151.5 + 0.5, which truncates
// to 152; g.x = -3 gives -4.5 - 0.5 = -5. Without a widget the point is returned unchanged.
TPoint TControl::ClientToScreen(TPoint p) const {
  QWidget* w = Widget();
  if (!w) return p;
  const QPoint g = w->mapToGlobal(QPoint(p.X, p.Y));
  const qreal dpr = w->devicePixelRatioF();
  return TPoint{static_cast<int32_t>(g.x() * dpr + (g.x() < 0 ? -0.5 : 0.5)),
                static_cast<int32_t>(g.y() * dpr + (g.y() < 0 ? -0.5 : 0.5))};
}

// An unparented widget keeps its state until InsertControl applies visible_. The parent realigns
// because hidden controls are left out of the aligned groups.
void TControl::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  if (QWidget* w = Widget(); w && parent_) w->setVisible(visible);
  RequestAlign();
}

// A control with no parent counts as showing whenever it is visible.
bool TControl::Showing() const {
  if (!visible_) return false;
  return parent_ ? parent_->Showing() : true;
}

void TControl::SetEnabled(bool enabled) {
  enabled_ = enabled;
  if (QWidget* w = Widget()) w->setEnabled(enabled);
}

void TControl::SetAlign(TAlign a) {
  if (align_ == a) return;
  align_ = a;
  RequestAlign();
}

void TControl::SetAnchors(TAnchors a) {
  anchors_ = a;
  RecordAnchors();
}

void TControl::SetHint(const std::string& h) {
  hint_ = h;
  ApplyHint();
}

// Setting ShowHint explicitly stops inheritance; ParentShowHint must be set again to follow the
// parent.
void TControl::SetShowHint(bool v) {
  showHint_ = v;
  parentShowHint_ = false;
  ApplyHint();
}

void TControl::SetParentShowHint(bool v) {
  parentShowHint_ = v;
  ApplyHint();
}

// Recurses up the chain while ParentShowHint is on; the topmost control falls back to its own
// showHint_.
bool TControl::EffectiveShowHint() const {
  if (parentShowHint_ && parent_) return parent_->EffectiveShowHint();
  return showHint_;
}

// An empty QString clears the tooltip. Child controls are refreshed recursively, since those that
// inherit the setting depend on this one.
void TControl::ApplyHint() {
  if (QWidget* w = Widget())
    w->setToolTip(EffectiveShowHint() ? forms_detail::ToolTipOf(hint_) : QString());
  if (auto* wc = dynamic_cast<TWinControl*>(this))
    for (TControl* c : wc->ControlList()) c->ApplyHint();
}

void TControl::SetCursor(TCursor c) {
  cursor_ = c;
  ApplyCursor();
}

// crDefault unsets the cursor instead of setting one, so the widget shows the cursor Qt would give
// it anyway.
void TControl::ApplyCursor() {
  QWidget* w = Widget();
  if (!w) return;
  if (cursor_ == crDefault)
    w->unsetCursor();
  else
    w->setCursor(forms_detail::CursorOf(cursor_));
}

// An explicit colour detaches from the parent's colour; ColorChanged lets a window control push
// the new colour down to children that inherit it.
void TControl::SetColor(TColor c) {
  color_ = c;
  parentColor_ = false;
  ApplyColor();
  ColorChanged();
}

// Turning the setting off keeps the colour last copied from the parent, which ApplyColor now
// applies as the control's own.
void TControl::SetParentColor(bool v) {
  parentColor_ = v;
  if (v) ParentColorChanged();
  ApplyColor();
}

// Calling ColorChanged after copying makes the change cascade through nested window controls.
void TControl::ParentColorChanged() {
  if (!parentColor_ || !parent_) return;
  color_ = parent_->GetColor();
  ApplyColor();
  ColorChanged();
}

// Background roles are written only for the control's own colour when it is not clNone, and text
// roles only when the font is its own; otherwise those roles keep what the widget's palette
// already holds.
void TControl::ApplyColor() {
  QWidget* w = Widget();
  if (!w) return;
  QPalette pal = w->palette();
  if (!parentColor_ && color_ != clNone) {
    const QColor qc = ColorToQColor(color_);
    pal.setColor(QPalette::Window, qc);
    pal.setColor(QPalette::Base, qc);
    pal.setColor(QPalette::Button, qc);
    w->setAutoFillBackground(true);
  }
  if (!parentFont_) {
    const QColor fc = ColorToQColor(font_->GetColor());
    pal.setColor(QPalette::WindowText, fc);
    pal.setColor(QPalette::Text, fc);
    pal.setColor(QPalette::ButtonText, fc);
  }
  w->setPalette(pal);
}

// A null font is ignored; the control always keeps its own TFont and only copies from f.
void TControl::SetFont(TFont* f) {
  if (f) font_->Assign(f);
}

void TControl::SetParentFont(bool v) {
  parentFont_ = v;
  if (v) ParentFontChanged();
  ApplyFont();
}

// The flag is cleared on both the normal and the exception path, so it never stays set and blocks
// later detaching in OnChange.
void TControl::ParentFontChanged() {
  if (!parentFont_ || !parent_) return;
  applyingParentFont_ = true;
  try {
    font_->Assign(parent_->GetFont());
  } catch (...) {
    applyingParentFont_ = false;
    throw;
  }
  applyingParentFont_ = false;
}

void TControl::ApplyFont() {
  QWidget* w = Widget();
  if (!w) return;
  // An inherited font sets an empty QFont rather than a copy. ApplyColor follows because the text
  // colour is taken from the font.
  w->setFont(parentFont_ ? QFont() : font_->ToQFont());
  ApplyColor();
}

void TControl::FontChanged() {}
void TControl::ColorChanged() {}

void TControl::SetPopupMenu(TPopupMenu* m) {
  // When Set returns false, the context-menu policy is left as it is.
  if (!popupMenu_.Set(m)) return;
  if (QWidget* w = Widget())
    w->setContextMenuPolicy(m ? Qt::CustomContextMenu : Qt::DefaultContextMenu);
}

void TControl::SetTabStop(bool v) {
  tabStop_ = v;
  // StrongFocus takes focus both by Tab and by click.
  if (QWidget* w = Widget()) w->setFocusPolicy(v ? Qt::StrongFocus : Qt::NoFocus);
}

void TControl::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  // When the link reports a notification about the linked menu, right-clicks fall back to Qt's
  // default handling.
  if (popupMenu_.Notification(component, operation)) {
    if (QWidget* w = Widget()) w->setContextMenuPolicy(Qt::DefaultContextMenu);
  }
}

void TControl::Click() {
  OnClick(this);
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  OnMouseUp(this, button, shift, x, y);
}

// --- TWinControl --------------------------------------------------------------

MORVIK_IMPLEMENT_CLASS(TWinControl, TControl) {}

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() {
  // Children that outlive this control (freed later by their owner) lose their parent; their
  // widgets go with this control's widget.
  for (TControl* c : controls_) c->parent_ = nullptr;
  controls_.clear();
  resizeWatcher_.reset();
}

QWidget* TWinControl::ClientWidget() const {
  return Widget();
}

// Does nothing until a widget exists, so it must be called after SetWidget.
void TWinControl::WatchClientWidget() {
  QWidget* w = ClientWidget();
  if (!w) return;
  resizeWatcher_ = std::make_unique<ResizeWatcher>(this);
  w->installEventFilter(resizeWatcher_.get());
}

void TWinControl::InsertControl(TControl* control) {
  controls_.push_back(control);
  QWidget* w = control->Widget();
  QWidget* client = ClientWidget();
  if (!w || !client) return;
  // Qt leaves a reparented widget hidden, so its visibility is set again from visible_.
  w->setParent(client);
  w->setVisible(control->visible_);
}

void TWinControl::RemoveControl(TControl* control) {
  // Removes every occurrence; the widget's parent is left unchanged.
  controls_.erase(std::remove(controls_.begin(), controls_.end(), control), controls_.end());
}

void TWinControl::Realign() {
  // aligning_ blocks a nested call during a pass. Layout is skipped while loading or being
  // destroyed; Loaded runs it once loading ends.
  if (aligning_ || LaysOutChildren() || IsLoading() || IsDestroying()) return;
  aligning_ = true;
  const int32_t cw = GetClientWidth();
  const int32_t ch = GetClientHeight();
  // l, t, r and b bound the free rectangle, which shrinks as each group takes an edge.
  int32_t l = 0, t = 0, r = cw, b = ch;
  auto group = [&](TAlign a) {
    std::vector<TControl*> v;
    for (TControl* c : controls_)
      if (c->align_ == a && c->visible_) v.push_back(c);
    return v;
  };
  auto tops = group(TAlign::alTop);
  // Example: in a 300x200 client, alTop controls of heights 20 and 30 land at t = 0 and t = 20,
  // leaving t = 50. A stable sort keeps list order for equal tops.
  std::stable_sort(tops.begin(), tops.end(), [](auto* x, auto* y) { return x->top_ < y->top_; });
  for (TControl* c : tops) {
    c->SetBoundsQuiet(l, t, r - l, c->height_);
    c->PlaceWidget(l, t, r - l, c->height_);
    t += c->height_;
  }
  auto bottoms = group(TAlign::alBottom);
  // Sorted by bottom edge, lowest first, so the lowest control takes the bottom edge.
  std::stable_sort(bottoms.begin(), bottoms.end(),
                   [](auto* x, auto* y) { return x->top_ + x->height_ > y->top_ + y->height_; });
  for (TControl* c : bottoms) {
    c->SetBoundsQuiet(l, b - c->height_, r - l, c->height_);
    c->PlaceWidget(l, b - c->height_, r - l, c->height_);
    b -= c->height_;
  }
  auto lefts = group(TAlign::alLeft);
  std::stable_sort(lefts.begin(), lefts.end(),
                   [](auto* x, auto* y) { return x->left_ < y->left_; });
  for (TControl* c : lefts) {
    // Side controls fill the height left by the top and bottom groups; continuing the example, an
    // alBottom of 25 leaves b = 175, so an alLeft of width 60 gets (0, 50, 60, 125).
    c->SetBoundsQuiet(l, t, c->width_, b - t);
    c->PlaceWidget(l, t, c->width_, b - t);
    l += c->width_;
  }
  auto rights = group(TAlign::alRight);
  std::stable_sort(rights.begin(), rights.end(),
                   [](auto* x, auto* y) { return x->left_ + x->width_ > y->left_ + y->width_; });
  for (TControl* c : rights) {
    c->SetBoundsQuiet(r - c->width_, t, c->width_, b - t);
    c->PlaceWidget(r - c->width_, t, c->width_, b - t);
    r -= c->width_;
  }
  // Every alClient control gets the same remaining rectangle.
  for (TControl* c : group(TAlign::alClient)) {
    c->SetBoundsQuiet(l, t, r - l, b - t);
    c->PlaceWidget(l, t, r - l, b - t);
  }
  // Unaligned controls follow their anchors using the distances recorded at the last SetBounds,
  // SetAnchors or SetParent. Example: with anchorRight_ = 20 and left 200, akLeft|akRight in a
  // client now 400 wide gives width 400 - 20 - 200 = 180.
  for (TControl* c : controls_) {
    if (c->align_ != TAlign::alNone) continue;
    const TAnchors a = c->anchors_;
    int32_t x = c->left_, y = c->top_, w = c->width_, h = c->height_;
    if (a.Contains(TAnchorKind::akRight)) {
      if (a.Contains(TAnchorKind::akLeft))
        w = cw - c->anchorRight_ - x;
      else
        x = cw - c->anchorRight_ - w;
    }
    if (a.Contains(TAnchorKind::akBottom)) {
      if (a.Contains(TAnchorKind::akTop))
        h = ch - c->anchorBottom_ - y;
      else
        y = ch - c->anchorBottom_ - h;
    }
    // Only controls whose bounds actually changed are moved.
    if (x != c->left_ || y != c->top_ || w != c->width_ || h != c->height_) {
      c->SetBoundsQuiet(x, y, w, h);
      c->PlaceWidget(x, y, w, h);
    }
  }
  // Cleared before recursing; each child window control has its own flag and lays out inside the
  // bounds just given to it.
  aligning_ = false;
  for (TControl* c : controls_)
    if (auto* wc = dynamic_cast<TWinControl*>(c)) wc->Realign();
}

void TWinControl::Loaded() {
  TControl::Loaded();
  // Layout and tab order are both deferred until loading ends.
  Realign();
  ApplyTabOrder();
}

void TWinControl::ApplyTabOrder() {
  std::vector<TControl*> v;
  for (TControl* c : controls_)
    if (c->GetTabOrder() >= 0 && c->Widget()) v.push_back(c);
  std::stable_sort(v.begin(), v.end(),
                   [](auto* x, auto* y) { return x->GetTabOrder() < y->GetTabOrder(); });
  // Example: tab orders 2, 0 and 1 are chained 0 → 1 → 2 by linking neighbouring pairs.
  for (size_t i = 1; i < v.size(); ++i) QWidget::setTabOrder(v[i - 1]->Widget(), v[i]->Widget());
}

void TWinControl::FontChanged() {
  for (TControl* c : controls_) c->ParentFontChanged();
}

void TWinControl::ColorChanged() {
  for (TControl* c : controls_) c->ParentColorChanged();
}

void TWinControl::GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) {
  // Only children owned by root are reported; children owned by another component are left out.
  for (TControl* c : controls_)
    if (c->Owner() == root) proc(c);
}

}  // namespace morvik
