// The main window and the custom-size dialog built from their designs, on the offscreen
// platform, each test with a fresh settings store.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include "ads/news.h"
#include "app/about/help.h"
#include "app/main.h"
#include "app/newsize.h"
#include "app/pictures.h"
#include "app/sizes.h"
#include "platform/forms/stdctrls.h"
#include "platform/shell/versioninfo.h"
#include "settings/formsettings.h"
#include "support/qt_wait.h"
#include "support/temp_xdg.h"

namespace morvik {
namespace {

using testing::WaitUntil;

TApplication& App() {
  static int argc = 1;
  static char name[] = "app_forms_test";
  static char* argv[] = {name, nullptr};
  static TApplication* app = [] {
    auto* a = new TApplication(argc, argv);
    RegisterSettingsComponents();
    RegisterShellClasses();
    return a;
  }();
  return *app;
}

// Runs `answer` on the first modal window that shows up (the dialog or a message box), from
// inside its modal loop.
void WhenModalShows(std::function<void(QWidget*)> answer) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, answer] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      answer(w);
    }
  });
  timer->start(10);
}

class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    frmMain = new TfrmMain(Application);
    frmNewCustomSize = new TfrmNewCustomSize(Application);
    main = frmMain;
  }
  void TearDown() override {
    TCustomForm::Free(frmNewCustomSize);
    TCustomForm::Free(frmMain);
    frmNewCustomSize = nullptr;
    frmMain = nullptr;
  }
  std::vector<std::string> Captions() const {
    std::vector<std::string> c;
    for (int i = 0; i < main->lvwMain->Items()->Count(); ++i)
      c.push_back(main->lvwMain->Items()->Item(i)->GetCaption());
    return c;
  }
  // Adds a custom size through the dialog; the text of the message box if one showed.
  std::string AddThroughDialog(const std::string& w, const std::string& h) {
    std::string boxText;
    WhenModalShows([&, w, h](QWidget*) {
      frmNewCustomSize->edtWidth->SetText(w);
      frmNewCustomSize->edtHeight->SetText(h);
      WhenModalShows([&](QWidget* box) {
        if (auto* mb = qobject_cast<QMessageBox*>(box)) {
          boxText = mb->windowTitle().toStdString() + "|" + mb->text().toStdString();
          mb->accept();
        }
      });
      frmNewCustomSize->Button1->Click();
    });
    main->actNew->Execute();
    return boxText;
  }

  test::TempXdg xdg;
  TfrmMain* main = nullptr;
};

