/*
 * Runs a form-settings component inside forms built from a text design, with values kept in a
 * registry-like store in a temporary location, to check what is declared, saved, restored and
 * placed. Each test builds a form with NewForm, which loads the design, creates the settings
 * component and restores any stored values. Freeing the form, or sending it WM_CLOSE, WM_DESTROY
 * or WM_ENDSESSION, drives the save paths through the component's message filter. Screen size is
 * faked through a subclass whose monitor list the fixture resets before each test. Results are
 * checked by reading the store back with TRegistry under K plus the form key name.
 */
#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/forms/menus.h"
#include "platform/forms/stdctrls.h"
#include "settings/formsettings.h"
#include "settings/pregistry.h"
#include "support/temp_xdg.h"

namespace morvik {
namespace {

// A form settings component on a screen of a size the test chooses.
class TTestFormSettings : public TPFormSettings {
  MORVIK_CLASS(TTestFormSettings, TPFormSettings)
 public:
  explicit TTestFormSettings(TComponent* owner) : TPFormSettings(owner) {}
  // One monitor from 0,0 to the static width and height, so every placement rule below is computed
  // against that rectangle.
  std::vector<TMonitor> Monitors() const override {
    return {{{0, 0, screenWidth, screenHeight}, true}};
  }
  // Static so a test can change the screen before the component reads it; SetUp puts back 1024 by
  // 768 because PlaceFormRules changes them.
  static inline int32_t screenWidth = 1024;
  static inline int32_t screenHeight = 768;
};
MORVIK_IMPLEMENT_CLASS(TTestFormSettings, TPFormSettings) {}

// The Settings list gives each declared setting as four entries; the fourth group repeats the
// third so the test can check that duplicates are dropped, and FormSaveOpt leaves out pfsState.
const char kDesign[] = R"(object frmTest: TForm
  Left = 10
  Top = 20
  Width = 686
  Height = 80
  BorderStyle = bsSizeToolWin
  BorderIcons = [biSystemMenu]
  Position = poScreenCenter
  Caption = 'Test'
  object lstCustom: TListBox
    Items.Strings = (
      '640x480')
  end
  object mnuPopup: TPopupMenu
    object mniFile: TMenuItem
      Caption = '&Fichier'
    end
    object mniShowToolbar: TMenuItem
      Caption = '&Afficher'
      Checked = True
    end
  end
  object pfsMain: TTestFormSettings
    CompanyName = 'Velmarin Software'
    SoftwareName = 'Morvik'
    SoftwareVersion = '1.0'
    FormSaveOpt = [pfsLeft, pfsTop, pfsWidth, pfsHeight]
    AutoRestartApp = True
    Settings = (
      ''
      'mniShowToolbar.Checked'
      ''
      False
      ''
      'lstCustom.Items.Strings'
      ''
      False
      'Proxy'
      ''
      ''
      True
      'Proxy'
      ''
      ''
      True)
  end
end
)";

// Key prefix built from the design's company name, software name and version; the form's own key
// name goes after it.
const std::string K = "Software\\Velmarin Software\\Morvik\\1.0\\";

class FormSettingsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static so argc and argv outlive this function while the application built from them lives
    // on.
    static int argc = 1;
    static char name[] = "formsettings_test";
    static char* argv[] = {name, nullptr};
    // One application serves the whole suite; construction is skipped when one already exists.
    if (!Application) new TApplication(argc, argv);
    RegisterSettingsComponents();
    // The test subclass is registered so that InitFromDesign can create it from the class name in
    // the design.
    RegisterClasses<TTestFormSettings>();
  }
  void SetUp() override {
    TTestFormSettings::screenWidth = 1024;
    TTestFormSettings::screenHeight = 768;
  }
  // A fresh form from the design, as a run of the program builds it.
  std::unique_ptr<TForm, void (*)(TForm*)> NewForm(const char* design = kDesign) {
    auto* f = new TForm(nullptr);
    f->InitFromDesign(design);
    // Freed through TCustomForm::Free rather than delete; the tests rely on this freeing to run
    // the close-time save.
    return {f, [](TForm* p) { TCustomForm::Free(p); }};
  }
  static TPFormSettings* Pfs(TForm* f) {
    return dynamic_cast<TPFormSettings*>(f->FindComponent("pfsMain"));
  }
  static bool HasValue(const std::string& path, const std::string& name) {
    TRegistry reg(KEY_READ);
    // Opens read-only without creating the key, so a missing key reports false instead of making
    // one.
    return reg.OpenKey(path, false) && reg.ValueExists(name);
  }
  static int32_t ReadInt(const std::string& path, const std::string& name) {
    TRegistry reg(KEY_READ);
    // -999 marks a missing key so it cannot be mistaken for a stored coordinate.
    return reg.OpenKey(path, false) ? reg.ReadInteger(name) : -999;
  }

  // A fixture member, so it is built anew for each test; its UserStore() is the SQLite file that
  // the commit test locks.
  test::TempXdg xdg;
};

