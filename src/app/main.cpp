/*
 * The main window: a list of sizes with a toolbar, a popup menu and an ad banner. The constructor
 * routes three window messages to their handlers, loads the design and draws the image lists.
 * FormCreate creates the banner, and FormCreateAfterFirstPaint starts it. A left press on a row
 * starts a drag in drag_, and the release ends it at a screen point. Custom sizes live as texts in
 * lstCustom; their list rows are tagged kSizeTag, and every change deletes all tagged rows and
 * adds them again from lstCustom.
 */
#include "app/main.h"

#include <cstdlib>

#include "app/about/help.h"
#include "app/newsize.h"
#include "app/pictures.h"
#include "app/program.h"
#include "app/sizes.h"
#include "kMainDesign.h"
#include "platform/shell/versioninfo.h"
#include "settings/formsettings.h"

namespace morvik {

TfrmMain* frmMain = nullptr;

// Pairs each name the design uses with the member it fills or the handler it calls.
MORVIK_IMPLEMENT_CLASS(TfrmMain, TForm) {
  c.Field("tbarMain", &TfrmMain::tbarMain);
  c.Field("btnUndo", &TfrmMain::btnUndo);
  c.Field("ToolButton4", &TfrmMain::ToolButton4);
  c.Field("btnNew", &TfrmMain::btnNew);
  c.Field("btnDelete", &TfrmMain::btnDelete);
  c.Field("ToolButton5", &TfrmMain::ToolButton5);
  c.Field("btnHelp", &TfrmMain::btnHelp);
  c.Field("lvwMain", &TfrmMain::lvwMain);
  c.Field("Bevel1", &TfrmMain::Bevel1);
  c.Field("pnlAd", &TfrmMain::pnlAd);
  c.Field("lblAd", &TfrmMain::lblAd);
  c.Field("lstCustom", &TfrmMain::lstCustom);
  c.Field("ilstIcons", &TfrmMain::ilstIcons);
  c.Field("ilstButtons", &TfrmMain::ilstButtons);
  c.Field("mnuPopup", &TfrmMain::mnuPopup);
  c.Field("mniAlwaysOnTop", &TfrmMain::mniAlwaysOnTop);
  c.Field("mniShowToolbar", &TfrmMain::mniShowToolbar);
  c.Field("N1", &TfrmMain::N1);
  c.Field("mniUndo", &TfrmMain::mniUndo);
  c.Field("N2", &TfrmMain::N2);
  c.Field("mniNewCustomSize", &TfrmMain::mniNewCustomSize);
  c.Field("mniDeleteCustomSize", &TfrmMain::mniDeleteCustomSize);
  c.Field("N3", &TfrmMain::N3);
  c.Field("mniHelp", &TfrmMain::mniHelp);
  c.Field("N4", &TfrmMain::N4);
  c.Field("mniClose", &TfrmMain::mniClose);
  c.Field("actMain", &TfrmMain::actMain);
  c.Field("actUndo", &TfrmMain::actUndo);
  c.Field("actNew", &TfrmMain::actNew);
  c.Field("actDelete", &TfrmMain::actDelete);
  c.Field("actHelp", &TfrmMain::actHelp);
  c.Field("tmrAdRotate", &TfrmMain::tmrAdRotate);
  c.Field("tmrGetAds", &TfrmMain::tmrGetAds);
  c.Field("verMain", &TfrmMain::verMain);
  c.Field("pfsMain", &TfrmMain::pfsMain);
  c.Method("FormCreate", &TfrmMain::FormCreate);
  c.Method("FormShow", &TfrmMain::FormShow);
  c.Method("FormDestroy", &TfrmMain::FormDestroy);
  c.Method("FormConstrainedResize", &TfrmMain::FormConstrainedResize);
  c.Method("FormMouseUp", &TfrmMain::FormMouseUp);
  c.Method("mniCloseClick", &TfrmMain::mniCloseClick);
  c.Method("lvwMainMouseDown", &TfrmMain::lvwMainMouseDown);
  c.Method("actUndoExecute", &TfrmMain::actUndoExecute);
  c.Method("actUndoUpdate", &TfrmMain::actUndoUpdate);
  c.Method("actNewExecute", &TfrmMain::actNewExecute);
  c.Method("actDeleteExecute", &TfrmMain::actDeleteExecute);
  c.Method("actDeleteUpdate", &TfrmMain::actDeleteUpdate);
  c.Method("actHelpExecute", &TfrmMain::actHelpExecute);
  c.Method("mniShowToolbarClick", &TfrmMain::mniShowToolbarClick);
  c.Method("mniAlwaysOnTopClick", &TfrmMain::mniAlwaysOnTopClick);
  c.Method("tmrAdRotateTimer", &TfrmMain::tmrAdRotateTimer);
  c.Method("tmrGetAdsTimer", &TfrmMain::tmrGetAdsTimer);
  c.Method("lblAdClick", &TfrmMain::lblAdClick);
}

TfrmMain::TfrmMain(TComponent* owner) : TForm(owner) {
  SetMessageHandler(WM_ADLIST, [this](TMessage& m) { WMAdList(m); });
  SetMessageHandler(WM_NEWVERSION, [this](TMessage& m) { WMNewVersion(m); });
  SetMessageHandler(WM_DESKTOPPROXY, [this](TMessage& m) { WMDesktopProxy(m); });
  InitFromDesign(kMainDesign);
  // Runs after InitFromDesign because the image lists it fills exist only once the design is
  // loaded.
  DrawImages();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::SetWindowSystem(TWindowSystem* windowSystem) {
  drag_.SetWindowSystem(windowSystem);
}

// Takes $XDG_CONFIG_HOME when it is set and non-empty, else $HOME plus "/.config", and appends
// "/brelvane/windows"; with XDG_CONFIG_HOME unset and HOME=/home/u this gives
// "/home/u/.config/brelvane/windows".
std::string TfrmMain::WindowsDirectory() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (config && *config) {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home ? home : "") + "/.config";
  }
  return base + "/brelvane/windows";
}

