// Controls: components that own a Qt widget and publish the platform's properties.
//
// A control is owned by its form (the component owner frees it) and placed on a parent
// window control (the widget parent); a design sets both: the reader creates the control with
// the form as owner and calls SetParentComponent with the enclosing control.
//
//   auto* lbl = new TLabel(form);  lbl->SetParent(form);  lbl->SetBounds(10, 8, 100, 13);
//   lbl->OnClick = [](TObject*) { ... };
//
// Positions are in pixels of the parent's client area. Aligned controls (alTop, alBottom,
// alLeft, alRight, alClient) are laid out by their parent in that order, each group in the
// order of its position; anchors to the right or bottom keep the distance to that edge.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/classes.h"
#include "platform/core/componentlink.h"
#include "platform/desktop/desktop.h"
#include "platform/forms/graphics.h"

class QWidget;
class QObject;
class QEvent;
class QMouseEvent;

namespace morvik {

class TWinControl;
class TCustomForm;
class TPopupMenu;

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
MORVIK_ENUM_TYPE(TAlign, "alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient",
                 "alCustom");

enum class TAnchorKind { akLeft, akTop, akRight, akBottom };
MORVIK_ENUM_TYPE(TAnchorKind, "akLeft", "akTop", "akRight", "akBottom");
using TAnchors = TSet<TAnchorKind>;

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };
MORVIK_ENUM_TYPE(TAlignment, "taLeftJustify", "taRightJustify", "taCenter");

// The border of a list or an edit field (the form has its own, TFormBorderStyle).
enum class TBorderStyle { bsNone, bsSingle };
MORVIK_ENUM_TYPE(TBorderStyle, "bsNone", "bsSingle");

enum class TMouseButton { mbLeft, mbRight, mbMiddle };
MORVIK_ENUM_TYPE(TMouseButton, "mbLeft", "mbRight", "mbMiddle");

enum class TShiftStateItem { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
MORVIK_ENUM_TYPE(TShiftStateItem, "ssShift", "ssAlt", "ssCtrl", "ssLeft", "ssRight", "ssMiddle",
                 "ssDouble");
using TShiftState = TSet<TShiftStateItem>;

// OnMouseDown / OnMouseUp (Sender, Button, Shift, X, Y): X and Y in the client coordinates of
// the control that reports the event.
using TMouseEvent = TEvent<TObject*, TMouseButton, TShiftState, int, int>;
// OnKeyPress (Sender, Key): a handler that sets Key to 0 swallows the character.
using TKeyPressEvent = TEvent<TObject*, char&>;

// Modal results: what a button sets on its form and ShowModal returns.
using TModalResult = int32_t;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
inline constexpr TModalResult mrAbort = 3;
inline constexpr TModalResult mrRetry = 4;
inline constexpr TModalResult mrIgnore = 5;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrNo = 7;

// The keys a form offers its controls before anything else has them.
enum class TDialogKey { dkEnter, dkEscape };

class TControl : public TComponent {
  MORVIK_CLASS(TControl, TComponent)
 public:
  explicit TControl(TComponent* owner);
  ~TControl() override;

  // The control's widget; null once Qt has freed it with a parent widget.
  QWidget* Widget() const;

  TWinControl* GetParent() const { return parent_; }
  virtual void SetParent(TWinControl* parent);
  // The form the control sits on (walking parents), or null.
  TCustomForm* ParentForm() const;

  int32_t GetLeft() const { return left_; }
  void SetLeft(int32_t v) { SetBounds(v, top_, width_, height_); }
  int32_t GetTop() const { return top_; }
  void SetTop(int32_t v) { SetBounds(left_, v, width_, height_); }
  int32_t GetWidth() const { return width_; }
  void SetWidth(int32_t v) { SetBounds(left_, top_, v, height_); }
  int32_t GetHeight() const { return height_; }
  void SetHeight(int32_t v) { SetBounds(left_, top_, width_, v); }
  virtual void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);
  // The client area's size (the whole control for most).
  virtual int32_t GetClientWidth() const { return width_; }
  virtual int32_t GetClientHeight() const { return height_; }
  TPoint ClientToScreen(TPoint p) const;  // device pixels of the screen

