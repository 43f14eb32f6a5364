// TfrmHelp: the about box, shown modally by the help command. It shows the
// program's icon and name, the maker, the running build's version (read from
// the program file's version block each time it is shown) and two links.
#pragma once

#include "platform/forms/extctrls.h"
#include "platform/forms/forms.h"
#include "platform/forms/stdctrls.h"

namespace morvik {

class TPFormSettings;
class TStVersionInfo;

class TfrmHelp : public TForm {
  MORVIK_CLASS(TfrmHelp, TForm)
 public:
  explicit TfrmHelp(TComponent* owner);

  // The two sites; the links show them without a trailing "/".
  static const char* const kMakerSite;
  static const char* const kTranslatorSite;

  TImage* Image1 = nullptr;
  TLabel* Label4 = nullptr;
  TLabel* Label1 = nullptr;
  TLabel* lblVersion = nullptr;
  TBevel* Bevel1 = nullptr;
  TLabel* Label2 = nullptr;
  TLabel* Label3 = nullptr;
  TBevel* Bevel2 = nullptr;
  TLabel* Label5 = nullptr;
  TLabel* Label6 = nullptr;
  TPFormSettings* pfsHelp = nullptr;
  TStVersionInfo* verHelp = nullptr;

  void FormShow(TObject* sender);
  void Label3Click(TObject* sender);
  void Label6Click(TObject* sender);
};

extern TfrmHelp* frmHelp;

}  // namespace morvik
