// The form: its window, bounds, showing and closing, and its messages.
#include "platform/forms/forms.h"

#include <algorithm>

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "platform/core/streaming/filer.h"
#include "platform/forms/actnlist.h"
#include "platform/forms/forms_p.h"

namespace morvik {

using forms_detail::Guarded;
using forms_detail::kMessageEventType;
using forms_detail::MessageEvent;
using forms_detail::Q;

namespace {
TCustomForm* captureForm = nullptr;
}  // namespace

// --- the form's widget ----------------------------------------------------------------------

namespace {

// The top-level window of a form: turns Qt's events into the form's messages and events.
class FormWindow : public QWidget {
 public:
  explicit FormWindow(TCustomForm* form) : form_(form) {}

 protected:
  bool event(QEvent* e) override {
    if (e->type() == kMessageEventType) {
      TMessage m = static_cast<MessageEvent*>(e)->message;
      Guarded([&] { form_->DeliverPosted(m); });
      return true;
    }
    switch (e->type()) {
      case QEvent::WinIdChange:
        Guarded([&] { form_->WidgetWinIdChanged(); });
        break;
      case QEvent::Show:
        if (!e->spontaneous()) {
          const bool r = QWidget::event(e);
          Guarded([&] { form_->WidgetShown(); });
          return r;
        }
        break;
      case QEvent::Hide:
        if (!e->spontaneous()) {
          const bool r = QWidget::event(e);
          Guarded([&] { form_->WidgetHidden(); });
          return r;
        }
        break;
      default:
        break;
    }
    return QWidget::event(e);
  }

  void closeEvent(QCloseEvent* e) override {
    // The form decides (WM_CLOSE): hide, end the program, or nothing.
    e->ignore();
    Guarded([&] { form_->WidgetCloseRequested(); });
  }

  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    Guarded([&] { form_->WidgetResized(); });
  }

  void moveEvent(QMoveEvent* e) override {
    QWidget::moveEvent(e);
    Guarded([&] { form_->WidgetMoved(); });
  }

  void mousePressEvent(QMouseEvent* e) override {
    if (!ForForm(e)) return QWidget::mousePressEvent(e);
    const QPoint p = e->position().toPoint();
    Guarded([&] { form_->WidgetMouseDown(MouseButtonOf(*e), ShiftStateOf(*e), p.x(), p.y()); });
  }

  void mouseReleaseEvent(QMouseEvent* e) override {
    if (!ForForm(e)) return QWidget::mouseReleaseEvent(e);
    const QPoint p = e->position().toPoint();
    Guarded([&] { form_->WidgetMouseUp(MouseButtonOf(*e), ShiftStateOf(*e), p.x(), p.y()); });
  }

  void keyPressEvent(QKeyEvent* e) override {
    bool handled = false;
    Guarded([&] { form_->WidgetKeyPressed(e->key(), handled); });
    if (!handled) QWidget::keyPressEvent(e);
  }

 private:
  // Mouse events of the form itself: all of them while it holds the capture, otherwise those
  // over its own background (not those a child let through).
  bool ForForm(QMouseEvent* e) const {
    if (QWidget::mouseGrabber() == this) return true;
    return childAt(e->position().toPoint()) == nullptr;
  }

  TCustomForm* form_;
};

Qt::WindowFlags FlagsFor(TFormBorderStyle border, TBorderIcons icons, TFormStyle style) {
  Qt::WindowFlags f;
  const bool sysMenu = icons.Contains(TBorderIcon::biSystemMenu);
  switch (border) {
    case TFormBorderStyle::bsNone:
      f = Qt::Window | Qt::FramelessWindowHint;
      break;
    case TFormBorderStyle::bsToolWindow:
    case TFormBorderStyle::bsSizeToolWin:
      f = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
      if (sysMenu) f |= Qt::WindowCloseButtonHint;
      break;
    case TFormBorderStyle::bsDialog:
      f = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
      if (sysMenu) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
      if (sysMenu && icons.Contains(TBorderIcon::biHelp)) f |= Qt::WindowContextHelpButtonHint;
      break;
    case TFormBorderStyle::bsSingle:
    case TFormBorderStyle::bsSizeable:
      f = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
      if (sysMenu) {
        f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (icons.Contains(TBorderIcon::biMinimize)) f |= Qt::WindowMinimizeButtonHint;
        if (icons.Contains(TBorderIcon::biMaximize)) f |= Qt::WindowMaximizeButtonHint;
      }
      break;
  }
  if (style == TFormStyle::fsStayOnTop) f |= Qt::WindowStaysOnTopHint;
  return f;
}

}  // namespace

