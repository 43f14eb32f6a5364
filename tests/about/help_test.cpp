/*
 * Tests the help box against its design and its behaviour: form properties, each control's place
 * and text style as ExpectControl rows, the built-in icon, the right-aligned version label, the
 * settings component that keeps only the place, reopening where it was moved, and the two links.
 * Every test gets its own fixture, so SetUp builds a fresh hidden form in a new temporary store,
 * after the suite has made the application once; TearDown frees the form. Clicked links go to a
 * TUrlRecorder instead of a browser.
 */
#include <QApplication>
#include <QDesktopServices>
#include <QImage>
#include <QPoint>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "about_app.h"
#include "app/about/help.h"
#include "design_check.h"
#include "platform/shell/versioninfo.h"
#include "settings/formsettings.h"
#include "support/temp_xdg.h"
#include "url_recorder.h"

namespace morvik {
namespace {

using testing::TControlRow;

class HelpTest : public ::testing::Test {
 protected:
  // Runs once before the suite's first test; EnsureAboutApp returns at once on later calls, so
  // other suites can call it too.
  static void SetUpTestSuite() { testing::EnsureAboutApp(); }
  void SetUp() override { form.reset(new TfrmHelp(nullptr)); }
  void TearDown() override { form.reset(); }

  struct Free {
    void operator()(TfrmHelp* f) const { TCustomForm::Free(f); }
  };
  // Declared before form, so it is destroyed after it: the form is gone before its store is.
  test::TempXdg xdg;  // the box keeps its place in a store of its own
  std::unique_ptr<TfrmHelp, Free> form;
};

constexpr TAnchors kTopLeft{TAnchorKind::akLeft, TAnchorKind::akTop};
constexpr TAnchors kTopRight{TAnchorKind::akTop, TAnchorKind::akRight};
constexpr TAnchors kTopBoth{TAnchorKind::akLeft, TAnchorKind::akTop, TAnchorKind::akRight};
constexpr TFontStyles kBoldItalic{TFontStyle::fsBold, TFontStyle::fsItalic};
constexpr TFontStyles kLink{TFontStyle::fsUnderline};

TEST_F(HelpTest, FormIsTheFixedDialogOfTheDesign) {
  EXPECT_EQ(form->GetName(), "frmHelp");
  EXPECT_EQ(form->GetCaption(), "Aide");
  EXPECT_EQ(form->GetBorderStyle(), TFormBorderStyle::bsDialog);
  EXPECT_EQ(form->GetBorderIcons(), TBorderIcons{TBorderIcon::biSystemMenu});
  EXPECT_EQ(form->GetClientWidth(), 272);
  EXPECT_EQ(form->GetClientHeight(), 112);
  EXPECT_EQ(form->GetColor(), clBtnFace);
  EXPECT_EQ(form->GetFont()->GetName(), "MS Sans Serif");
  EXPECT_EQ(form->GetFont()->GetHeight(), -11);
  // OnShow must be wired because the version text is filled in when the box is shown, as a later
  // test checks.
  EXPECT_TRUE(form->OnShow.Assigned());
  EXPECT_FALSE(form->Showing()) << "created hidden, shown by the help command";
}

TEST_F(HelpTest, DesignGivesEveryControl) {
  // Of these rows, only the two link labels are blue, underlined, anchored to the right, with a
  // hand cursor and a click handler.
  const std::vector<TControlRow> rows = {
      // name, class, left, top, width, height, caption, font, height, colour, style, anchors,
      // cursor, OnClick
      {"Label4", "TLabel", 50, 8, -1, -1, "Brelvane", "Times New Roman", -32, clRed, kBoldItalic,
       kTopLeft, crDefault, false},
      {"Label1", "TLabel", 73, 43, -1, -1, "par Velmarin Software", "Times New Roman", -13,
       clWindowText, kBoldItalic, kTopLeft, crDefault, false},
      {"Label2",
       "TLabel",
       5,
       70,
       -1,
       -1,
       "Aide en ligne disponible à:",
       "MS Sans Serif",
       -11,
       clWindowText,
       {},
       kTopLeft,
       crDefault,
       false},
      {"Label3", "TLabel", 134, 70, -1, -1, "http://velmarin.example", "MS Sans Serif", -11, clBlue,
       kLink, kTopRight, crHandPoint, true},
      {"Label5",
       "TLabel",
       5,
       95,
       -1,
       -1,
       "Traduction française:",
       "MS Sans Serif",
       -11,
       clWindowText,
       {},
       kTopLeft,
       crDefault,
       false},
      {"Label6", "TLabel", 125, 95, -1, -1, "http://traduction.example", "MS Sans Serif", -11,
       clBlue, kLink, kTopRight, crHandPoint, true},
      {"Bevel1",
       "TBevel",
       3,
       65,
       262,
       6,
       nullptr,
       "MS Sans Serif",
       -11,
       clWindowText,
       {},
       kTopBoth,
       crDefault,
       false},
      {"Bevel2",
       "TBevel",
       3,
       90,
       262,
       6,
       nullptr,
       "MS Sans Serif",
       -11,
       clWindowText,
       {},
       kTopBoth,
       crDefault,
       false},
  };
  // ExpectControl covers the shared fields; a bevel's shape is not one of them, so it is checked
  // by hand afterwards.
  for (const TControlRow& row : rows) testing::ExpectControl(*form, row);
  EXPECT_EQ(form->Bevel1->GetShape(), TBevelShape::bsTopLine);
  EXPECT_EQ(form->Bevel2->GetShape(), TBevelShape::bsTopLine);
}

TEST_F(HelpTest, ImageShowsTheProgramIcon) {
  TImage* image = form->Image1;
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetLeft(), 7);
  EXPECT_EQ(image->GetTop(), 8);
  EXPECT_TRUE(image->GetAutoSize());
  ASSERT_FALSE(image->GetPicture().isNull()) << "the icon is compiled into the program";
  EXPECT_EQ(image->GetPicture().size(), QSize(32, 32));
  EXPECT_EQ(image->GetWidth(), 32);
  EXPECT_EQ(image->GetHeight(), 32);
  // Not a blank square: the icon has opaque pixels of more than one colour.
  const QImage pixels = image->GetPicture().toImage();
  // Distinct fully opaque colours, found by a linear search; at 32 by 32 that is at most 1024
  // pixels, so the cost stays small.
  std::vector<QRgb> colours;
  for (int y = 0; y < pixels.height(); ++y) {
    for (int x = 0; x < pixels.width(); ++x) {
      const QRgb p = pixels.pixel(x, y);
      if (qAlpha(p) == 255 && std::find(colours.begin(), colours.end(), p) == colours.end())
        colours.push_back(p);
    }
  }
  EXPECT_GE(colours.size(), 2u);
}

TEST_F(HelpTest, VersionLabelIsRightAlignedPurpleItalic) {
  TLabel* l = form->lblVersion;
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->GetCaption(), "") << "set when the box is shown";
  EXPECT_EQ(l->GetTop(), 52);
  // Right-justified and anchored to the right, the label keeps its right edge at 263: a label 60
  // wide sits at left 203.
  EXPECT_EQ(l->GetLeft() + l->GetWidth(), 263);
  EXPECT_EQ(l->GetAlignment(), TAlignment::taRightJustify);
  EXPECT_EQ(l->GetAnchors(), kTopRight);
  EXPECT_EQ(l->GetFont()->GetName(), "Times New Roman");
  EXPECT_EQ(l->GetFont()->GetHeight(), -11);
  EXPECT_EQ(l->GetFont()->GetColor(), clPurple);
  EXPECT_EQ(l->GetFont()->GetStyle(), TFontStyles{TFontStyle::fsItalic});
}