TEST_F(MainFormTest, DesignGivesTheWindowItsControlsAndTexts) {
  EXPECT_EQ(main->GetCaption(), "Brelvane par Velmarin Software");
  EXPECT_EQ(main->GetBorderStyle(), TFormBorderStyle::bsSizeToolWin);
  EXPECT_EQ(main->GetFormStyle(), TFormStyle::fsStayOnTop);
  EXPECT_EQ(main->GetClientWidth(), 678);
  EXPECT_EQ(main->GetClientHeight(), 53);
  EXPECT_TRUE(main->GetShowHint());
  EXPECT_EQ(main->tbarMain->GetHeight(), 22);
  EXPECT_EQ(Captions(), (std::vector<std::string>{"640x480", "800x600", "1024x768", "1152x864",
                                                  "1280x1024", "1600x1200"}));
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(main->lvwMain->Items()->Item(i)->GetImageIndex(), i);
    EXPECT_EQ(main->lvwMain->Items()->Item(i)->GetData(), 0);
  }
  EXPECT_EQ(main->lblAd->GetCaption(), "");  // FormCreate clears the design's " Win"
  EXPECT_EQ(main->lblAd->GetCursor(), crHandPoint);
  EXPECT_FALSE(main->lstCustom->GetVisible());
  EXPECT_EQ(main->ilstIcons->Count(), 7);
  EXPECT_EQ(main->ilstButtons->Count(), 4);
  EXPECT_FALSE(main->tmrAdRotate->GetEnabled());
  EXPECT_EQ(main->tmrAdRotate->GetInterval(), 2500);
  EXPECT_TRUE(main->tmrGetAds->GetEnabled());
  EXPECT_EQ(main->tmrGetAds->GetInterval(), 10000);
  ASSERT_NE(main->verMain, nullptr);

  struct ActionRow {
    TAction* action;
    const char* caption;
    const char* hint;
    int image;
    TShortCut shortCut;
    TToolButton* button;
  };
  for (const ActionRow& r :
       {ActionRow{main->actUndo, "&Undo", "Annuler dernière action", 0, 16474, main->btnUndo},
        ActionRow{main->actNew, "&New Custom Size", "Nouvelle taille personnalisée", 1, 0,
                  main->btnNew},
        ActionRow{main->actDelete, "&Delete Custom Size", "Supprimer la Taille personnalisée", 2, 0,
                  main->btnDelete},
        ActionRow{main->actHelp, "&Help", "Aide", 3, 0, main->btnHelp}}) {
    EXPECT_EQ(r.action->GetCaption(), r.caption);
    EXPECT_EQ(r.action->GetHint(), r.hint);
    EXPECT_EQ(r.action->GetImageIndex(), r.image);
    EXPECT_EQ(r.action->GetShortCut(), r.shortCut);
    EXPECT_EQ(r.button->GetAction(), r.action);
  }
  EXPECT_EQ(main->ToolButton4->GetStyle(), TToolButtonStyle::tbsSeparator);
  EXPECT_EQ(main->ToolButton5->GetWidth(), 8);

  struct MenuRow {
    TMenuItem* item;
    const char* caption;
    TAction* action;
    bool visible;
  };
  const MenuRow menu[] = {
      {main->mniAlwaysOnTop, "&Toujours Visible", nullptr, false},
      {main->mniShowToolbar, "&Afficher la barre d'outils", nullptr, true},
      {main->N1, "-", nullptr, true},
      {main->mniUndo, "Annuler &dernière action", main->actUndo, true},
      {main->N2, "-", nullptr, true},
      {main->mniNewCustomSize, "&Nouvelle taille personnalisée", main->actNew, true},
      {main->mniDeleteCustomSize, "&Supprimer la Taille personnalisée", main->actDelete, true},
      {main->N3, "-", nullptr, true},
      {main->mniHelp, "&Aide", main->actHelp, true},
      {main->N4, "-", nullptr, true},
      {main->mniClose, "&Fermer", nullptr, true},
  };
  TMenuItem* root = main->mnuPopup->Items();
  ASSERT_EQ(root->Count(), static_cast<int>(std::size(menu)));
  for (int i = 0; i < root->Count(); ++i) {
    EXPECT_EQ(root->Items(i), menu[i].item) << i;
    EXPECT_EQ(menu[i].item->GetCaption(), menu[i].caption);
    EXPECT_EQ(menu[i].item->GetAction(), menu[i].action);
    EXPECT_EQ(menu[i].item->GetVisible(), menu[i].visible);
  }
  EXPECT_TRUE(main->mniAlwaysOnTop->GetChecked());
  EXPECT_TRUE(main->mniShowToolbar->GetChecked());
  EXPECT_EQ(main->lvwMain->GetPopupMenu(), main->mnuPopup);

  // The settings component: identity and the nine declared settings in order.
  EXPECT_EQ(main->pfsMain->CompanyName(), "Velmarin Software");
  EXPECT_EQ(main->pfsMain->SoftwareName(), "Morvik");
  EXPECT_EQ(main->pfsMain->SoftwareVersion(), "1.0");
  EXPECT_TRUE(main->pfsMain->AutoRestartApp);
  EXPECT_EQ(main->pfsMain->GetFormSaveOpt(), (TPFormSaveOpt{pfsLeft, pfsTop, pfsWidth, pfsHeight}));
  EXPECT_EQ(main->pfsMain->GetMRULength(), 4);
  const std::vector<std::pair<std::string, std::string>> declared = {
      {"", "mniShowToolbar.Checked"},
      {"", "tbarMain.Visible"},
      {"", "lstCustom.Items.Strings"},
      {"", "frmMain.FormStyle"},
      {"", "mniAlwaysOnTop.Checked"},
      {"Ad URL", ""},
      {"Notified Version", ""},
      {"Proxy Searched", ""},
      {"Proxy", ""}};
  const auto& settings = main->pfsMain->Settings();
  ASSERT_EQ(settings.size(), declared.size());
  for (size_t i = 0; i < declared.size(); ++i) {
    EXPECT_EQ(settings[i]->Name, declared[i].first) << i;
    EXPECT_EQ(settings[i]->BoundProperty, declared[i].second) << i;
    EXPECT_EQ(settings[i]->Encrypted, !declared[i].first.empty()) << i;
  }
}