// --- TCustomForm --------------------------------------------------------------------------

MORVIK_IMPLEMENT_CLASS(TCustomForm, TWinControl) {
  c.Property("BorderIcons", &TCustomForm::GetBorderIcons, &TCustomForm::SetBorderIcons)
      .Default(TBorderIcons{TBorderIcon::biSystemMenu, TBorderIcon::biMinimize,
                            TBorderIcon::biMaximize});
  c.Property("BorderStyle", &TCustomForm::GetBorderStyle, &TCustomForm::SetBorderStyle)
      .Default(TFormBorderStyle::bsSizeable);
  c.Property("Caption", &TCustomForm::GetCaption, &TCustomForm::SetCaption);
  c.Property("ClientHeight", &TCustomForm::GetClientHeight, &TCustomForm::SetClientHeight);
  c.Property("ClientWidth", &TCustomForm::GetClientWidth, &TCustomForm::SetClientWidth);
  c.Property("FormStyle", &TCustomForm::GetFormStyle, &TCustomForm::SetFormStyle)
      .Default(TFormStyle::fsNormal);
  c.Property("KeyPreview", &TCustomForm::GetKeyPreview, &TCustomForm::SetKeyPreview).Default(false);
  c.Property("OldCreateOrder", &TCustomForm::GetOldCreateOrder, &TCustomForm::SetOldCreateOrder);
  c.Property("PixelsPerInch", &TCustomForm::GetPixelsPerInch, &TCustomForm::SetPixelsPerInch);
  c.Property("Position", &TCustomForm::GetPosition, &TCustomForm::SetPosition)
      .Default(TPosition::poDesigned);
  c.Property("TextHeight", &TCustomForm::GetTextHeight, &TCustomForm::SetTextHeight);
  c.Property("WindowState", &TCustomForm::GetWindowState, &TCustomForm::SetWindowState)
      .Default(TWindowState::wsNormal);
  c.Event("OnActivate", &TCustomForm::OnActivate);
  c.Event("OnClose", &TCustomForm::OnClose);
  c.Event("OnCloseQuery", &TCustomForm::OnCloseQuery);
  c.Event("OnConstrainedResize", &TCustomForm::OnConstrainedResize);
  c.Event("OnCreate", &TCustomForm::OnCreate);
  c.Event("OnDestroy", &TCustomForm::OnDestroy);
  c.Event("OnHide", &TCustomForm::OnHide);
  c.Event("OnResize", &TCustomForm::OnResize);
  c.Event("OnShow", &TCustomForm::OnShow);
}

MORVIK_IMPLEMENT_CLASS(TForm, TCustomForm) {}

TCustomForm::TCustomForm(TComponent* owner) : TWinControl(owner) {
  windowProc_ = [this](TMessage& m) { WndProc(m); };
  auto* w = new FormWindow(this);
  w->setAttribute(Qt::WA_QuitOnClose, false);
  // Hints show over any of our windows, active or not: the main window is used while another
  // program's window is the active one.
  w->setAttribute(Qt::WA_AlwaysShowToolTips);
  SetWidget(w);
  WatchClientWidget();
  visible_ = false;
  SetParentFont(false);
  SetColor(clBtnFace);
  forms_detail::WatchWindowManager();
  ApplyWindowFlags();
  SetClientSize(312, 213);
  Screen->forms_.push_back(this);
}

TCustomForm::~TCustomForm() {
  BeforeDestruction();
  if (captureForm == this) captureForm = nullptr;
  auto& forms = Screen->forms_;
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
  // The controls go while the window still exists; then the window (in TControl).
  DestroyComponents();
  UnregisterHandles();
}

void TCustomForm::Free(TCustomForm* form) {
  if (!form) return;
  form->BeforeDestruction();
  delete form;
}

