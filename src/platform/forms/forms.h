// Forms, the application object and the screen.
//
// A form of the program is a TForm descendant that reads its design in its constructor:
//
//   class TfrmMain : public TForm {
//     MORVIK_CLASS(TfrmMain, TForm)
//    public:
//     explicit TfrmMain(TComponent* owner) : TForm(owner) {
//       SetMessageHandler(WM_ADLIST, [this](TMessage& m) { WMAdList(m); });
//       InitFromDesign(kMainDesign);   // components exist, Loaded ran, then OnCreate fires
//     }
//     TListView* lvwMain = nullptr;    // published with c.Field("lvwMain", &TfrmMain::lvwMain)
//     void FormCreate(TObject* sender);  // published with c.Method("FormCreate", ...)
//   };
//
//   TApplication app(argc, argv);
//   app.CreateForm(frmMain);            // the first form created is the main form
//   app.Run();                          // shows the main form; returns when it is closed
//
// Messages. Every message of a form passes through its WindowProc: the form's own WndProc
// unless replaced; a filter put in front keeps the previous one and passes messages on:
//
//   TWndMethod previous = form->GetWindowProc();
//   form->SetWindowProc([previous](TMessage& m) { /* look */ previous(m); });
//
// The form translates its window's life into messages: WM_SHOWWINDOW (WParam 1) and
// WM_WINDOWPOSCHANGED (SWP_SHOWWINDOW) when shown; WM_SHOWWINDOW (WParam 0) and
// WM_WINDOWPOSCHANGED (SWP_HIDEWINDOW) when hidden; WM_CLOSE for the close box, Close() and
// a posted WM_CLOSE (OnCloseQuery and OnClose run inside the default handling of WM_CLOSE);
// WM_DESTROY when the form is freed, after OnDestroy, while its controls still exist;
// WM_ENDSESSION from TApplication::EndSession.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QCursor>
#include <QMargins>
#include <QMetaObject>

#include "platform/forms/controls.h"
#include "platform/forms/geometry.h"
#include "platform/forms/messages.h"

class QWidget;
class QApplication;
class QEventLoop;
class QTranslator;

namespace morvik {

enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
MORVIK_ENUM_TYPE(TFormBorderStyle, "bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow",
                 "bsSizeToolWin");

enum class TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
MORVIK_ENUM_TYPE(TBorderIcon, "biSystemMenu", "biMinimize", "biMaximize", "biHelp");
using TBorderIcons = TSet<TBorderIcon>;

enum class TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
MORVIK_ENUM_TYPE(TFormStyle, "fsNormal", "fsMDIChild", "fsMDIForm", "fsStayOnTop");

enum class TPosition {
  poDesigned,
  poDefault,
  poDefaultPosOnly,
  poDefaultSizeOnly,
  poScreenCenter,
  poDesktopCenter,
  poMainFormCenter,
  poOwnerFormCenter
};
MORVIK_ENUM_TYPE(TPosition, "poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly",
                 "poScreenCenter", "poDesktopCenter", "poMainFormCenter", "poOwnerFormCenter");

enum class TWindowState { wsNormal, wsMinimized, wsMaximized };
MORVIK_ENUM_TYPE(TWindowState, "wsNormal", "wsMinimized", "wsMaximized");

enum class TCloseAction { caNone, caHide, caFree, caMinimize };
MORVIK_ENUM_TYPE(TCloseAction, "caNone", "caHide", "caFree", "caMinimize");

using TCloseEvent = TEvent<TObject*, TCloseAction&>;
using TCloseQueryEvent = TEvent<TObject*, bool&>;
using TConstrainedResizeEvent = TEvent<TObject*, int&, int&, int&, int&>;

class TCustomForm : public TWinControl {
  MORVIK_CLASS(TCustomForm, TWinControl)
 public:
  explicit TCustomForm(TComponent* owner);
  ~TCustomForm() override;

  // Reads a design in text into this form, assigns the published fields, and fires OnCreate.
  void InitFromDesign(std::string_view designText);
  // Runs OnDestroy and ends the window (hidden, WM_DESTROY) while the most derived form is
  // still whole; the destructor does it if nobody did. TApplication calls it for its forms.
  void BeforeDestruction();
  // BeforeDestruction, then delete.
  static void Free(TCustomForm* form);

