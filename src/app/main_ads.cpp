// The main window's ad banner, version notice and proxy settings: thin handlers over
// TAdBanner and CheckNewVersion, kept apart from the sizing code in app/main.cpp.
#include "app/main.h"

#include "ads/desktopproxythread.h"
#include "ads/getads.h"
#include "ads/news.h"
#include "ads/newversion.h"
#include "app/program.h"
#include "platform/forms/shellapi.h"
#include "platform/shell/versioninfo.h"
#include "settings/formsettings.h"

namespace morvik {

void TfrmMain::WMAdList(TMessage& message) {
  if (banner_) banner_->WMAdList(message.WParam);
}

namespace {

// The notice window, created only when a newer build is to be shown.
class TNoticeOnDemand : public TNewVersionNotice {
 public:
  void ShowNewVersion(const std::string& current, const std::string& announced) override {
    NewsForm().ShowNewVersion(current, announced);
  }
};

}  // namespace

void TfrmMain::WMNewVersion(TMessage&) {
  if (!banner_) return;
  std::string fileVersion;
  try {
    verMain->SetFileName(ModuleFileName());
    fileVersion = verMain->FileVersion();
  } catch (const Exception&) {
    // A program file without a readable version block announces nothing.
    return;
  }
  TNoticeOnDemand notice;
  CheckNewVersion(banner_->VersionLine(), fileVersion, *this, notice);
}

void TfrmMain::WMDesktopProxy(TMessage&) {
  if (banner_) banner_->WMDesktopProxy();
}

void TfrmMain::tmrAdRotateTimer(TObject*) {
  if (banner_) banner_->tmrAdRotateTimer();
}

void TfrmMain::tmrGetAdsTimer(TObject*) {
  if (banner_) banner_->tmrGetAdsTimer();
}

void TfrmMain::lblAdClick(TObject*) {
  if (banner_) banner_->lblAdClick();
}

// --- TAdBannerHost -----------------------------------------------------------------------

void TfrmMain::StartAdDownload(const std::string& url, const std::string& proxy,
                               std::shared_ptr<TStringList> list) {
  // The worker frees itself when done; the form keeps no reference.
  new TGetAdThread(url, proxy, std::move(list), Handle(), WM_ADLIST);
}

bool TfrmMain::AskDesktopProxy(const std::string& url,
                               std::shared_ptr<TDesktopProxyAnswers> answers) {
  const std::string helper = DesktopProxyHelperPath();
  if (helper.empty()) return false;
  // Frees itself when done, as the ad worker does.
  new TDesktopProxyThread(helper, url, std::move(answers), Handle(), WM_DESKTOPPROXY);
  return true;
}

void TfrmMain::PostNewVersion() {
  PostMessage(Handle(), WM_NEWVERSION, 0, 0);
}

void TfrmMain::SetBanner(const std::string& caption, const std::string& hint) {
  // TLabel shows its caption as plain text, and lblAd (ShowAccelChar off in the design) every
  // "&" of it as it came; hints are plain text too.
  lblAd->SetCaption(caption);
  lblAd->SetHint(hint);
}

void TfrmMain::SetRotateTimer(bool enabled) {
  tmrAdRotate->SetEnabled(enabled);
}

void TfrmMain::OpenLink(const std::string& url) {
  OpenURL(url);
}

// --- TAdSettings over pfsMain ------------------------------------------------------------

std::string TfrmMain::AdUrl() {
  return pfsMain->SettingByName("Ad URL")->AsString();
}
void TfrmMain::SetAdUrl(const std::string& value) {
  pfsMain->SettingByName("Ad URL")->SetAsString(value);
}
bool TfrmMain::ProxySearched() {
  return pfsMain->SettingByName("Proxy Searched")->AsBoolean();
}
void TfrmMain::SetProxySearched(bool value) {
  pfsMain->SettingByName("Proxy Searched")->SetAsBoolean(value);
}
std::string TfrmMain::Proxy() {
  return pfsMain->SettingByName("Proxy")->AsString();
}
void TfrmMain::SetProxy(const std::string& value) {
  pfsMain->SettingByName("Proxy")->SetAsString(value);
}
int32_t TfrmMain::NotifiedVersion() {
  return pfsMain->SettingByName("Notified Version")->AsInteger();
}
void TfrmMain::SetNotifiedVersion(int32_t value) {
  pfsMain->SettingByName("Notified Version")->SetAsInteger(value);
}

}  // namespace morvik