void TCustomForm::BeforeDestruction() {
  if (destroyed_) return;
  Destroying();
  try {
    OnDestroy(this);
  } catch (...) {
    forms_detail::HandleUncaught(std::current_exception());
  }
  QWidget* w = Widget();
  if (w) {
    if (QWidget::mouseGrabber() == w) w->releaseMouse();
    // Hiding the window first, as destroying a shown window does, then WM_DESTROY.
    if (w->isVisible()) w->hide();
  }
  try {
    Perform(WM_DESTROY, 0, 0);
  } catch (...) {
    forms_detail::HandleUncaught(std::current_exception());
  }
  destroyed_ = true;
}

void TCustomForm::InitFromDesign(std::string_view designText) {
  ReadComponentText(designText, this);
  AssignDesignFields();
  DoCreate();
}

void TCustomForm::AssignDesignFields() {
  // Until the reader sets published fields itself: each field gets the component of its name.
  for (const TClassInfo* ci = &ClassInfo(); ci; ci = ci->Parent) {
    for (const auto& f : ci->Fields) {
      TComponent* c = FindComponent(f->Name);
      if (c && !f->Assign(this, c))
        throw EComponentError(Format("Field %s has not the class of component %s", f->Name.c_str(),
                                     c->ClassName().c_str()));
    }
  }
}

void TCustomForm::DoCreate() {
  created_ = true;
  try {
    OnCreate(this);
  } catch (...) {
    forms_detail::HandleUncaught(std::current_exception());
  }
}

void TCustomForm::Loaded() {
  TWinControl::Loaded();
  ApplyWindowFlags();
  // Left, Top, Width and Height are the outer rectangle, frame included, also before the
  // window is first shown: the stored place and size, and a centred place, are worked out
  // from them. The window manager tells the frame it will give this window now that its
  // style is final.
  if (geometry_.Frame().source == TFrameSource::Unknown)
    SetFrame(forms_detail::PredictFrame(Widget()));
}

void TCustomForm::GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) {
  TWinControl::GetChildren(proc, root);
  // Then the components that sit on no control (menus, actions, timers, settings).
  for (TComponent* c : ComponentList())
    if (!c->GetParentComponent()) proc(c);
}

// --- properties

void TCustomForm::SetCaption(const std::string& c) {
  caption_ = c;
  if (QWidget* w = Widget()) w->setWindowTitle(Q(c));
}

void TCustomForm::SetBorderStyle(TFormBorderStyle b) {
  borderStyle_ = b;
  ApplyWindowFlags();
}

void TCustomForm::SetBorderIcons(TBorderIcons b) {
  borderIcons_ = b;
  ApplyWindowFlags();
}

void TCustomForm::SetFormStyle(TFormStyle s) {
  if (formStyle_ == s) return;
  formStyle_ = s;
  ApplyWindowFlags();
}

void TCustomForm::SetPosition(TPosition p) {
  position_ = p;
}

bool TCustomForm::FixedBorder() const {
  return borderStyle_ == TFormBorderStyle::bsSingle || borderStyle_ == TFormBorderStyle::bsDialog ||
         borderStyle_ == TFormBorderStyle::bsToolWindow || borderStyle_ == TFormBorderStyle::bsNone;
}

void TCustomForm::ApplyWindowFlags() {
  QWidget* w = Widget();
  if (!w) return;
  const Qt::WindowFlags f = FlagsFor(borderStyle_, borderIcons_, formStyle_);
  if (w->windowFlags() == f) return;
  if (!w->isVisible()) {
    w->setWindowFlags(f);
    // Another style, another frame: the manager is asked again before the window shows. The
    // size given last (client or outer) is kept (TFormGeometry::ForgetFrame).
    geometry_.ForgetFrame();
    Mirror();
    ApplyGeometry();
  } else {
    // Qt re-creates the native window: keep it shown where it was, without the messages of a
    // hide and a show.
    recreating_ = true;
    try {
      w->setWindowFlags(f);
      PrepareNativeWindow();
      SetFrame(forms_detail::PredictFrame(w));
      geometry_.Show();
      ApplyGeometry();
      w->show();
    } catch (...) {
      recreating_ = false;
      throw;
    }
    recreating_ = false;
  }
}