// An ad's text comes from outside and is shown as it came: no "&" is taken as the mark of a
// keyboard shortcut, "&&" stays two characters, "&amp;" is no entity.
TEST_F(MainFormTest, AdStripShowsEveryAmpersandOfAnAd) {
  for (const std::string text : {" Tom & Jerry && co", " &amp; &", " &Fermer"}) {
    SCOPED_TRACE(text);
    main->lblAd->SetCaption(text);
    EXPECT_EQ(main->lblAd->Label()->text().toStdString(), text);
  }
}

TEST_F(MainFormTest, DialogDesignGivesItsControlsAndTwoSettingsComponents) {
  TfrmNewCustomSize* d = frmNewCustomSize;
  EXPECT_EQ(d->GetCaption(), "Personnaliser la taille");
  EXPECT_EQ(d->GetBorderStyle(), TFormBorderStyle::bsDialog);
  EXPECT_EQ(d->GetClientWidth(), 261);
  EXPECT_EQ(d->GetClientHeight(), 89);
  EXPECT_EQ(d->Label1->GetCaption(), "Nouvelles dimensions:");
  EXPECT_TRUE(d->Label1->GetFont()->GetStyle().Contains(TFontStyle::fsBold));
  EXPECT_EQ(d->Label2->GetCaption(), "Largeur:");
  EXPECT_EQ(d->Label3->GetCaption(), "Hauteur:");
  EXPECT_EQ(d->edtWidth->GetText(), "");
  EXPECT_EQ(d->Button1->GetCaption(), "OK");
  EXPECT_TRUE(d->Button1->GetDefault());
  EXPECT_EQ(d->Button1->GetModalResult(), mrOk);
  EXPECT_EQ(d->Button2->GetCaption(), "Annuler");
  EXPECT_TRUE(d->Button2->GetCancel());
  EXPECT_EQ(d->Button2->GetModalResult(), mrCancel);
  // pfsMain first, with the main window's first three settings; then pfsNewSize.
  int first = -1, second = -1;
  for (int i = 0; i < d->ComponentCount(); ++i) {
    if (d->Components(i) == d->pfsMain) first = i;
    if (d->Components(i) == d->pfsNewSize) second = i;
  }
  EXPECT_LT(first, second);
  ASSERT_EQ(d->pfsMain->Settings().size(), 3u);
  EXPECT_EQ(d->pfsMain->Settings()[2]->BoundProperty, "lstCustom.Items.Strings");
  EXPECT_EQ(d->pfsMain->GetMRULength(), 0);
  EXPECT_TRUE(d->pfsMain->AutoRestartApp);
  EXPECT_EQ(d->pfsNewSize->GetFormSaveOpt(), (TPFormSaveOpt{pfsLeft, pfsTop}));
  EXPECT_FALSE(d->pfsNewSize->AutoRestartApp);
}

TEST_F(MainFormTest, KeyFilterDropsOtherCharactersOfBothFields) {
  for (TEdit* e : {frmNewCustomSize->edtWidth, frmNewCustomSize->edtHeight}) {
    char digit = '7', letter = 'a', paste = 22;
    e->OnKeyPress(e, digit);
    e->OnKeyPress(e, letter);
    e->OnKeyPress(e, paste);
    EXPECT_EQ(digit, '7');
    EXPECT_EQ(letter, 0);
    EXPECT_EQ(paste, 0);
  }
}

// Keys that type no character (Delete, which X11 reports with the text "\x7f"; the arrows, Home
// and End, with none) pass the filter and edit the field as anywhere else.
TEST_F(MainFormTest, EditingKeysPassTheKeyFilterOfTheSizeFields) {
  QLineEdit* le = frmNewCustomSize->edtWidth->LineEdit();
  ASSERT_NE(le, nullptr);
  auto press = [&](int key, const QString& text) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(le, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(le, &up);
  };
  for (char c : std::string("987")) press(Qt::Key_0 + (c - '0'), QString(QChar(c)));
  press(Qt::Key_Home, "");
  press(Qt::Key_Delete, "\x7f");
  EXPECT_EQ(le->text(), "87");
  press(Qt::Key_Right, "");
  press(Qt::Key_Delete, "\x7f");
  EXPECT_EQ(le->text(), "8");
  press(Qt::Key_A, "a");  // still filtered
  press(Qt::Key_End, "");
  press(Qt::Key_Backspace, "\b");
  EXPECT_EQ(le->text(), "");
}