  // --- properties
  const std::string& GetCaption() const { return caption_; }
  void SetCaption(const std::string& c);
  TFormBorderStyle GetBorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TFormBorderStyle b);
  TBorderIcons GetBorderIcons() const { return borderIcons_; }
  void SetBorderIcons(TBorderIcons b);
  TFormStyle GetFormStyle() const { return formStyle_; }
  void SetFormStyle(TFormStyle s);
  TPosition GetPosition() const { return position_; }
  void SetPosition(TPosition p);
  TWindowState GetWindowState() const;
  void SetWindowState(TWindowState s);
  // Left, Top, Width and Height are the outer normal rectangle (see the geometry below).
  void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
  // Centres the outer rectangle in an area (device pixels, a monitor); it stays centred when
  // the manager's frame is heard of later, until the window is in place.
  void CentreIn(const TPixRect& area);
  int32_t GetClientWidth() const override;
  int32_t GetClientHeight() const override;
  void SetClientWidth(int32_t w);
  void SetClientHeight(int32_t h);
  // The outer normal rectangle as the window has it now (read from the window when it shows
  // in the normal state, else the rectangle it will get back).
  TRect NormalBounds();
  // The frame as last heard of.
  const TFrame& Frame() const { return geometry_.Frame(); }
  // The window is on its way to a place the program chose (and a move is not yet the user's).
  bool Placing() const { return geometry_.Placing(); }
  // The monitors as the toolkit has them (device pixels), the one the form is on (most of its
  // outer rectangle), and the primary one; the last ones known once the display is gone.
  const std::vector<TMonitor>& Monitors();
  TPixRect Monitor();
  TPixRect PrimaryMonitor();
  bool GetOldCreateOrder() const { return oldCreateOrder_; }
  void SetOldCreateOrder(bool v) { oldCreateOrder_ = v; }
  int32_t GetPixelsPerInch() const { return 96; }
  void SetPixelsPerInch(int32_t) {}
  int32_t GetTextHeight() const { return textHeight_; }
  void SetTextHeight(int32_t h) { textHeight_ = h; }
  bool GetKeyPreview() const { return keyPreview_; }
  void SetKeyPreview(bool v) { keyPreview_ = v; }
  TModalResult GetModalResult() const { return modalResult_; }
  void SetModalResult(TModalResult m);

  // --- showing and closing
  void SetVisible(bool visible) override;
  bool Showing() const;
  void Show();
  void Hide();
  // Sends WM_CLOSE through WindowProc.
  void Close();
  // Shows the form modal to the application and returns its ModalResult once it is set (by a
  // button, SetModalResult, or mrCancel from the close box).
  TModalResult ShowModal();
  bool IsModal() const { return modalLoop_ != nullptr; }
  // Frees the form from the message loop, once the current event is done.
  void Release();
  void BringToFront();

  // --- messages
  TWndMethod GetWindowProc() const { return windowProc_; }
  void SetWindowProc(TWndMethod proc);
  // Passes a message through WindowProc and returns its Result (GUI thread).
  intptr_t Perform(uint32_t msg, uintptr_t wParam, intptr_t lParam);
  // The form's own handling: a registered handler, else DefaultHandler.
  virtual void WndProc(TMessage& message);
  // What the form does with a message by itself (WM_CLOSE runs the close).
  virtual void DefaultHandler(TMessage& message);
  // A handler for one message number; a handler may call DefaultHandler.
  void SetMessageHandler(uint32_t msg, TWndMethod handler);

  // The native id of the top-level window (created on first use, re-read after the toolkit
  // re-creates it).
  TWindowHandle Handle();
  bool HandleAllocated() const;

  // --- mouse capture, screen
  void SetCapture();
  void ReleaseCapture();
  bool HasCapture() const;
  // Size in device pixels of the monitor the form is on.
  int32_t ScreenWidth();
  int32_t ScreenHeight();

  // --- events
  TNotifyEvent OnCreate;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnResize;
  TNotifyEvent OnActivate;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;
  TConstrainedResizeEvent OnConstrainedResize;
  // After the native window is (re-)created, before it is first shown.
  TNotifyEvent OnNativeWindowCreated;

  // Runs OnCloseQuery; true when the form may close.
  virtual bool CloseQuery();
  // Runs the OnUpdate of the form's action lists (the application does it when idle).
  void UpdateActions();