TWindowState TCustomForm::GetWindowState() const {
  QWidget* w = Widget();
  if (w && w->isVisible()) {
    if (w->windowState() & Qt::WindowMinimized) return TWindowState::wsMinimized;
    if (w->windowState() & Qt::WindowMaximized) return TWindowState::wsMaximized;
    return TWindowState::wsNormal;
  }
  return windowState_;
}

void TCustomForm::SetWindowState(TWindowState s) {
  windowState_ = s;
  QWidget* w = Widget();
  if (!w || !w->isVisible()) return;
  switch (s) {
    case TWindowState::wsMinimized:
      w->showMinimized();
      break;
    case TWindowState::wsMaximized:
      w->showMaximized();
      break;
    case TWindowState::wsNormal:
      w->showNormal();
      break;
  }
}

void TCustomForm::SetModalResult(TModalResult m) {
  modalResult_ = m;
  if (modalLoop_ && m != mrNone) modalLoop_->quit();
}

// --- showing

void TCustomForm::SetVisible(bool visible) {
  QWidget* w = Widget();
  if (!w) return;
  if (visible == w->isVisible() && visible == visible_) return;
  if (visible) {
    visible_ = true;
    OnShow(this);
    PrepareNativeWindow();
    SetFrame(forms_detail::PredictFrame(w));
    PlaceOnFirstShow();
    ApplyConstraints();
    // The window maps where its outer rectangle says, wherever the toolkit last saw it.
    geometry_.Show();
    ApplyGeometry();
    switch (windowState_) {
      case TWindowState::wsMinimized:
        w->showMinimized();
        break;
      case TWindowState::wsMaximized:
        w->showMaximized();
        break;
      case TWindowState::wsNormal:
        w->show();
        break;
    }
    Reconcile();
  } else {
    visible_ = false;
    OnHide(this);
    if (QWidget::mouseGrabber() == w) w->releaseMouse();
    Reconcile();  // the place it is left at is the place it comes back to
    w->hide();
  }
}

bool TCustomForm::Showing() const {
  QWidget* w = Widget();
  return w && w->isVisible();
}

void TCustomForm::Show() {
  // The platform keeps the program's other forms (dialogs, notices) above the main form, also
  // a stay-on-top one: the window manager stacks a transient window with and above the window
  // it belongs to.
  TCustomForm* main = Application ? Application->MainForm() : nullptr;
  QWidget* w = Widget();
  if (w && main && main != this && main->Widget() && main->Widget()->windowHandle()) {
    w->winId();
    if (QWindow* handle = w->windowHandle())
      handle->setTransientParent(main->Widget()->windowHandle());
  }
  SetVisible(true);
  BringToFront();
}

void TCustomForm::Hide() {
  SetVisible(false);
}

void TCustomForm::BringToFront() {
  QWidget* w = Widget();
  if (!w || !w->isVisible()) return;
  w->raise();
  w->activateWindow();
}

void TCustomForm::PrepareNativeWindow() {
  QWidget* w = Widget();
  if (!w) return;
  const bool created = w->testAttribute(Qt::WA_WState_Created);
  Handle();
  if (Application && Application->TaskbarButtonHidden()) forms_detail::SetSkipTaskbar(w);
  if (!created) OnNativeWindowCreated(this);
}