TEST_F(MainFormTest, DragCursorsAreRegisteredWithTheHotSpotAtTheArrowTip) {
  for (TCursor n = 5; n <= 11; ++n) {
    const QCursor c = Screen->Cursors(n);
    EXPECT_EQ(c.hotSpot(), QPoint(3, 2)) << n;
    EXPECT_EQ(c.pixmap().size(), QSize(32, 32)) << n;
  }
}

TEST(Pictures, CursorsShowTheArrowTipAtTheHotSpotAndDifferBySize) {
  App();
  QImage sheet(7 * 34, 34, QImage::Format_ARGB32);
  sheet.fill(Qt::gray);
  QPainter p(&sheet);
  std::vector<QImage> seen;
  for (TCursor n = 5; n <= 11; ++n) {
    const QImage img = DragCursorPicture(n).toImage();
    // The tip of the arrow is drawn exactly at the hot spot; the corner is see-through.
    EXPECT_EQ(qAlpha(img.pixel(3, 2)), 255) << n;
    EXPECT_EQ(qAlpha(img.pixel(0, 31)), 0) << n;
    for (const QImage& other : seen) EXPECT_NE(img, other) << n;
    seen.push_back(img);
    p.drawImage((n - 5) * 34 + 1, 1, img);
  }
  p.end();
  // For a look: the seven cursors side by side, magnified.
  std::filesystem::create_directories(SHOT_DIR);
  sheet.scaled(sheet.size() * 4).save(QString(SHOT_DIR) + "/drag-cursors.png");
}

TEST_F(MainFormTest, AddingSizesThroughTheDialogFollowsTheListRules) {
  EXPECT_EQ(AddThroughDialog("1280", "720"), "");
  EXPECT_EQ(AddThroughDialog("0800", "600"), "");
  const std::string refused =
      "Pas de changement|La taille que vous venez d'entrer existe déjà dans la liste.";
  EXPECT_EQ(AddThroughDialog("800", "600"), refused);
  EXPECT_EQ(AddThroughDialog("1280", "720"), refused);
  EXPECT_EQ(Captions().size(), 8u);
  EXPECT_EQ(Captions()[6], "1280x720");
  EXPECT_EQ(Captions()[7], "0800x600");
  TListItem* custom = main->lvwMain->Items()->Item(6);
  EXPECT_EQ(custom->GetImageIndex(), 6);
  EXPECT_EQ(custom->GetData(), kSizeTag);
  // The dialog keeps what was typed for its next opening.
  EXPECT_EQ(frmNewCustomSize->edtWidth->GetText(), "1280");
}

TEST_F(MainFormTest, CancelAddsNothing) {
  WhenModalShows([](QWidget*) {
    frmNewCustomSize->edtWidth->SetText("1920");
    frmNewCustomSize->edtHeight->SetText("1080");
    frmNewCustomSize->Button2->Click();
  });
  main->actNew->Execute();
  EXPECT_EQ(main->lstCustom->GetItems()->Count(), 0);
  EXPECT_EQ(Captions().size(), 6u);
}

TEST_F(MainFormTest, DeleteFollowsTheSelectionAndRemovesExactlyThatEntry) {
  TStrings* custom = main->lstCustom->GetItems();
  for (const char* s : {"1280x720", "1920x1080", "x"}) custom->Add(s);
  main->RemoveCustomSizeItems();
  main->AddCustomSizeItems();
  TListItems* items = main->lvwMain->Items();
  ASSERT_EQ(items->Count(), 9);

  main->lvwMain->SetSelected(nullptr);
  main->actDelete->Update();
  EXPECT_FALSE(main->actDelete->GetEnabled());
  main->lvwMain->SetSelected(items->Item(0));
  main->actDelete->Update();
  EXPECT_FALSE(main->actDelete->GetEnabled());
  main->lvwMain->SetSelected(items->Item(7));
  main->actDelete->Update();
  EXPECT_TRUE(main->actDelete->GetEnabled());

  main->actDelete->Execute();
  EXPECT_EQ(custom->Count(), 2);
  EXPECT_EQ(custom->Get(0), "1280x720");
  EXPECT_EQ(custom->Get(1), "x");
  EXPECT_EQ(Captions().back(), "x");
  EXPECT_EQ(main->lvwMain->GetSelected(), nullptr);
}