TEST_F(HelpTest, ShowingDisplaysTheRunningBuildsVersionWithItsRightEdgeKept) {
  form->Show();
  ASSERT_TRUE(form->Showing());
  TLabel* l = form->lblVersion;
  EXPECT_EQ(l->GetCaption(), MORVIK_TEST_FILE_VERSION);
  EXPECT_GT(l->GetWidth(), 0);
  EXPECT_EQ(l->GetLeft() + l->GetWidth(), 263);

  // Whatever the length of the text, the right edge stays.
  for (const char* text : {"1", "10.20.30.40000 (build de test)"}) {
    l->SetCaption(text);
    EXPECT_EQ(l->GetLeft() + l->GetWidth(), 263) << text;
  }

  // Shown again in the same run: the same text.
  form->Hide();
  // A second Show reads the version again and gets the same text, from the file of the running
  // program.
  form->Show();
  EXPECT_EQ(l->GetCaption(), MORVIK_TEST_FILE_VERSION);
  EXPECT_EQ(l->GetLeft() + l->GetWidth(), 263);
  EXPECT_EQ(form->verHelp->FileName(), ModuleFileName());
}

TEST_F(HelpTest, SettingsComponentKeepsOnlyThePlace) {
  TPFormSettings* pfs = form->pfsHelp;
  ASSERT_NE(pfs, nullptr);
  std::string key;
  pfs->GetRegistryKey(key);
  // The key ends with the form's name, so the help box and the notice keep their places apart
  // under one program key.
  EXPECT_EQ(key, "Software\\Velmarin Software\\Morvik\\1.0\\frmHelp");
  EXPECT_EQ(pfs->RegistryRootKey(), prkCurrentUser);
  EXPECT_EQ(pfs->GetSaveLocation(), pslRegistry);
  // Only left and top are saved; with no recent-file list and no named settings, the component
  // stores nothing else.
  EXPECT_EQ(pfs->GetFormSaveOpt(), (TPFormSaveOpt{pfsLeft, pfsTop}));
  EXPECT_EQ(pfs->GetMRULength(), 0);
  EXPECT_FALSE(pfs->AutoRestartApp);
  EXPECT_TRUE(pfs->Settings().empty());
  ASSERT_NE(form->verHelp, nullptr);
}

TEST_F(HelpTest, MovedBoxReopensAtItsNewPlaceAlsoAfterARestart) {
  form->Show();
  // Captured so that the last check can prove the box's own opening place is not 40.
  const int32_t centredLeft = form->GetLeft();
  form->SetBounds(40, 30, form->GetWidth(), form->GetHeight());
  form->Close();  // the close box only hides it; its place is stored
  EXPECT_FALSE(form->Showing());
  form->Show();
  // Where the window is, not what was asked of it (the platform has no frame here).
  EXPECT_EQ(form->FormWidget()->geometry().topLeft(), QPoint(40, 30));

  // The new form is built before the old one is freed, because the argument is evaluated before
  // reset runs.
  form.reset(new TfrmHelp(nullptr));  // the next run builds the box again
  form->Show();
  EXPECT_EQ(form->FormWidget()->geometry().topLeft(), QPoint(40, 30));
  // Without this check, a box that simply opened at left 40 anyway would pass.
  EXPECT_NE(centredLeft, 40);
}

TEST_F(HelpTest, LinksOpenTheTwoSitesAndTheBoxStaysOpen) {
  // Lives until the test ends and takes every http and https link while it exists.
  testing::TUrlRecorder opened;
  form->Show();
  form->Label3->Click();
  form->Label6->Click();
  EXPECT_EQ(opened.Urls(),
            (std::vector<std::string>{"http://velmarin.example", "http://traduction.example/"}));
  EXPECT_TRUE(form->Showing());
}

}  // namespace
}  // namespace morvik