TModalResult TCustomForm::ShowModal() {
  QWidget* w = Widget();
  if (!w || w->isVisible() || modalLoop_)
    throw EComponentError("Cannot make a visible window modal");
  modalResult_ = mrNone;
  QEventLoop loop;
  modalLoop_ = &loop;
  // The window that was active gets the activation back when the modal form goes, as on the
  // platform; else the main form. Without this the window manager leaves no window focused and
  // the program's keys do nothing until the user clicks.
  QPointer<QWidget> previous = QApplication::activeWindow();
  if (!previous && Application && Application->MainForm() && Application->MainForm() != this)
    previous = Application->MainForm()->Widget();
  struct Reset {
    TCustomForm* f;
    QPointer<QWidget> previous;
    ~Reset() {
      f->modalLoop_ = nullptr;
      // Before the modal form goes: while one of our windows has the focus, the window manager
      // lets another of ours take it; once it has gone, the manager has given the focus to some
      // other program's window (or none) and refuses the request. Asked of the window itself:
      // the toolkit counts the owner of a focused dialog as active already and would ask nothing.
      if (previous && previous->isVisible() && previous != f->Widget() && previous->windowHandle())
        previous->windowHandle()->requestActivate();
      if (QWidget* fw = f->Widget()) {
        if (fw->isVisible()) f->Hide();
        fw->setWindowModality(Qt::NonModal);
      }
    }
  } reset{this, previous};
  forms_detail::TWaitScope wait;  // for the user
  w->setWindowModality(Qt::ApplicationModal);
  Show();
  for (;;) {
    if (modalResult_ == mrNone && w->isVisible() && !(Application && Application->Terminated()))
      loop.exec();
    if (Application && Application->Terminated() && modalResult_ == mrNone) modalResult_ = mrCancel;
    if (modalResult_ != mrNone) {
      CloseModal();
      if (modalResult_ != mrNone) break;
      continue;
    }
    if (!w->isVisible()) {
      modalResult_ = mrCancel;
      break;
    }
  }
  return modalResult_;
}

void TCustomForm::CloseModal() {
  try {
    TCloseAction action = TCloseAction::caNone;
    if (CloseQuery()) {
      action = TCloseAction::caHide;
      DoClose(action);
    }
    if (action == TCloseAction::caNone) modalResult_ = mrNone;
    if (action == TCloseAction::caFree) Release();
  } catch (...) {
    modalResult_ = mrNone;
    forms_detail::HandleUncaught(std::current_exception());
  }
}

void TCustomForm::Close() {
  Perform(WM_CLOSE, 0, 0);
}

bool TCustomForm::CloseQuery() {
  bool canClose = true;
  OnCloseQuery(this, canClose);
  return canClose;
}

void TCustomForm::DoClose(TCloseAction& action) {
  OnClose(this, action);
}

void TCustomForm::Release() {
  if (freePending_) return;
  freePending_ = true;
  QTimer::singleShot(0, Widget(), [this] { TCustomForm::Free(this); });
}

// --- messages

void TCustomForm::SetWindowProc(TWndMethod proc) {
  windowProc_ = proc ? std::move(proc) : [this](TMessage& m) { WndProc(m); };
}

intptr_t TCustomForm::Perform(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  TMessage m;
  m.Msg = msg;
  m.WParam = wParam;
  m.LParam = lParam;
  // A filter may replace WindowProc while the message passes: call a copy.
  const TWndMethod proc = windowProc_;
  proc(m);
  return m.Result;
}

void TCustomForm::WndProc(TMessage& message) {
  const auto it = handlers_.find(message.Msg);
  if (it != handlers_.end()) {
    const TWndMethod handler = it->second;
    handler(message);
    return;
  }
  DefaultHandler(message);
}

void TCustomForm::SetMessageHandler(uint32_t msg, TWndMethod handler) {
  if (handler)
    handlers_[msg] = std::move(handler);
  else
    handlers_.erase(msg);
}

void TCustomForm::DefaultHandler(TMessage& message) {
  switch (message.Msg) {
    case WM_CLOSE: {
      if (IsModal()) {
        SetModalResult(mrCancel);
        return;
      }
      if (!CloseQuery()) return;
      TCloseAction action = TCloseAction::caHide;
      DoClose(action);
      if (action == TCloseAction::caNone) return;
      if (Application && Application->MainForm() == this) {
        Application->Terminate();
      } else if (action == TCloseAction::caHide) {
        Hide();
      } else if (action == TCloseAction::caMinimize) {
        SetWindowState(TWindowState::wsMinimized);
      } else {
        Release();
      }
      return;
    }
    case WM_SYSCOMMAND:
      switch (message.WParam & 0xFFF0) {
        case SC_MINIMIZE:
          SetWindowState(TWindowState::wsMinimized);
          break;
        case SC_MAXIMIZE:
          SetWindowState(TWindowState::wsMaximized);
          break;
        case SC_RESTORE:
          SetWindowState(TWindowState::wsNormal);
          break;
        case SC_CLOSE:
          Close();
          break;
        default:
          break;
      }
      return;
    default:
      return;
  }
}

