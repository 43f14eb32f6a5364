// TfrmMain: the main window. A narrow tool window above all others with a toolbar, the list of
// sizes to drag onto other programs' windows, a hidden list of the user's custom sizes, a
// one-line ad strip, a context menu and four actions; its settings component pfsMain keeps the
// geometry and nine declared values between runs.
//
// How data flows through it:
//   press on lvwMain -> drag.Press (size, cursor) -> capture -> FormMouseUp -> drag.Release
//     -> the window system re-places the window under the pointer -> actUndo enabled
//   actNew -> frmNewCustomSize (modal) -> lstCustom -> RemoveCustomSizeItems/AddCustomSizeItems
//   first paint -> FormCreateAfterFirstPaint -> banner.FormCreate (proxy, first TGetAdThread)
//     (first start: the desktop's proxy asked by TDesktopProxyThread -> WM_DESKTOPPROXY
//      -> WMDesktopProxy -> the first TGetAdThread)
//     -> WM_ADLIST -> WMAdList
//     -> rotation by tmrAdRotate, renewal by tmrGetAds; WM_NEWVERSION -> frmNews
// The ad, notice and proxy handlers live in app/main_ads.cpp; the logic under every handler
// sits in TSizeDrag, TAdBanner and CheckNewVersion.
//
//   Application->CreateForm(frmMain);
//   frmMain->SetWindowSystem(x11.get());   // before the message loop; null: no resizing
//   Application->Run();
#pragma once

#include <memory>
#include <string>

#include "ads/adbanner.h"
#include "ads/adsettings.h"
#include "app/sizedrag.h"
#include "platform/forms/actnlist.h"
#include "platform/forms/comctrls.h"
#include "platform/forms/extctrls.h"
#include "platform/forms/forms.h"
#include "platform/forms/imglist.h"
#include "platform/forms/menus.h"
#include "platform/forms/stdctrls.h"

namespace morvik {

class TPFormSettings;
class TStVersionInfo;

class TfrmMain : public TForm, private TAdBannerHost, private TAdSettings {
  MORVIK_CLASS(TfrmMain, TForm)
 public:
  explicit TfrmMain(TComponent* owner);
  ~TfrmMain() override;

  // The other programs' windows; null (no display) makes every drop resize nothing.
  void SetWindowSystem(TWindowSystem* windowSystem);
  TSizeDrag& Drag() { return drag_; }
  TAdBanner* Banner() const { return banner_.get(); }
  // The windows directory stand-in that proxy discovery searches: $XDG_CONFIG_HOME (else
  // ~/.config) + "/brelvane/windows".
  static std::string WindowsDirectory();

  // --- published components
  TToolBar* tbarMain = nullptr;
  TToolButton* btnUndo = nullptr;
  TToolButton* ToolButton4 = nullptr;
  TToolButton* btnNew = nullptr;
  TToolButton* btnDelete = nullptr;
  TToolButton* ToolButton5 = nullptr;
  TToolButton* btnHelp = nullptr;
  TListView* lvwMain = nullptr;
  TBevel* Bevel1 = nullptr;
  TPanel* pnlAd = nullptr;
  TLabel* lblAd = nullptr;
  TListBox* lstCustom = nullptr;
  TImageList* ilstIcons = nullptr;
  TImageList* ilstButtons = nullptr;
  TPopupMenu* mnuPopup = nullptr;
  TMenuItem* mniAlwaysOnTop = nullptr;
  TMenuItem* mniShowToolbar = nullptr;
  TMenuItem* N1 = nullptr;
  TMenuItem* mniUndo = nullptr;
  TMenuItem* N2 = nullptr;
  TMenuItem* mniNewCustomSize = nullptr;
  TMenuItem* mniDeleteCustomSize = nullptr;
  TMenuItem* N3 = nullptr;
  TMenuItem* mniHelp = nullptr;
  TMenuItem* N4 = nullptr;
  TMenuItem* mniClose = nullptr;
  TActionList* actMain = nullptr;
  TAction* actUndo = nullptr;
  TAction* actNew = nullptr;
  TAction* actDelete = nullptr;
  TAction* actHelp = nullptr;
  TTimer* tmrAdRotate = nullptr;
  TTimer* tmrGetAds = nullptr;
  TStVersionInfo* verMain = nullptr;
  TPFormSettings* pfsMain = nullptr;

  // --- published handlers: start-up and window (main.cpp)
  void FormCreate(TObject* sender);
  // FormCreate's last steps: proxy discovery, the stored proxy, the first download, in this
  // order. The program runs them right after the window's first paint, so that the window
  // appears without waiting for them; they still come before any ad message is handled.
  void FormCreateAfterFirstPaint();
  void FormShow(TObject* sender);
  void FormDestroy(TObject* sender);
  void FormConstrainedResize(TObject* sender, int& minWidth, int& minHeight, int& maxWidth,
                             int& maxHeight);
  void mniCloseClick(TObject* sender);
  // Drag and undo.
  void lvwMainMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void FormMouseUp(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void actUndoExecute(TObject* sender);
  void actUndoUpdate(TObject* sender);
  // Custom sizes.
  void actNewExecute(TObject* sender);
  void actDeleteExecute(TObject* sender);
  void actDeleteUpdate(TObject* sender);
  void RemoveCustomSizeItems();
  void AddCustomSizeItems();
  // View options.
  void mniShowToolbarClick(TObject* sender);
  void mniAlwaysOnTopClick(TObject* sender);
  void actHelpExecute(TObject* sender);
  // Ads and the version notice (app/main_ads.cpp).
  void WMAdList(TMessage& message);
  void WMNewVersion(TMessage& message);
  void WMDesktopProxy(TMessage& message);
  void tmrAdRotateTimer(TObject* sender);
  void tmrGetAdsTimer(TObject* sender);
  void lblAdClick(TObject* sender);

 private:
  // TAdBannerHost (app/main_ads.cpp)
  void StartAdDownload(const std::string& url, const std::string& proxy,
                       std::shared_ptr<TStringList> list) override;
  bool AskDesktopProxy(const std::string& url,
                       std::shared_ptr<TDesktopProxyAnswers> answers) override;
  void PostNewVersion() override;
  void SetBanner(const std::string& caption, const std::string& hint) override;
  void SetRotateTimer(bool enabled) override;
  void OpenLink(const std::string& url) override;
  // TAdSettings over pfsMain's named settings (app/main_ads.cpp)
  std::string AdUrl() override;
  void SetAdUrl(const std::string& value) override;
  bool ProxySearched() override;
  void SetProxySearched(bool value) override;
  std::string Proxy() override;
  void SetProxy(const std::string& value) override;
  int32_t NotifiedVersion() override;
  void SetNotifiedVersion(int32_t value) override;

  void DrawImages();
  // Our own top-level window as the window system names it.
  HWND OwnWindow();

  TSizeDrag drag_{nullptr};  // dragging, dragWidth/Height and the undo fields
  // adList, shownAds and the other ad fields; created in FormCreate, freed in FormDestroy.
  std::unique_ptr<TAdBanner> banner_;
};

extern TfrmMain* frmMain;

}  // namespace morvik