TEST_F(FormSettingsTest, DeclaredSettingsAreReadWithoutDuplicates) {
  auto form = NewForm();
  TPFormSettings* pfs = Pfs(form.get());
  // Four groups are declared, but the repeated Proxy group is left out, giving 3.
  ASSERT_EQ(pfs->Settings().size(), 3u) << "the repeated declaration is not listed";
  EXPECT_EQ(pfs->Settings()[0]->BoundProperty, "mniShowToolbar.Checked");
  EXPECT_EQ(pfs->Settings()[0]->Owner(), form.get()) << "declared settings belong to the form";
  EXPECT_TRUE(pfs->Settings()[2]->Encrypted);
  EXPECT_EQ(pfs->SettingByName("Proxy"), pfs->Settings()[2]);
  // Names match exactly: FindSetting gives null for "proxy", while SettingByName throws for it.
  EXPECT_EQ(pfs->FindSetting("proxy"), nullptr);
  try {
    pfs->SettingByName("proxy");
    FAIL();
  } catch (const EPSettingsException& e) {
    EXPECT_EQ(e.Message(), "No such setting: \"proxy\"");
  }
  EXPECT_EQ(pfs->SettingByName(""), pfs->Settings()[0]) << "unnamed ones answer to the empty name";
}

TEST_F(FormSettingsTest, OwnerMustBeAForm) {
  TComponent notAForm(nullptr);
  try {
    // The constructor throws when its owner is not a form, and the would-be owner is left with no
    // child.
    new TPFormSettings(&notAForm);
    FAIL();
  } catch (const EPFormSettingsException& e) {
    EXPECT_EQ(e.Message(), "Parent must be a TCustomForm descendent");
  }
  EXPECT_EQ(notAForm.ComponentCount(), 0);
}

TEST_F(FormSettingsTest, FirstRunCentresThenTheStoredPlaceComesBack) {
  {
    auto form = NewForm();
    // Nothing is stored yet, so the form is centred on the 1024 by 768 screen and its Position
    // becomes poDefaultPosOnly.
    EXPECT_TRUE(Pfs(form.get())->CentreOnRestore);
    EXPECT_EQ(form->GetPosition(), TPosition::poDefaultPosOnly);
    EXPECT_EQ(form->GetLeft(), 169);  // (1024 - 686) / 2
    EXPECT_EQ(form->GetTop(), 344);   // (768 - 80) / 2
    form->SetBounds(300, 200, 500, 90);
    dynamic_cast<TMenuItem*>(form->FindComponent("mniShowToolbar"))->SetChecked(false);
    Pfs(form.get())->SettingByName("Proxy")->SetAsString("proxy:3128");
  }  // freed: WM_DESTROY saves
  EXPECT_EQ(ReadInt(K + "frmTest", "Left"), 300);
  EXPECT_EQ(ReadInt(K + "frmTest", "Width"), 500);
  // ScreenRes and MRUList are saved even though FormSaveOpt lists only the four edges.
  EXPECT_TRUE(HasValue(K + "frmTest", "ScreenRes"));
  EXPECT_TRUE(HasValue(K + "frmTest", "MRUList"));
  EXPECT_FALSE(HasValue(K + "frmTest", "State")) << "no pfsState in FormSaveOpt";
  // A bound path becomes subkeys: lstCustom.Items.Strings is stored as the value Strings under
  // frmTest\lstCustom\Items.
  EXPECT_TRUE(HasValue(K + "frmTest\\lstCustom\\Items", "Strings"));

  // A second form restores what the first one saved: its bounds, the menu check and the Proxy
  // text.
  auto again = NewForm();
  EXPECT_EQ(again->GetLeft(), 300);
  EXPECT_EQ(again->GetTop(), 200);
  EXPECT_EQ(again->GetWidth(), 500);
  EXPECT_FALSE(dynamic_cast<TMenuItem*>(again->FindComponent("mniShowToolbar"))->GetChecked());
  EXPECT_EQ(Pfs(again.get())->SettingByName("Proxy")->AsString(), "proxy:3128");
}

