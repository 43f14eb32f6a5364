#include "app/about/help.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QPixmap>

#include "kHelpDesign.h"
#include "kHelpIconPngHex.h"
#include "platform/forms/shellapi.h"
#include "platform/shell/versioninfo.h"
#include "settings/formsettings.h"

namespace morvik {

TfrmHelp* frmHelp = nullptr;

const char* const TfrmHelp::kMakerSite = "http://velmarin.example";
const char* const TfrmHelp::kTranslatorSite = "http://traduction.example";

MORVIK_IMPLEMENT_CLASS(TfrmHelp, TForm) {
  c.Field("Image1", &TfrmHelp::Image1);
  c.Field("Label4", &TfrmHelp::Label4);
  c.Field("Label1", &TfrmHelp::Label1);
  c.Field("lblVersion", &TfrmHelp::lblVersion);
  c.Field("Bevel1", &TfrmHelp::Bevel1);
  c.Field("Label2", &TfrmHelp::Label2);
  c.Field("Label3", &TfrmHelp::Label3);
  c.Field("Bevel2", &TfrmHelp::Bevel2);
  c.Field("Label5", &TfrmHelp::Label5);
  c.Field("Label6", &TfrmHelp::Label6);
  c.Field("pfsHelp", &TfrmHelp::pfsHelp);
  c.Field("verHelp", &TfrmHelp::verHelp);
  c.Method("FormShow", &TfrmHelp::FormShow);
  c.Method("Label3Click", &TfrmHelp::Label3Click);
  c.Method("Label6Click", &TfrmHelp::Label6Click);
}

TfrmHelp::TfrmHelp(TComponent* owner) : TForm(owner) {
  InitFromDesign(kHelpDesign);
  // The design holds no picture; the icon's PNG file is compiled in as hexadecimal text.
  // PNG is built into the toolkit; with detection on, naming the format would still load
  // every image plugin to ask whether it reads PNG too.
  QByteArray png = QByteArray::fromHex(QByteArray::fromRawData(
      kHelpIconPngHex.data(), static_cast<qsizetype>(kHelpIconPngHex.size())));
  QBuffer buffer(&png);
  QImageReader reader(&buffer, "png");
  reader.setAutoDetectImageFormat(false);
  Image1->SetPicture(QPixmap::fromImage(reader.read()));
}

void TfrmHelp::FormShow(TObject*) {
  verHelp->SetFileName(ModuleFileName());
  std::string version;
  try {
    version = verHelp->FileVersion();
  } catch (const Exception&) {
    // A program file without a readable version block shows no version.
  }
  // Right-justified and sized to its text, the label keeps its right edge at 263.
  lblVersion->SetCaption(version);
}

// A link that cannot be opened fails silently: the box stays as it is.
void TfrmHelp::Label3Click(TObject*) {
  OpenURL(kMakerSite);
}

void TfrmHelp::Label6Click(TObject*) {
  OpenURL(std::string(kTranslatorSite) + "/");
}

}  // namespace morvik