  void GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) override;
  void Loaded() override;

  // Internal: from the form's widget.
  QWidget* FormWidget() const { return Widget(); }
  void WidgetShown();
  void WidgetHidden();
  void WidgetCloseRequested();
  void WidgetResized();
  void WidgetMouseUp(TMouseButton button, TShiftState shift, int x, int y);
  void WidgetMouseDown(TMouseButton button, TShiftState shift, int x, int y);
  void WidgetKeyPressed(int qtKey, bool& handled);
  void WidgetWinIdChanged();
  void WidgetMoved();
  void DeliverPosted(TMessage& message);
  // The window manager framed the window, changed its frame or its state.
  void WindowManagerNews();

 protected:
  // The window reports its own mouse events (FormMouseUp while captured).
  bool ReportsMouse() const override { return false; }
  void DoCreate();
  virtual void DoClose(TCloseAction& action);
  void CloseModal();

 private:
  void ApplyWindowFlags();
  bool FixedBorder() const;
  void ApplyConstraints();
  void PlaceOnFirstShow();
  void PrepareNativeWindow();
  void SendPosChanged(uint32_t flags);
  void AssignDesignFields();
  void RegisterHandle(TWindowHandle h);
  void UnregisterHandles();

  // --- Geometry (form_geometry.cpp) ------------------------------------------------------
  // geometry_ holds the state and its invariants (geometry.h); left_, top_, width_ and height_
  // (TControl's) mirror its outer normal rectangle (Mirror()), in device pixels. Every path
  // that changes the window's geometry or frame (design, SetBounds, client size, show, the
  // manager's news, move and resize events, a re-created native window) feeds the model and
  // carries its answer out (Carry(), ApplyGeometry()); nothing asks the X server once
  // DisplayGone().
  void Mirror();
  void RefreshMonitors();
  void ApplyGeometry();
  void TellLimits();
  void Carry(const TGeometryAnswer& answer);
  bool DisplayGone();
  void SetFrame(const TFrame& frame);
  void Reconcile();
  void SetClientSize(int32_t width, int32_t height);

  TFormGeometry geometry_;

  std::string caption_;
  TFormBorderStyle borderStyle_ = TFormBorderStyle::bsSizeable;
  TBorderIcons borderIcons_{TBorderIcon::biSystemMenu, TBorderIcon::biMinimize,
                            TBorderIcon::biMaximize};
  TFormStyle formStyle_ = TFormStyle::fsNormal;
  TPosition position_ = TPosition::poDesigned;
  TWindowState windowState_ = TWindowState::wsNormal;
  bool oldCreateOrder_ = false;
  bool keyPreview_ = false;
  int32_t textHeight_ = 13;
  TModalResult modalResult_ = mrNone;
  TWndMethod windowProc_;
  std::map<uint32_t, TWndMethod> handlers_;
  QEventLoop* modalLoop_ = nullptr;
  TWindowHandle handle_ = 0;
  bool placed_ = false;      // the first show has placed the form
  bool destroyed_ = false;   // WM_DESTROY sent: no more messages
  bool recreating_ = false;  // the toolkit re-creates the window: no messages
  bool created_ = false;     // OnCreate has fired
  bool freePending_ = false;
  int32_t lastMinWidth_ = 0, lastMinHeight_ = 0, lastMaxWidth_ = 0, lastMaxHeight_ = 0;
};

class TForm : public TCustomForm {
  MORVIK_CLASS(TForm, TCustomForm)
 public:
  explicit TForm(TComponent* owner) : TCustomForm(owner) {}
};

// The application-wide cursor and the registered cursors.
class TScreen {
 public:
  // The cursor registered under a number (positive numbers are the program's).
  QCursor Cursors(TCursor index) const;
  void SetCursors(TCursor index, const QCursor& cursor);
  // Registers a cursor that is built when it is first asked for: turning a picture into a
  // cursor costs more than most uses of a window that may never show it.
  void SetCursors(TCursor index, std::function<QCursor()> make);
  // The cursor of the whole application: crDefault gives every control its own back.
  TCursor GetCursor() const { return cursor_; }
  void SetCursor(TCursor cursor);
  // The primary screen's size in pixels.
  int32_t Width() const;
  int32_t Height() const;
  int FormCount() const { return static_cast<int>(forms_.size()); }
  TCustomForm* Forms(int index) const { return forms_.at(static_cast<size_t>(index)); }
  // The form that has the focus, or null.
  TCustomForm* ActiveForm() const;

 private:
  friend class TCustomForm;
  friend class TApplication;
  // Built cursors, and those still to build at their first use.
  mutable std::map<TCursor, QCursor> cursors_;
  mutable std::map<TCursor, std::function<QCursor()>> cursorMakers_;
  TCursor cursor_ = crDefault;
  std::vector<TCustomForm*> forms_;
};

extern TScreen* Screen;

using TIdleEvent = TEvent<TObject*, bool&>;
using TExceptionEvent = TEvent<TObject*, const std::exception&>;
using TWaitEvent = TEvent<TObject*, bool>;

class TApplication : public TComponent {
  MORVIK_CLASS(TApplication, TComponent)
 public:
  // Creates the Qt application unless one exists, loads Qt's French texts and registers the
  // form classes. Sets the global Application.
  TApplication(int& argc, char** argv);
  ~TApplication() override;