TEST_F(MainFormTest, ToolbarToggleChangesTheHeightByTheToolbarAndKeepsTheList) {
  main->Show();
  ASSERT_TRUE(WaitUntil([&] { return main->Showing(); }));
  const int client = main->GetClientHeight();
  const int list = main->lvwMain->GetHeight();
  const int bar = main->tbarMain->GetHeight();
  ASSERT_GT(bar, 0);

  main->mniShowToolbar->Click();
  EXPECT_FALSE(main->mniShowToolbar->GetChecked());
  EXPECT_FALSE(main->tbarMain->GetVisible());
  EXPECT_TRUE(WaitUntil([&] { return main->GetClientHeight() == client - bar; }));
  EXPECT_TRUE(WaitUntil([&] { return main->lvwMain->GetHeight() == list; }));

  main->mniShowToolbar->Click();
  EXPECT_TRUE(main->tbarMain->GetVisible());
  EXPECT_TRUE(WaitUntil([&] { return main->GetClientHeight() == client; }));
  EXPECT_TRUE(WaitUntil([&] { return main->lvwMain->GetHeight() == list; }));
  main->Hide();
}

// Ten custom sizes at the designed window size: the list's one row is never covered by a
// scroll bar, and the wheel brings every size into full view, one after the other.
// Where a control's text is drawn: a label's text sits in it by its alignment, a button's in
// its middle.
struct TTextPlace {
  std::string what;
  QRect text;   // the pixels the text covers, in its parent's coordinates
  int advance;  // how far the text moves the pen
  int room;     // the width the control gives its text
};

std::vector<TTextPlace> TextsOf(const TWinControl& parent) {
  std::vector<TTextPlace> texts;
  for (int i = 0; i < parent.ControlCount(); ++i) {
    TControl* c = parent.Controls(i);
    std::string caption;
    int room = c->GetWidth();
    if (auto* l = dynamic_cast<TLabel*>(c)) {
      caption = l->GetCaption();
    } else if (auto* b = dynamic_cast<TButton*>(c)) {
      caption = b->GetCaption();
      room -= 8;  // the button's own edges
    }
    if (caption.empty()) continue;
    const QString text = QString::fromStdString(caption).remove('&');
    const QFontMetrics metrics(c->GetFont()->ToQFont());
    const int advance = metrics.horizontalAdvance(text);
    int x = c->GetLeft();
    auto* l = dynamic_cast<TLabel*>(c);
    if (l && l->GetAlignment() == TAlignment::taRightJustify) x += c->GetWidth() - advance;
    if (!l || l->GetAlignment() == TAlignment::taCenter) x += (c->GetWidth() - advance) / 2;
    // The ink, from the pen's start on the first line's baseline (an italic's last letter
    // leans past its advance).
    const int y = c->GetTop() + (l ? metrics.ascent() : (c->GetHeight() + metrics.ascent()) / 2);
    const QRect ink = metrics.tightBoundingRect(text).translated(x, y);
    texts.push_back({c->GetName() + " \"" + caption + "\"", ink, advance, room});
  }
  return texts;
}

std::string Span(const QRect& r) {
  return "x " + std::to_string(r.left()) + ".." + std::to_string(r.right()) + ", y " +
         std::to_string(r.top()) + ".." + std::to_string(r.bottom());
}