// The images are part of the design's resources; here they are drawn, once per window.
void TfrmMain::DrawImages() {
  // The bound is inclusive, so the custom-size image is added last, at kCustomImageIndex, the
  // index AddCustomSizeItems gives every custom row.
  for (int i = 0; i <= kCustomImageIndex; ++i) ilstIcons->Add(SizeImage(i));
  for (int i = 0; i < 4; ++i) ilstButtons->Add(CommandImage(i));
}

void TfrmMain::FormCreate(TObject*) {
  // Each cursor is drawn at its first drag: most runs use one or two of them.
  for (TCursor n = crSize640; n <= crSizeCustom; ++n)
    Screen->SetCursors(n, [n] { return DragCursor(n); });
  lblAd->SetCaption("");
  // The form serves as both the banner's host and its settings, so it must outlive banner_, which
  // FormDestroy resets.
  banner_ = std::make_unique<TAdBanner>(static_cast<TAdBannerHost&>(*this),
                                        static_cast<TAdSettings&>(*this));
}

void TfrmMain::FormCreateAfterFirstPaint() {
  // Does nothing when the banner does not exist, as after FormDestroy.
  if (banner_) banner_->FormCreate(WindowsDirectory());
}

void TfrmMain::FormShow(TObject*) {
  drag_.Reset();
  if (banner_) banner_->FormShow();
  // Removing before adding keeps repeated shows from adding the custom rows twice.
  RemoveCustomSizeItems();
  AddCustomSizeItems();
  // Application may be null; the taskbar button is then left alone.
  if (Application) Application->HideTaskbarButton();
}

void TfrmMain::FormDestroy(TObject*) {
  // A worker still running keeps its own reference to the list it fills.
  banner_.reset();
}

void TfrmMain::FormConstrainedResize(TObject*, int& minWidth, int&, int&, int&) {
  // Only the minimum width is set; the other three limits pass through unchanged.
  minWidth = 220;
}

void TfrmMain::mniCloseClick(TObject*) {
  Close();
}

// --- drag and undo ---------------------------------------------------------------------

HWND TfrmMain::OwnWindow() {
  TWindowSystem* ws = drag_.WindowSystem();
  // Null when no window system was set or the form has no native handle yet.
  return ws && HandleAllocated() ? ws->HandleOfNativeWindow(Handle()) : nullptr;
}

void TfrmMain::lvwMainMouseDown(TObject*, TMouseButton button, TShiftState, int x, int y) {
  if (button != TMouseButton::mbLeft) return;
  TListItem* item = lvwMain->GetItemAt(x, y);
  if (!item) return;
  // No cursor means the pressed row starts no drag, and nothing further happens.
  const std::optional<TCursor> cursor = drag_.Press(item->GetCaption());
  if (!cursor) return;
  Screen->SetCursor(*cursor);
  // The main window, not the list, takes the capture: the release comes to FormMouseUp
  // wherever the pointer is then.
  SetCapture();
}