TEST_F(FormSettingsTest, SequencesRunTheirEventsAndContinueFalseStopsTheStorage) {
  // The logs outlive the form, whose close-time save still runs the events.
  std::vector<std::string> log;
  std::vector<std::string> names;
  auto form = NewForm();
  TPFormSettings* pfs = Pfs(form.get());
  pfs->OnPreSave = [&](TObject*) { log.push_back("pre-save"); };
  pfs->OnPostSave = [&](TObject*) { log.push_back("post-save"); };
  pfs->OnAutoSave = [&](TObject*, bool& go) {
    log.push_back("auto-save");
    go = false;
  };
  pfs->OnPreRestore = [&](TObject*) { log.push_back("pre-restore"); };
  pfs->OnPostRestore = [&](TObject*) { log.push_back("post-restore"); };
  pfs->OnAutoRestore = [&](TObject*, bool& go) {
    log.push_back("auto-restore");
    go = false;
  };
  // Each Auto handler clears its flag, so the pre and post events still run but nothing is written
  // or read back.
  pfs->SaveSettings();
  EXPECT_FALSE(HasValue(K + "frmTest", "Left")) << "Continue False writes nothing";
  form->SetLeft(5);
  pfs->RestoreSettings();
  EXPECT_EQ(form->GetLeft(), 5);
  EXPECT_EQ(log, (std::vector<std::string>{"pre-save", "auto-save", "post-save", "pre-restore",
                                           "auto-restore", "post-restore"}));

  // The user location hands every value to the events and stores nothing.
  pfs->SetSaveLocation(pslUser);
  pfs->OnUserSave = [&](TObject*, TPSetting* s) { names.push_back(s->Name); };
  pfs->SaveSettings();
  // Declared settings come first (two unnamed ones, then Proxy), followed by the form's own values
  // in a fixed order.
  EXPECT_EQ(names, (std::vector<std::string>{"", "", "Proxy", "Left", "Top", "Width", "Height",
                                             "ScreenRes", "MRUList"}));
  // Once these handlers are cleared, only pre-save and post-save are logged on the next save.
  pfs->OnAutoSave = TPEvAutoSave();
  pfs->OnUserSave = TPEvUserSave();
  log.clear();
  pfs->SaveSettings();
  EXPECT_EQ(log, (std::vector<std::string>{"pre-save", "post-save"}));
}