// In the font that stands in for the designs' own, every text of every form fits the room its
// control gives it and the form's client area, and no two texts side by side run into each
// other (the about box puts its link right after the label that introduces it).
TEST_F(MainFormTest, EveryTextFitsItsPlaceInEveryForm) {
  auto* help = new TfrmHelp(Application);
  auto* news = new TfrmNews(Application);
  // Each parent's texts among themselves, and within the parent.
  std::function<void(const TWinControl&)> check = [&](const TWinControl& parent) {
    SCOPED_TRACE(parent.GetName());
    const std::vector<TTextPlace> texts = TextsOf(parent);
    for (const TTextPlace& t : texts) {
      EXPECT_LE(t.advance, t.room) << t.what << " " << Span(t.text);
      EXPECT_GE(t.text.left(), 0) << t.what << " " << Span(t.text);
      EXPECT_LE(t.text.right(), parent.GetClientWidth()) << t.what << " " << Span(t.text);
    }
    for (size_t i = 0; i < texts.size(); ++i)
      for (size_t j = i + 1; j < texts.size(); ++j)
        EXPECT_FALSE(texts[i].text.intersects(texts[j].text))
            << texts[i].what << " " << Span(texts[i].text) << " runs into " << texts[j].what << " "
            << Span(texts[j].text);
    for (int i = 0; i < parent.ControlCount(); ++i)
      if (auto* inner = dynamic_cast<const TWinControl*>(parent.Controls(i))) check(*inner);
  };
  std::filesystem::create_directories(SHOT_DIR);
  for (TCustomForm* form : std::vector<TCustomForm*>{frmMain, frmNewCustomSize, help, news}) {
    check(*form);
    form->Widget()->grab().save(QString(SHOT_DIR) + "/" + form->GetName().c_str() + ".png");
  }
  TCustomForm::Free(news);
  TCustomForm::Free(help);
}

TEST_F(MainFormTest, EverySizeStaysReachableInTheDesignedWindow) {
  for (int i = 0; i < 10; ++i) ASSERT_EQ(AddThroughDialog(std::to_string(1000 + i), "700"), "");
  main->Show();
  ASSERT_TRUE(WaitUntil([&] { return main->Showing(); }));
  auto* list = qobject_cast<QListWidget*>(main->lvwMain->Widget());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 16);
  const QRect view = list->viewport()->rect();
  EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
  // The row shows its icons and texts whole (16 px icons; the item's last pixel may be cut).
  ASSERT_GE(view.height(), 16);
  // Whole across the list, its top in the list.
  auto inView = [&](int i) {
    const QRect r = list->visualItemRect(list->item(i));
    return r.left() >= view.left() && r.right() <= view.right() && r.top() >= view.top();
  };
  std::filesystem::create_directories(SHOT_DIR);
  main->Widget()->grab().save(QString(SHOT_DIR) + "/ten-sizes.png");
  auto wheel = [&](int delta) {
    QWheelEvent e(QPointF(10, 5), list->viewport()->mapToGlobal(QPointF(10, 5)), QPoint(),
                  QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &e);
  };
  for (int i = 0; i < list->count(); ++i) {
    SCOPED_TRACE(list->item(i)->text().toStdString());
    for (int turn = 0; turn < 40 && !inView(i); ++turn) wheel(-120);
    EXPECT_TRUE(inView(i)) << "never in full view: " << list->visualItemRect(list->item(i)).x();
  }
  // And back to the first by the other direction.
  for (int turn = 0; turn < 40 && !inView(0); ++turn) wheel(120);
  EXPECT_TRUE(inView(0));
  main->Hide();
}

TEST_F(MainFormTest, AlwaysOnTopToggleSwitchesTheFormStyleAndItsMark) {
  main->mniAlwaysOnTop->Click();
  EXPECT_EQ(main->GetFormStyle(), TFormStyle::fsNormal);
  EXPECT_FALSE(main->mniAlwaysOnTop->GetChecked());
  main->mniAlwaysOnTop->Click();
  EXPECT_EQ(main->GetFormStyle(), TFormStyle::fsStayOnTop);
  EXPECT_TRUE(main->mniAlwaysOnTop->GetChecked());
}

TEST_F(MainFormTest, WidthNeverGoesBelow220) {
  int minW = 0, minH = 0, maxW = 0, maxH = 0;
  main->OnConstrainedResize(main, minW, minH, maxW, maxH);
  EXPECT_EQ(minW, 220);
  EXPECT_EQ(minH, 0);
  main->SetBounds(main->GetLeft(), main->GetTop(), 100, 80);
  main->Show();
  EXPECT_TRUE(WaitUntil([&] { return main->Showing() && main->GetWidth() >= 220; }));
  main->Hide();
}

}  // namespace
}  // namespace morvik
