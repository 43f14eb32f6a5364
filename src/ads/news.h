// TfrmNews: the notice that a newer build is available. Created hidden when
// first needed and kept; the main window's version check shows it, without
// waiting, with the running and the announced build numbers.
//
//   frmNews->ShowNewVersion("39", "40");   // beeps, shows, brings it forward
#pragma once

#include "ads/newversion.h"
#include "platform/forms/extctrls.h"
#include "platform/forms/forms.h"
#include "platform/forms/stdctrls.h"

namespace morvik {

class TPFormSettings;

class TfrmNews : public TForm, public TNewVersionNotice {
  MORVIK_CLASS(TfrmNews, TForm)
 public:
  explicit TfrmNews(TComponent* owner);

  // The maker's web site, shown by Label3 and opened by a click on it.
  static const char* const kMakerSite;

  TPFormSettings* pfsNews = nullptr;
  TLabel* Label1 = nullptr;
  TLabel* Label3 = nullptr;
  TLabel* Label2 = nullptr;
  TLabel* Label4 = nullptr;
  TLabel* lblCurVer = nullptr;
  TLabel* lblNewVer = nullptr;
  TBevel* Bevel1 = nullptr;
  TLabel* Label5 = nullptr;

  void Label3Click(TObject* sender);
  void ShowNewVersion(const std::string& current, const std::string& announced) override;
};

extern TfrmNews* frmNews;

}  // namespace morvik