TEST_F(FormSettingsTest, KeyPathLeavesOutEmptyPartsAndFollowsTheFormKeyName) {
  auto form = NewForm();
  TPFormSettings* pfs = Pfs(form.get());
  std::string key;
  // Empty company, name or version parts drop out of the path instead of leaving doubled
  // separators.
  pfs->GetRegistryKey(key);
  EXPECT_EQ(key, K + "frmTest");
  pfs->SetCompanyName("");
  pfs->SetSoftwareVersion("");
  pfs->GetRegistryKey(key);
  EXPECT_EQ(key, "Software\\Morvik\\frmTest");
  pfs->SetSoftwareName("");
  pfs->GetRegistryKey(key);
  EXPECT_EQ(key, "Software\\frmTest");

  pfs->SetCompanyName("Velmarin Software");
  pfs->SetSoftwareName("Morvik");
  pfs->SetSoftwareVersion("1.0");
  // The handler replaces only the form's segment; declared settings and their subkeys move with
  // it.
  pfs->OnSetFormKeyName = [](TObject*, std::string& name) { name = "Elsewhere"; };
  form->SetLeft(77);
  pfs->SaveSettings();
  EXPECT_EQ(ReadInt(K + "Elsewhere", "Left"), 77);
  EXPECT_TRUE(HasValue(K + "Elsewhere", "Proxy"));
  EXPECT_TRUE(HasValue(K + "Elsewhere\\mniShowToolbar", "Checked"));
  EXPECT_FALSE(HasValue(K + "frmTest", "Left"));
}

TEST_F(FormSettingsTest, SavesOncePerShowing) {
  auto form = NewForm();
  TPFormSettings* pfs = Pfs(form.get());
  int saves = 0;
  pfs->OnPreSave = [&](TObject*) { ++saves; };
  for (int i = 0; i < 3; ++i) {
    // A zero-delay timer fires inside the modal loop and ends it, so each ShowModal returns mrOk.
    QTimer::singleShot(0, [&] { form->SetModalResult(mrOk); });
    EXPECT_EQ(form->ShowModal(), mrOk);
  }
  EXPECT_EQ(saves, 3) << "a modal dialog saves at the end of each run";
  form->Hide();
  form->Hide();
  EXPECT_EQ(saves, 3) << "hiding a hidden form saves nothing more";
  // Showing resets the once-per-showing flag, so the close that follows saves again.
  form->Show();
  form->Close();  // WM_CLOSE saves before the form handles the close
  EXPECT_EQ(saves, 4);
  form->Hide();
  EXPECT_EQ(saves, 4);
}

TEST_F(FormSettingsTest, TwoComponentsChainAndUnhookInOrder) {
  auto form = NewForm();
  std::vector<std::string> seen;
  auto* second = new TPFormSettings(form.get());  // created last: sees messages first
  second->SetName("pfsSecond");
  TPFormSettings* first = Pfs(form.get());
  first->OnPreSave = [&](TObject*) { seen.push_back("first"); };
  second->OnPreSave = [&](TObject*) { seen.push_back("second"); };
  // A component made by code never loads: it neither saves nor unhooks.
  form->Perform(WM_CLOSE, 0, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"first"}));

  // Loading hooks the second filter ahead of the first; SavedSinceShow is cleared because the
  // first component already saved on the previous WM_CLOSE.
  second->Loaded();
  first->SavedSinceShow = false;
  seen.clear();
  form->Perform(WM_CLOSE, 0, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"second", "first"}));

  seen.clear();
  first->SavedSinceShow = second->SavedSinceShow = false;
  form->Perform(WM_DESTROY, 0, 0);  // both save, then both unhook
  EXPECT_EQ(seen, (std::vector<std::string>{"second", "first"}));
  seen.clear();
  first->SavedSinceShow = second->SavedSinceShow = false;
  form->Perform(WM_CLOSE, 0, 0);
  EXPECT_TRUE(seen.empty()) << "after WM_DESTROY no filter is left";
}

TEST_F(FormSettingsTest, FilterOfAFreedComponentOnlyPassesMessagesOn) {
  auto form = NewForm();
  // Loaded hooks this component's filter in front of the designed component's filter.
  auto* extra = new TPFormSettings(form.get());
  extra->Loaded();
  int closes = 0;
  form->OnCloseQuery = [&](TObject*, bool& ok) {
    ++closes;
    ok = false;
  };
  delete extra;  // its filter stays in the chain, inert
  form->Perform(WM_CLOSE, 0, 0);
  // The close still reaches the form's OnCloseQuery handler exactly once through the chain.
  EXPECT_EQ(closes, 1);
}

