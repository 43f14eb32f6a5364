/*
 * Tests the new-version notice: its fixed dialog design and control rows, a settings component
 * that keeps only its place, the version check that fills it and shows it without waiting, showing
 * it again while open or after a close, and its link. As in the help tests, each test builds a
 * hidden form after the application exists, in a temporary store, and frees it afterwards; link
 * clicks go to a TUrlRecorder.
 */
#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "about_app.h"
#include "ads/news.h"
#include "ads/newversion.h"
#include "design_check.h"
#include "settings/formsettings.h"
#include "support/temp_xdg.h"
#include "url_recorder.h"

namespace morvik {
namespace {

using testing::TControlRow;

class NewsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::EnsureAboutApp(); }
  void SetUp() override { form.reset(new TfrmNews(nullptr)); }
  void TearDown() override { form.reset(); }

  struct Free {
    // Takes the base type, so it accepts the TfrmNews pointer through the derived-to-base
    // conversion.
    void operator()(TCustomForm* f) const { TCustomForm::Free(f); }
  };
  // Destroyed after form, which is declared below it.
  test::TempXdg xdg;
  std::unique_ptr<TfrmNews, Free> form;
};

constexpr TAnchors kTopLeft{TAnchorKind::akLeft, TAnchorKind::akTop};

TEST_F(NewsTest, FormIsTheFixedDialogOfTheDesign) {
  EXPECT_EQ(form->GetName(), "frmNews");
  EXPECT_EQ(form->GetCaption(), "Infos Brelvane");
  EXPECT_EQ(form->GetBorderStyle(), TFormBorderStyle::bsDialog);
  EXPECT_EQ(form->GetBorderIcons(), TBorderIcons{TBorderIcon::biSystemMenu});
  EXPECT_EQ(form->GetClientWidth(), 312);
  EXPECT_EQ(form->GetClientHeight(), 91);
  EXPECT_EQ(form->GetColor(), clBtnFace);
  EXPECT_EQ(form->GetFont()->GetName(), "MS Sans Serif");
  EXPECT_EQ(form->GetFont()->GetHeight(), -11);
  EXPECT_FALSE(form->Showing()) << "created hidden, shown by the version check";
}

TEST_F(NewsTest, DesignGivesEveryControl) {
  // The two version labels carry their own names as captions until ShowNewVersion replaces them.
  const std::vector<TControlRow> rows = {
      {"Label1", "TLabel", 5, 7, -1, -1, "Une nouvelle version de Brelvane est disponible.",
       "MS Sans Serif", -11, clWindowText, TFontStyles{TFontStyle::fsBold}, kTopLeft, crDefault,
       false},
      {"Label2",
       "TLabel",
       26,
       27,
       -1,
       -1,
       "La version que vous utilisez:",
       "MS Sans Serif",
       -11,
       clWindowText,
       {},
       kTopLeft,
       crDefault,
       false},
      {"lblCurVer",
       "TLabel",
       168,
       27,
       -1,
       -1,
       "lblCurVer",
       "MS Sans Serif",
       -11,
       clWindowText,
       {},
       kTopLeft,
       crDefault,
       false},
      {"Label4",
       "TLabel",
       26,
       47,
       -1,
       -1,
       "La nouvelle version est:",
       "MS Sans Serif",
       -11,
       clWindowText,
       {},
       kTopLeft,
       crDefault,
       false},
      {"lblNewVer",
       "TLabel",
       168,
       47,
       -1,
       -1,
       "lblNewVer",
       "MS Sans Serif",
       -11,
       clWindowText,
       {},
       kTopLeft,
       crDefault,
       false},
      {"Label5",
       "TLabel",
       5,
       74,
       -1,
       -1,
       "Cliquez içi pour plus d'informations:",
       "MS Sans Serif",
       -11,
       clWindowText,
       {},
       kTopLeft,
       crDefault,
       false},
      {"Label3", "TLabel", 177, 74, -1, -1, "http://velmarin.example", "MS Sans Serif", -11,
       clBlue, TFontStyles{TFontStyle::fsUnderline}, kTopLeft, crHandPoint, true},
      {"Bevel1",
       "TBevel",
       1,
       66,
       305,
       6,
       nullptr,
       "MS Sans Serif",
       -11,
       clWindowText,
       {},
       kTopLeft,
       crDefault,
       false},
  };
  // Every row is checked first, then the bevel's shape, which the rows do not hold.
  for (const TControlRow& row : rows) testing::ExpectControl(*form, row);
  EXPECT_EQ(form->Bevel1->GetShape(), TBevelShape::bsTopLine);

  // The notice keeps its place the same way the help box does: only left and top, under a key that
  // ends in its own name.
  TPFormSettings* pfs = form->pfsNews;
  ASSERT_NE(pfs, nullptr);
  std::string key;
  pfs->GetRegistryKey(key);
  EXPECT_EQ(key, "Software\\Velmarin Software\\Morvik\\1.0\\frmNews");
  EXPECT_EQ(pfs->RegistryRootKey(), prkCurrentUser);
  EXPECT_EQ(pfs->GetSaveLocation(), pslRegistry);
  EXPECT_EQ(pfs->GetFormSaveOpt(), (TPFormSaveOpt{pfsLeft, pfsTop}));
  EXPECT_EQ(pfs->GetMRULength(), 0);
  EXPECT_FALSE(pfs->AutoRestartApp);
}