  void Initialize() {}
  // Creates a form owned by the application; ref is set before the form's constructor runs
  // (as the platform does: its OnCreate may use the global). The first form is the main form.
  template <class T>
  void CreateForm(T*& ref) {
    void* memory = ::operator new(sizeof(T));
    ref = static_cast<T*>(memory);
    T* form = nullptr;
    try {
      form = new (memory) T(this);
    } catch (...) {
      ::operator delete(memory);
      ref = nullptr;
      throw;
    }
    FormCreated(form);
  }
  TCustomForm* MainForm() const { return mainForm_; }

  // Shows the main form and runs the message loop until Terminate (closing the main form).
  void Run();
  void Terminate();
  bool Terminated() const { return terminated_; }
  void ProcessMessages();
  // Idle work: action updates of the shown forms, then OnIdle.
  void Idle();
  // Sends WM_ENDSESSION (WParam 1) to every form: the session is ending.
  void EndSession();
  // Shows an exception the way the message loop does: OnException, or a message box.
  void HandleException(const std::exception& e);
  void HandleException(std::exception_ptr e);

  // The program's forms have no task-bar button from now on (the platform's application
  // window hidden).
  void HideTaskbarButton();
  bool TaskbarButtonHidden() const { return taskbarHidden_; }
  // The main form is minimised / minimise it (the application's window minimised).
  bool Minimized() const;
  void Minimize();
  void Restore();

  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& t) { title_ = t; }
  bool GetShowMainForm() const { return showMainForm_; }
  void SetShowMainForm(bool v) { showMainForm_ = v; }
  // How long the application waits at its end for running threads (TThread).
  void SetThreadShutdownTimeout(int ms) { threadTimeoutMs_ = ms; }
  // The end of the work with other threads: from here on nothing reaches the forms from them
  // (their posts fail, their calls into the GUI thread return unrun); every running thread is
  // asked to stop and waited for, up to the shutdown time-out (a wait: OnWait brackets it).
  // True when none runs any more. For the program's end once its loop has ended, before its
  // last saves; the destructor does it again (at once when none runs) before it frees the forms.
  bool StopThreads();

  TIdleEvent OnIdle;
  TExceptionEvent OnException;
  // Called on the GUI thread with true right before it waits for something other than its own
  // events (threads to end, the user in a message box or a modal form), with false right after;
  // once per wait, nested waits included. What another thread or program may need meanwhile (a
  // write transaction of the settings store, whose lock a worker would wait for) is let go at
  // true, and may be taken again at false.
  TWaitEvent OnWait;

 private:
  void FormCreated(TCustomForm* form);

  std::unique_ptr<QApplication> ownQApp_;
  std::unique_ptr<QTranslator> translator_;
  TCustomForm* mainForm_ = nullptr;
  bool terminated_ = false;
  bool inIdle_ = false;
  bool taskbarHidden_ = false;
  bool showMainForm_ = true;
  int threadTimeoutMs_ = 3000;
  std::string title_;
  QMetaObject::Connection idleConnection_;
};

extern TApplication* Application;

// Registers every control and component class of the forms layer for designs.
void RegisterFormsClasses();

// --- message boxes and the bell ------------------------------------------------------

inline constexpr uint32_t MB_OK = 0x00000000;
inline constexpr uint32_t MB_OKCANCEL = 0x00000001;
inline constexpr uint32_t MB_YESNO = 0x00000004;
inline constexpr uint32_t MB_ICONHAND = 0x00000010;
inline constexpr uint32_t MB_ICONERROR = 0x00000010;
inline constexpr uint32_t MB_ICONQUESTION = 0x00000020;
inline constexpr uint32_t MB_ICONWARNING = 0x00000030;
inline constexpr uint32_t MB_ICONEXCLAMATION = 0x00000030;
inline constexpr uint32_t MB_ICONINFORMATION = 0x00000040;
inline constexpr uint32_t MB_ICONASTERISK = 0x00000040;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// A modal message box owned by owner (null: none), texts shown as plain text. From a thread
// other than the GUI thread the box is shown by the GUI thread and only the caller waits.
int MessageBox(TCustomForm* owner, const std::string& text, const std::string& caption,
               uint32_t flags);
void MessageBeep(uint32_t type);

// The connection to the display is gone (the program heard it first): from now on no form asks
// the X server anything; each keeps the geometry it last reconciled, for the closing saves.
void DisplayLost();

// Mouse capture: every mouse event goes to the form's window until released, also over other
// windows (positions then outside its client area).
void SetCapture(TCustomForm* form);
void ReleaseCapture();

}  // namespace morvik
