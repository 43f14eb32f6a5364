// One save pass and one restore pass of the main window's nine settings
// (five bound to controls, four named and scrambled) against the SQLite
// store, with durable commits; and the full save a form settings component
// makes when its form closes (the nine settings plus the form's own values).
#include <benchmark/benchmark.h>

#include <QApplication>

#include "platform/forms/forms.h"
#include "settings/formsettings.h"
#include "settings/pregistry.h"
#include "support/temp_xdg.h"
#include "test_components.h"

namespace morvik {
namespace {

const std::string K = "Software\\Velmarin Software\\Morvik\\1.0\\frmMain";

struct NineSettings {
  NineSettings() : form(LoadTestForm()) {
    for (const char* path : {"mniShowToolbar.Checked", "tbarMain.Visible", "lstCustom.Items.Strings",
                             "frmMain.FormStyle", "mniAlwaysOnTop.Checked"}) {
      auto* s = new TPSetting(form.get());
      s->BoundProperty = path;
      s->CaptureDefault();
      settings.push_back(s);
    }
    for (const char* name : {"Ad URL", "Notified Version", "Proxy Searched", "Proxy"}) {
      auto* s = new TPSetting(form.get());
      s->Name = name;
      s->Encrypted = true;
      settings.push_back(s);
    }
    settings[5]->SetAsString("http://www.velmarin.example/adlistfr.txt");
    settings[6]->SetAsInteger(40);
    settings[7]->SetAsBoolean(true);
    settings[8]->SetAsString("127.0.0.1:3128");
  }
  test::TempXdg xdg;
  std::unique_ptr<TTestForm> form;
  std::vector<TPSetting*> settings;
};

void BM_SavePass(benchmark::State& state) {
  NineSettings nine;
  for (auto _ : state) {
    TPRegistry reg;  // its writes commit, durably, when it is freed
    for (TPSetting* s : nine.settings) s->SaveToRegistry(reg, K, true);
  }
}
BENCHMARK(BM_SavePass)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RestorePass(benchmark::State& state) {
  NineSettings nine;
  {
    TPRegistry reg;
    for (TPSetting* s : nine.settings) s->SaveToRegistry(reg, K, true);
  }
  for (auto _ : state) {
    TPRegistry reg;
    for (TPSetting* s : nine.settings) s->LoadFromRegistry(reg, K);
  }
}
BENCHMARK(BM_RestorePass)->Unit(benchmark::kMillisecond)->UseRealTime();

const char kMainDesign[] = R"(object frmMain: TForm
  Width = 686
  Height = 80
  BorderStyle = bsSizeToolWin
  BorderIcons = [biSystemMenu]
  object tbarMain: TToolBar
  end
  object lstCustom: TListBox
    Items.Strings = (
      '1280x720'
      '1366x768')
  end
  object mnuPopup: TPopupMenu
    object mniAlwaysOnTop: TMenuItem
      Checked = True
      Visible = False
    end
    object mniShowToolbar: TMenuItem
      Checked = True
    end
  end
  object pfsMain: TPFormSettings
    CompanyName = 'Velmarin Software'
    SoftwareName = 'Morvik'
    SoftwareVersion = '1.0'
    FormSaveOpt = [pfsLeft, pfsTop, pfsWidth, pfsHeight]
    Settings = (
      '' 'mniShowToolbar.Checked' '' False
      '' 'tbarMain.Visible' '' False
      '' 'lstCustom.Items.Strings' '' False
      '' 'frmMain.FormStyle' '' False
      '' 'mniAlwaysOnTop.Checked' '' False
      'Ad URL' '' '' True
      'Notified Version' '' '' True
      'Proxy Searched' '' '' True
      'Proxy' '' '' True)
  end
end
)";

void BM_MainWindowFullSave(benchmark::State& state) {
  static int argc = 1;
  static char name[] = "settings_bench";
  static char* argv[] = {name, nullptr};
  if (!Application) new TApplication(argc, argv);
  RegisterSettingsComponents();
  test::TempXdg xdg;
  auto* form = new TForm(nullptr);
  form->InitFromDesign(kMainDesign);
  auto* pfs = dynamic_cast<TPFormSettings*>(form->FindComponent("pfsMain"));
  for (auto _ : state) pfs->SaveSettings();
  TCustomForm::Free(form);
}
BENCHMARK(BM_MainWindowFullSave)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace morvik