void TfrmMain::FormMouseUp(TObject*, TMouseButton, TShiftState, int x, int y) {
  // A release without a drag in progress is ignored, so clicks elsewhere on the form do nothing
  // here.
  if (!drag_.Dragging()) return;
  Screen->SetCursor(crDefault);
  ReleaseCapture();
  // The release point is turned from form client coordinates into screen coordinates before drag_
  // handles it.
  drag_.Release(ClientToScreen({x, y}), OwnWindow());
}

void TfrmMain::actUndoExecute(TObject*) {
  drag_.Undo();
}

void TfrmMain::actUndoUpdate(TObject*) {
  actUndo->SetEnabled(drag_.CanUndo());
}

// --- custom sizes ----------------------------------------------------------------------

void TfrmMain::actNewExecute(TObject*) {
  TfrmNewCustomSize& dialog = NewCustomSizeForm();
  if (dialog.ShowModal() != mrOk) return;
  // The dialog's two texts form e.g. "800x600" from "800" and "600"; CanAddCustomSize checks this
  // text against the custom list.
  const std::string text = dialog.edtWidth->GetText() + "x" + dialog.edtHeight->GetText();
  TStrings* custom = lstCustom->GetItems();
  if (CanAddCustomSize(*custom, text)) {
    custom->Add(text);
    RemoveCustomSizeItems();
    AddCustomSizeItems();
    return;
  }
  MessageBox(this, "La taille que vous venez d'entrer existe déjà dans la liste.",
             "Pas de changement", MB_OK | MB_ICONINFORMATION);
}

void TfrmMain::actDeleteExecute(TObject*) {
  TListItem* item = lvwMain->GetSelected();
  if (!item) return;
  TStrings* custom = lstCustom->GetItems();
  // Rows are found by caption; a built-in size is not in lstCustom, gives -1 and is left alone.
  const int i = custom->IndexOf(item->GetCaption());
  if (i == -1) return;
  custom->Delete(i);
  RemoveCustomSizeItems();
  AddCustomSizeItems();
}

void TfrmMain::actDeleteUpdate(TObject*) {
  actDelete->SetEnabled(false);
  // Deletion is enabled only for a selected custom row; any other row or no selection leaves it
  // disabled.
  if (TListItem* item = lvwMain->GetSelected()) actDelete->SetEnabled(item->GetData() == kSizeTag);
}

void TfrmMain::RemoveCustomSizeItems() {
  TListItems* items = lvwMain->Items();
  // A deleted list row hands its selection on to a neighbour in the toolkit; the platform's
  // list leaves nothing selected, which actDeleteUpdate relies on.
  if (TListItem* selected = lvwMain->GetSelected(); selected && selected->GetData() == kSizeTag)
    lvwMain->SetSelected(nullptr);
  // Walks backwards so a deletion never shifts a row still to be visited.
  for (int i = items->Count() - 1; i >= 0; --i)
    if (items->Item(i)->GetData() == kSizeTag) items->Item(i)->Delete();
}

void TfrmMain::AddCustomSizeItems() {
  const TStrings* custom = lstCustom->GetItems();
  // Custom rows follow the built-in ones, in lstCustom's order.
  for (int i = 0; i < custom->Count(); ++i) {
    TListItem* item = lvwMain->Items()->Add();
    item->SetCaption(custom->Get(i));
    item->SetImageIndex(kCustomImageIndex);
    item->SetData(kSizeTag);
  }
}

// --- view options ----------------------------------------------------------------------

void TfrmMain::mniShowToolbarClick(TObject*) {
  mniShowToolbar->SetChecked(!mniShowToolbar->GetChecked());
  const bool show = mniShowToolbar->GetChecked();
  tbarMain->SetVisible(show);
  // The list keeps its height: the window grows or shrinks by the toolbar.
  const int32_t h = tbarMain->GetHeight();
  // With a client height of 300 and a toolbar of 26, showing gives 326 and hiding gives 274.
  SetClientHeight(GetClientHeight() + (show ? h : -h));
}

void TfrmMain::mniAlwaysOnTopClick(TObject*) {
  // The menu check follows the form style, so each click flips both together.
  if (mniAlwaysOnTop->GetChecked()) {
    SetFormStyle(TFormStyle::fsNormal);
    mniAlwaysOnTop->SetChecked(false);
  } else {
    SetFormStyle(TFormStyle::fsStayOnTop);
    mniAlwaysOnTop->SetChecked(true);
  }
}

void TfrmMain::actHelpExecute(TObject*) {
  // The about box opens modally, and the main window waits until it closes.
  HelpForm().ShowModal();
}

}  // namespace morvik