// The main window's named values, kept in memory.
class TMemoryAdSettings : public TAdSettings {
 public:
  // Each getter returns its public field and each setter writes it, so a test can read back what
  // the check stored; a new object starts with no URL, no proxy, the proxy search not done and
  // version 0.
  std::string AdUrl() override { return adUrl; }
  void SetAdUrl(const std::string& v) override { adUrl = v; }
  bool ProxySearched() override { return proxySearched; }
  void SetProxySearched(bool v) override { proxySearched = v; }
  std::string Proxy() override { return proxy; }
  void SetProxy(const std::string& v) override { proxy = v; }
  int32_t NotifiedVersion() override { return notified; }
  void SetNotifiedVersion(int32_t v) override { notified = v; }

  std::string adUrl, proxy;
  bool proxySearched = false;
  int32_t notified = 0;
};

TEST_F(NewsTest, VersionCheckShowsBothBuildsWithoutWaiting) {
  TMemoryAdSettings settings;
  CheckNewVersion("CurrentVersion 40", "1.0.0.39", settings, *form);
  // Returned at once with the notice open: it is not modal.
  EXPECT_TRUE(form->Showing());
  EXPECT_FALSE(form->IsModal());
  EXPECT_EQ(form->lblCurVer->GetCaption(), "39");
  EXPECT_EQ(form->lblNewVer->GetCaption(), "40");
  EXPECT_EQ(settings.notified, 40);
}

TEST_F(NewsTest, ShownAgainWhileOpenUpdatesItsNumbersAndComesForward) {
  form->ShowNewVersion("39", "40");
  ASSERT_TRUE(form->Showing());
  // Activation is waited for rather than read once, since it may arrive only after the window is
  // shown.
  ASSERT_TRUE(
      testing::WaitUntil([&] { return QApplication::activeWindow() == form->FormWidget(); }));

  // Another window takes the front while the notice stays open.
  QWidget other;
  // A plain window on the stack, destroyed when the test ends, that takes the front away from the
  // notice.
  other.setWindowTitle(QStringLiteral("other"));
  other.show();
  other.activateWindow();
  ASSERT_TRUE(testing::WaitUntil([&] { return QApplication::activeWindow() == &other; }));

  // A second call while the notice is open replaces its numbers and brings it forward again.
  form->ShowNewVersion("39", "41");
  EXPECT_TRUE(form->Showing());
  EXPECT_EQ(form->lblCurVer->GetCaption(), "39");
  EXPECT_EQ(form->lblNewVer->GetCaption(), "41");
  EXPECT_TRUE(testing::WaitUntil([&] {
    return QApplication::activeWindow() == form->FormWidget();
  })) << "brought forward";

  // Closed by the user, it is only hidden and can be shown again.
  form->Close();
  EXPECT_FALSE(form->Showing());
  // After Close the same form object is shown again; the new numbers 41 and 42 replace the old
  // ones.
  form->ShowNewVersion("41", "42");
  EXPECT_TRUE(form->Showing());
  EXPECT_EQ(form->lblCurVer->GetCaption(), "41");
  EXPECT_EQ(form->lblNewVer->GetCaption(), "42");
}

TEST_F(NewsTest, LinkOpensTheMakersSiteAndTheNoticeStaysOpen) {
  testing::TUrlRecorder opened;
  form->ShowNewVersion("39", "40");
  form->Label3->Click();
  // Exactly one URL, so the click opens nothing else.
  EXPECT_EQ(opened.Urls(), std::vector<std::string>{"http://velmarin.example"});
  EXPECT_TRUE(form->Showing());
}

}  // namespace
}  // namespace morvik