void TCustomForm::DeliverPosted(TMessage& message) {
  if (destroyed_) return;
  const TWndMethod proc = windowProc_;
  proc(message);
}

void TCustomForm::SendPosChanged(uint32_t flags) {
  WINDOWPOS wp;
  wp.hwnd = handle_;
  wp.x = left_;
  wp.y = top_;
  wp.cx = width_;
  wp.cy = height_;
  wp.flags = flags;
  Perform(WM_WINDOWPOSCHANGED, 0, reinterpret_cast<intptr_t>(&wp));
}

TWindowHandle TCustomForm::Handle() {
  QWidget* w = Widget();
  if (!w) return 0;
  w->winId();  // creates the native window if needed
  // QWidget::winId() can be stale after Qt re-created the window; the window's id is not.
  const TWindowHandle h = w->windowHandle() ? static_cast<TWindowHandle>(w->windowHandle()->winId())
                                            : static_cast<TWindowHandle>(w->winId());
  if (h != handle_) RegisterHandle(h);
  return h;
}

bool TCustomForm::HandleAllocated() const {
  QWidget* w = Widget();
  return w && w->testAttribute(Qt::WA_WState_Created);
}

// --- capture and screen

void TCustomForm::SetCapture() {
  if (QWidget* w = Widget()) {
    w->grabMouse();
    captureForm = this;
  }
}

void TCustomForm::ReleaseCapture() {
  if (QWidget* w = Widget()) w->releaseMouse();
  if (captureForm == this) captureForm = nullptr;
}

bool TCustomForm::HasCapture() const {
  return captureForm == this;
}

void SetCapture(TCustomForm* form) {
  if (captureForm && captureForm != form) captureForm->ReleaseCapture();
  if (form) form->SetCapture();
}

void ReleaseCapture() {
  if (captureForm) captureForm->ReleaseCapture();
}

int32_t TCustomForm::ScreenWidth() {
  return Monitor().width;
}

int32_t TCustomForm::ScreenHeight() {
  return Monitor().height;
}

void TCustomForm::UpdateActions() {
  for (TComponent* c : std::vector<TComponent*>(ComponentList()))
    if (auto* list = dynamic_cast<TActionList*>(c)) list->UpdateActions();
}

// --- from the widget

void TCustomForm::WidgetShown() {
  if (destroyed_ || recreating_) return;
  visible_ = true;
  Perform(WM_SHOWWINDOW, 1, 0);
  SendPosChanged(SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TCustomForm::WidgetHidden() {
  if (modalLoop_) modalLoop_->quit();
  if (destroyed_ || recreating_) return;
  visible_ = false;
  Perform(WM_SHOWWINDOW, 0, 0);
  SendPosChanged(SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TCustomForm::WidgetCloseRequested() {
  if (destroyed_) return;
  Perform(WM_CLOSE, 0, 0);
}

void TCustomForm::WidgetMouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  OnMouseDown(this, button, shift, x, y);
}

void TCustomForm::WidgetMouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  OnMouseUp(this, button, shift, x, y);
}

void TCustomForm::WidgetKeyPressed(int qtKey, bool& handled) {
  const bool enter = qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter;
  const bool escape = qtKey == Qt::Key_Escape;
  if (!enter && !escape) return;
  const TDialogKey key = enter ? TDialogKey::dkEnter : TDialogKey::dkEscape;
  for (TComponent* c : ComponentList()) {
    auto* control = dynamic_cast<TControl*>(c);
    if (!control || control->ParentForm() != this || !control->Showing() || !control->GetEnabled())
      continue;
    control->DialogKey(key, handled);
    if (handled) return;
  }
}

void TCustomForm::WidgetWinIdChanged() {
  QWidget* w = Widget();
  if (!w || destroyed_) return;
  Handle();
  if (Application && Application->TaskbarButtonHidden()) forms_detail::SetSkipTaskbar(w);
  OnNativeWindowCreated(this);
}

}  // namespace morvik