  bool GetVisible() const { return visible_; }
  virtual void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Visible, and so are all its parents.
  bool Showing() const;
  bool GetEnabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled);

  TAlign GetAlign() const { return align_; }
  void SetAlign(TAlign a);
  TAnchors GetAnchors() const { return anchors_; }
  void SetAnchors(TAnchors a);

  const std::string& GetHint() const { return hint_; }
  void SetHint(const std::string& h);
  bool GetShowHint() const { return showHint_; }
  void SetShowHint(bool v);
  bool GetParentShowHint() const { return parentShowHint_; }
  void SetParentShowHint(bool v);
  // ShowHint as it applies: the parent's while ParentShowHint is on.
  bool EffectiveShowHint() const;

  TCursor GetCursor() const { return cursor_; }
  void SetCursor(TCursor c);
  TColor GetColor() const { return color_; }
  void SetColor(TColor c);
  bool GetParentColor() const { return parentColor_; }
  void SetParentColor(bool v);
  TFont* GetFont() const { return font_.get(); }
  void SetFont(TFont* f);
  bool GetParentFont() const { return parentFont_; }
  void SetParentFont(bool v);
  TPopupMenu* GetPopupMenu() const { return popupMenu_; }
  void SetPopupMenu(TPopupMenu* m);
  int32_t GetTabOrder() const { return tabOrder_; }
  void SetTabOrder(int32_t v) { tabOrder_ = v; }
  bool GetTabStop() const { return tabStop_; }
  void SetTabStop(bool v);

  TNotifyEvent OnClick;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;

  // Fires OnClick (what a click on the control does).
  virtual void Click();
  // A dialog key pressed on the control's form, offered while the control is showing and
  // enabled: a control that acts on it sets handled (before acting). None does by default.
  virtual void DialogKey(TDialogKey /*key*/, bool& /*handled*/) {}

  void SetParentComponent(TComponent* parent) override;
  TComponent* GetParentComponent() const override;
  bool HasParent() const override { return true; }
  void Loaded() override;

  // Internal, for the parent's layout: places the widget without touching the designed
  // bounds' anchors.
  void PlaceWidget(int32_t left, int32_t top, int32_t width, int32_t height);
  // Internal: the parent's font, colour or hint setting changed.
  void ParentFontChanged();
  void ParentColorChanged();
  void ApplyHint();

 protected:
  // Gives the control its widget; the control deletes it when freed (unless Qt did first).
  void SetWidget(QWidget* widget);
  // The widget that receives the mouse (a list's viewport); the widget by default.
  virtual QWidget* InputWidget() const;
  // Mouse events that the generic filter reports; false for controls that report their own.
  virtual bool ReportsMouse() const { return true; }
  virtual void FontChanged();
  virtual void ColorChanged();
  // The parent's layout should run again (size or alignment changed).
  void RequestAlign();
  void Notification(TComponent* component, TOperation operation) override;
  // For controls whose size follows their content.
  void SetBoundsQuiet(int32_t left, int32_t top, int32_t width, int32_t height);

  friend class TWinControl;
  friend class TControlFilter;
  // From the widget's event filter (client coordinates).
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y);

  TWinControl* parent_ = nullptr;
  int32_t left_ = 0;
  int32_t top_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  // Distance from the right and bottom edges of the parent's client area, for anchors.
  int32_t anchorRight_ = 0;
  int32_t anchorBottom_ = 0;
  bool visible_ = true;
  bool enabled_ = true;

 private:
  void RecordAnchors();
  void ApplyFont();
  void ApplyColor();
  void ApplyCursor();

  struct WidgetHolder;
  std::unique_ptr<WidgetHolder> holder_;
  std::unique_ptr<QObject> filter_;
  TAlign align_ = TAlign::alNone;
  TAnchors anchors_{TAnchorKind::akLeft, TAnchorKind::akTop};
  std::string hint_;
  bool showHint_ = false;
  bool parentShowHint_ = true;
  TCursor cursor_ = crDefault;
  TColor color_ = clBtnFace;
  bool parentColor_ = true;
  std::unique_ptr<TFont> font_;
  bool parentFont_ = true;
  bool applyingParentFont_ = false;
  TComponentLink<TPopupMenu> popupMenu_{this};
  int32_t tabOrder_ = -1;
  bool tabStop_ = false;
  bool pressed_ = false;
};

// A control that holds other controls.
class TWinControl : public TControl {
  MORVIK_CLASS(TWinControl, TControl)
 public:
  explicit TWinControl(TComponent* owner);
  ~TWinControl() override;

  // Where child widgets go (the widget itself for most).
  virtual QWidget* ClientWidget() const;
  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl* Controls(int index) const { return controls_.at(static_cast<size_t>(index)); }
  const std::vector<TControl*>& ControlList() const { return controls_; }

  // Lays the aligned and anchored children out in the client area.
  void Realign();
  void GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) override;
  void Loaded() override;

 protected:
  friend class TControl;
  virtual void InsertControl(TControl* control);
  virtual void RemoveControl(TControl* control);
  // Whether this control places its children itself (a tool bar); Realign then does nothing.
  virtual bool LaysOutChildren() const { return false; }
  void FontChanged() override;
  void ColorChanged() override;
  // Watches the client widget's resizes.
  void WatchClientWidget();
  void ApplyTabOrder();

 private:
  std::vector<TControl*> controls_;
  std::unique_ptr<QObject> resizeWatcher_;
  bool aligning_ = false;
};

// The Qt mouse button and modifiers of an event as the platform's.
TMouseButton MouseButtonOf(const QMouseEvent& e);
TShiftState ShiftStateOf(const QMouseEvent& e);

}  // namespace morvik
