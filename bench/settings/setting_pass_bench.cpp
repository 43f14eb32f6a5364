// One save pass and one restore pass of the main window's nine settings
// (five bound to controls, four named and scrambled) against the SQLite
// store, with durable commits; the restore as the program makes it at start,
// the store file's opening and check included; and the full save that the
// main window's settings component makes when the window closes (its real
// design: the nine settings plus the form's own values).
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdlib>

#include "app/main.h"
#include "platform/forms/forms.h"
#include "platform/registry/registry.h"
#include "platform/shell/versioninfo.h"
#include "settings/formsettings.h"
#include "settings/pregistry.h"
#include "support/temp_xdg.h"
#include "test_components.h"

namespace morvik {
namespace {

const std::string K = "Software\\Velmarin Software\\Morvik\\1.0\\frmMain";

struct NineSettings {
  NineSettings() : form(LoadTestForm()) {
    for (const char* path :
         {"mniShowToolbar.Checked", "tbarMain.Visible", "lstCustom.Items.Strings",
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

// As at start: the store file is opened and checked before the forms read from it.
void BM_RestoreAtStart(benchmark::State& state) {
  NineSettings nine;
  {
    TPRegistry reg;
    for (TPSetting* s : nine.settings) s->SaveToRegistry(reg, K, true);
  }
  for (auto _ : state) {
    std::string detail;
    if (RegCheckStore(HKEY_CURRENT_USER, &detail) != ERROR_SUCCESS) {
      state.SkipWithError(detail.c_str());
      break;
    }
    TPRegistry reg;
    for (TPSetting* s : nine.settings) s->LoadFromRegistry(reg, K);
  }
}
BENCHMARK(BM_RestoreAtStart)->Unit(benchmark::kMillisecond)->UseRealTime();

// The main window itself, built from its design as the program builds it.
void BM_MainWindowFullSave(benchmark::State& state) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "settings_bench";
  static char* argv[] = {name, nullptr};
  if (!Application) new TApplication(argc, argv);
  RegisterSettingsComponents();
  RegisterShellClasses();
  test::TempXdg xdg;
  auto* form = new TfrmMain(nullptr);
  for (auto _ : state) form->pfsMain->SaveSettings();
  TCustomForm::Free(form);
}
BENCHMARK(BM_MainWindowFullSave)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace morvik