TEST_F(FormSettingsTest, PlaceFormRules) {
  auto form = NewForm();
  TPFormSettings* pfs = Pfs(form.get());
  struct Case {
    const char* label;
    int32_t sw, sh;
    int32_t l, t, w, h;
    const char* res;
    int32_t x, y, width;
  };
  // On a 1024-wide screen, a 400-wide form stored at 1400 from a 1600x1200 screen ends at 1024 -
  // 400 = 624, and a 300-wide one at 900 with no resolution ends at 1024 - 300 = 724. A negative
  // left becomes 0, and on the same screen a stored 1010 becomes 1004.
  const Case cases[] = {
      {"same screen, left beyond", 1024, 768, 1010, 100, 300, 80, "1024x768", 1004, 100, 300},
      {"smaller screen", 1024, 768, 1400, 100, 400, 80, "1600x1200", 624, 100, 400},
      {"negative left", 1024, 768, -5, 100, 300, 80, "1024x768", 0, 100, 300},
      {"no ScreenRes stored", 1024, 768, 900, 100, 300, 80, "", 724, 100, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TTestFormSettings::screenWidth = c.sw;
    TTestFormSettings::screenHeight = c.sh;
    pfs->PlaceForm(c.l, c.t, c.w, c.h, c.res);
    EXPECT_EQ(form->GetLeft(), c.x);
    EXPECT_EQ(form->GetTop(), c.y);
    EXPECT_EQ(form->GetWidth(), c.width);
  }
  form->SetBounds(33, 44, 300, 80);
  // -1 stands for a value not stored, so the left edge stays at 33 and only the top is applied.
  pfs->PlaceForm(-1, 50, 300, 80, "1024x768");
  EXPECT_EQ(form->GetLeft(), 33) << "-1 keeps the designed edge";
  EXPECT_EQ(form->GetTop(), 50);

  // Nothing stored and not centred: pulled inside, right and bottom first.
  pfs->CentreOnRestore = false;
  form->SetBounds(900, 700, 300, 80);
  // Nothing is stored and there is no centring, so the form is pulled inside: 900 + 300 passes
  // 1024, making left 1024 - 300 = 724, and top becomes 768 - 80 = 688.
  pfs->PlaceForm(-1, -1, -1, -1, "");
  EXPECT_EQ(form->GetLeft(), 724);
  EXPECT_EQ(form->GetTop(), 688);
}

TEST_F(FormSettingsTest, StoredStateMinimisesTheRightWindow) {
  auto form = NewForm();
  TPFormSettings* pfs = Pfs(form.get());
  pfs->SetFormSaveOpt({pfsLeft, pfsTop, pfsState});
  // CreateFormValues gives the values the component keeps for the form; set writes each one
  // matching a name, using the setter that fits the argument's type.
  auto values = pfs->CreateFormValues();
  auto set = [&](const char* name, auto v) {
    for (auto& s : values)
      if (s->Name == name) {
        if constexpr (std::is_same_v<decltype(v), bool>) {
          s->SetAsBoolean(v);
        } else {
          s->SetAsInteger(v);
        }
      }
  };
  set("State", 1);
  set("MainForm", false);
  // State 1 minimises, and since MainForm is false the form's own window state changes.
  pfs->ApplyFormValues(values);
  EXPECT_FALSE(pfs->WasMainForm);
  EXPECT_EQ(form->GetWindowState(), TWindowState::wsMinimized)
      << "not the main form: the form itself";
  form->SetWindowState(TWindowState::wsNormal);
  set("State", 2);
  pfs->ApplyFormValues(values);
  EXPECT_EQ(form->GetWindowState(), TWindowState::wsMaximized);
  form->SetWindowState(TWindowState::wsNormal);
  set("State", 7);
  pfs->ApplyFormValues(values);
  EXPECT_EQ(form->GetWindowState(), TWindowState::wsNormal) << "other values are ignored";
  set("MainForm", true);
  set("State", 1);
  // As the main form, State 1 leaves the form normal and records WasMainForm.
  pfs->ApplyFormValues(values);
  EXPECT_TRUE(pfs->WasMainForm);
  EXPECT_EQ(form->GetWindowState(), TWindowState::wsNormal)
      << "the main form's minimisation goes to the application instead";
}

TEST_F(FormSettingsTest, RunOnceEntryAtSessionEnd) {
  auto form = NewForm();
  // The run-once value name starts with PS, and once the software and company names are cleared it
  // is just that prefix.
  EXPECT_EQ(Pfs(form.get())->RunOnceValueName(), "PSMORVIKVELMARINSOFT");
  // The design sets AutoRestartApp; after WM_ENDSESSION with a non-zero wParam the run-once value
  // holds a quoted command line naming this test program.
  form->Perform(WM_ENDSESSION, 1, 0);
  TRegistry reg(KEY_READ);
  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", false));
  const std::string data = reg.ReadString("PSMORVIKVELMARINSOFT");
  EXPECT_EQ(data.front(), '"');
  EXPECT_EQ(data.back(), '"');
  EXPECT_NE(data.find("formsettings_test"), std::string::npos);

  Pfs(form.get())->SetSoftwareName("");
  Pfs(form.get())->SetCompanyName("");
  EXPECT_EQ(Pfs(form.get())->RunOnceValueName(), "PS");
}

TEST_F(FormSettingsTest, MostRecentlyUsedMenuInBothPlacements) {
  auto form = NewForm();
  TPFormSettings* pfs = Pfs(form.get());
  auto* anchor = dynamic_cast<TMenuItem*>(form->FindComponent("mniShowToolbar"));
  TMenuItem* menu = anchor->Parent();
  ASSERT_NE(menu, nullptr);
  // Validation is off so made-up paths are kept; each added file goes to the top, giving one, two,
  // three, four.
  pfs->SetMRUValidate(false);
  for (const char* f : {"/d/four", "/c/three", "/b/two", "/a/one"}) pfs->AddMRUFile(f);

  auto captions = [](TMenuItem* host) {
    std::vector<std::string> out;
    for (int i = 0; i < host->Count(); ++i) out.push_back(host->Items(i)->GetCaption());
    return out;
  };
  pfs->SetMRUPlacement(pmpBefore);
  pfs->SetMRUMenuItem(anchor);  // second item of its menu: a separator goes before the entries
  EXPECT_EQ(captions(menu),
            (std::vector<std::string>{"&Fichier", "-", "&1 /a/one", "&2 /b/two", "&3 /c/three",
                                      "&4 /d/four", "-", "&Afficher"}));
  std::string clicked;
  int32_t index = 0;
  pfs->OnMRUClick = [&](TObject*, TMenuItem*, const std::string& file, int32_t i) {
    clicked = file;
    index = i;
  };
  // Items(4) is the third entry, after Fichier and the separator; its index is reported as 3,
  // counting from one.
  menu->Items(4)->Click();  // the third entry
  EXPECT_EQ(clicked, "/c/three");
  EXPECT_EQ(index, 3);

  pfs->SetMRUPlacement(pmpDescending);  // entries become the anchor's children
  EXPECT_EQ(captions(menu), (std::vector<std::string>{"&Fichier", "&Afficher"}));
  EXPECT_EQ(captions(anchor),
            (std::vector<std::string>{"&1 /a/one", "&2 /b/two", "&3 /c/three", "&4 /d/four"}));
  pfs->SetMRULength(2);
  EXPECT_EQ(captions(anchor), (std::vector<std::string>{"&1 /a/one", "&2 /b/two"}));
  pfs->SetMRULength(12);  // out of range: ignored
  EXPECT_EQ(pfs->GetMRULength(), 2);

  pfs->SetMRUDisplay(pmdFileOnly);
  // pmdFileOnly shows the file name without its directory.
  EXPECT_EQ(anchor->Items(0)->GetCaption(), "&1 one");
  pfs->SetMRUValidate(true);  // none of these files exists
  EXPECT_EQ(pfs->GetMRUCount(), 0);
  EXPECT_EQ(anchor->Count(), 0);
}

TEST_F(FormSettingsTest, AppSettingsPassNamesAndValuesToLinkedForms) {
  auto form = NewForm();
  TPFormSettings* pfs = Pfs(form.get());
  auto* shared = new TPSetting(form.get());
  shared->BoundProperty = "frmTest.Caption";
  shared->RelAppSetting = "Title";
  // Declared on the component so that linking can copy the application's Title value into it
  // through RelAppSetting.
  pfs->AddDeclaredSetting(shared);

  auto app = std::make_unique<TPAppSettings>(nullptr);
  auto* title = new TPSetting(nullptr);
  title->Name = "Title";
  title->SetAsString("From the application");
  app->Settings().push_back(title);
  app->SetCompanyName("Other Company");
  app->SetRegistryRootKey(prkLocalMachine);

  // Linking copies values by name, and the company name, at once.
  pfs->SetAppSettingsCtrl(app.get());
  EXPECT_EQ(form->GetCaption(), "From the application") << "linking pulls the values";
  EXPECT_EQ(pfs->CompanyName(), "Other Company");
  EXPECT_EQ(pfs->RegistryRootKey(), prkCurrentUser) << "the root is not copied by the link";
  app->SetRegistryRootKey(prkLocalMachine);
  EXPECT_EQ(pfs->RegistryRootKey(), prkLocalMachine) << "a later change reaches linked forms";
  app->SetCompanyName("Renamed");
  EXPECT_EQ(pfs->CompanyName(), "Renamed");

  // A related setting is never stored under the form's key.
  pfs->SetRegistryRootKey(prkCurrentUser);
  // Saving skips the related setting, so Caption does not appear under the form's key.
  pfs->SaveSettings();
  EXPECT_FALSE(HasValue("Software\\Renamed\\Morvik\\1.0\\frmTest\\frmTest", "Caption"));

  app.reset();  // gone first: the form neither pulls from it nor unlinks from it
  // Once freed, the application settings are no longer treated as live, so pulling leaves the
  // caption as it was.
  EXPECT_FALSE(IsLiveAppSettings(pfs->GetAppSettingsCtrl()));
  pfs->PullAppValues();
  EXPECT_EQ(form->GetCaption(), "From the application");
}

// A declared setting freed before its component (its owner form frees it, or
// program code does) leaves the list at once, so the next save never reaches it.
TEST_F(FormSettingsTest, FreedDeclaredSettingLeavesTheList) {
  auto form = NewForm();
  TPFormSettings* pfs = Pfs(form.get());
  ASSERT_EQ(pfs->Settings().size(), 3u);
  TPSetting* doomed = pfs->Settings()[0];
  // Deleting the setting removes it from the component's list at once.
  delete doomed;
  ASSERT_EQ(pfs->Settings().size(), 2u);
  for (TPSetting* s : pfs->Settings()) EXPECT_NE(s, doomed);
  pfs->SaveSettings();
  // The save still writes the settings that remain.
  EXPECT_TRUE(HasValue(K + "frmTest", "Proxy"));
}

// The save lets registry errors propagate, the failure of its commit included:
// another program reading the store for longer than the retries last.
TEST_F(FormSettingsTest, FailedCommitReachesTheSaveAsARegistryError) {
  auto form = NewForm();
  TPFormSettings* pfs = Pfs(form.get());
  // A first save creates the values, so the failing save later can be compared against them.
  pfs->SaveSettings();
  ASSERT_TRUE(HasValue(K + "frmTest", "Left"));
  form->SetLeft(form->GetLeft() + 7);
  const int32_t stored = ReadInt(K + "frmTest", "Left");
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(xdg.UserStore().c_str(), &reader), SQLITE_OK);
  // An open read transaction holds the store file, so the save's commit cannot finish within its
  // retries.
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM vals", nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_THROW(pfs->SaveSettings(), ERegistryException);
  // The reader ends its transaction before the check; Left still holds the earlier value, without
  // the +7 change.
  sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(reader);
  EXPECT_EQ(ReadInt(K + "frmTest", "Left"), stored);
}

}  // namespace
}  // namespace morvik
