#include "ads/news.h"

#include "kNewsDesign.h"
#include "platform/forms/shellapi.h"
#include "settings/formsettings.h"

namespace morvik {

TfrmNews* frmNews = nullptr;

const char* const TfrmNews::kMakerSite = "http://velmarin.example";

MORVIK_IMPLEMENT_CLASS(TfrmNews, TForm) {
  c.Field("pfsNews", &TfrmNews::pfsNews);
  c.Field("Label1", &TfrmNews::Label1);
  c.Field("Label3", &TfrmNews::Label3);
  c.Field("Label2", &TfrmNews::Label2);
  c.Field("Label4", &TfrmNews::Label4);
  c.Field("lblCurVer", &TfrmNews::lblCurVer);
  c.Field("lblNewVer", &TfrmNews::lblNewVer);
  c.Field("Bevel1", &TfrmNews::Bevel1);
  c.Field("Label5", &TfrmNews::Label5);
  c.Method("Label3Click", &TfrmNews::Label3Click);
}

TfrmNews::TfrmNews(TComponent* owner) : TForm(owner) {
  InitFromDesign(kNewsDesign);
}

// The result is not looked at: a link that cannot be opened does nothing, and the notice
// stays open either way.
void TfrmNews::Label3Click(TObject*) {
  OpenURL(kMakerSite);
}

void TfrmNews::ShowNewVersion(const std::string& current, const std::string& announced) {
  lblCurVer->SetCaption(current);
  lblNewVer->SetCaption(announced);
  MessageBeep(MB_ICONINFORMATION);
  // Not modal: the user may leave it open and go on. Showing it while it is open only
  // raises it, with the numbers just set.
  Show();
}

}  // namespace morvik
