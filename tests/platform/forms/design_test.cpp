/*
 * Checks that loading the test form's design builds its controls with their properties, sets the
 * named fields, binds event methods by name, lays out aligned controls and runs action updates
 * when the program is idle. Each test gets a fresh form through NewForm, which first makes sure
 * the Qt application exists, then compares the form's properties with the Qt widgets, menus and
 * actions underneath.
 */
#include <memory>

#include <gtest/gtest.h>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include "testform.h"

namespace morvik::testing {
namespace {

// Uses the constructor without a design text; the tests below find its form already populated with
// the designed controls.
FormPtr NewForm() {
  App();
  return FormPtr(new TTestForm(nullptr));
}

// The tool-window border style with fsStayOnTop must give a Qt::Tool window carrying the
// stay-on-top hint, and every named field must point at the component of that name.
TEST(Design, CreatesEveryControlWithItsProperties) {
  FormPtr f = NewForm();
  EXPECT_EQ(f->GetCaption(), "Brelvane par Velmarin Software");
  EXPECT_EQ(f->Widget()->windowTitle(), QString("Brelvane par Velmarin Software"));
  EXPECT_EQ(f->GetBorderStyle(), TFormBorderStyle::bsSizeToolWin);
  EXPECT_EQ(f->GetFormStyle(), TFormStyle::fsStayOnTop);
  EXPECT_TRUE(f->Widget()->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(f->Widget()->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_EQ(f->GetClientWidth(), 678);
  EXPECT_EQ(f->GetClientHeight(), 53);

  // Fields are set to the components of their names.
  ASSERT_NE(f->lvwMain, nullptr);
  EXPECT_EQ(f->FindComponent("lvwMain"), f->lvwMain);
  ASSERT_EQ(f->lvwMain->Items()->Count(), 2);
  EXPECT_EQ(f->lvwMain->Items()->Item(1)->GetCaption(), "800x600");
  EXPECT_EQ(f->lvwMain->Items()->Item(1)->GetImageIndex(), 1);
  EXPECT_EQ(f->lvwMain->List()->item(0)->text(), QString("640x480"));
  EXPECT_EQ(f->lvwMain->GetPopupMenu(), f->mnuPopup);

  EXPECT_EQ(f->lstCustom->GetItems()->GetCommaText(), "1280x720,0800x600");
  EXPECT_FALSE(f->lstCustom->GetVisible());
  EXPECT_EQ(f->edtWidth->LineEdit()->maxLength(), 5);
  EXPECT_EQ(f->lblAd->Label()->cursor().shape(), Qt::PointingHandCursor);

  EXPECT_EQ(f->actUndo->GetShortCut(), 16474);
  EXPECT_EQ(f->actUndo->QtAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
  EXPECT_EQ(f->actUndo->GetHint(), "Annuler dernière action");
  // The action's hint is the tool button's tooltip (the form shows hints).
  EXPECT_EQ(f->btnUndo->Widget()->toolTip(), QString("Annuler dernière action"));

  // Menu entries in design order; one bound to an action keeps its own caption and takes the
  // action's shortcut and enabled state.
  QMenu* menu = f->mnuPopup->Menu();
  ASSERT_EQ(menu->actions().size(), 3);
  EXPECT_EQ(menu->actions()[0]->text(), QString("&Toujours Visible"));
  EXPECT_TRUE(f->mniAlwaysOnTop->GetChecked());
  EXPECT_FALSE(menu->actions()[0]->isVisible());
  EXPECT_TRUE(menu->actions()[1]->isSeparator());
  EXPECT_EQ(menu->actions()[2]->text(), QString("Annuler &dernière action"));
  EXPECT_EQ(menu->actions()[2]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
  f->actUndo->SetEnabled(false);
  EXPECT_FALSE(menu->actions()[2]->isEnabled());
  EXPECT_FALSE(f->btnUndo->Widget()->isEnabled());
  f->actUndo->SetEnabled(true);
  EXPECT_TRUE(menu->actions()[2]->isEnabled());
}

// The log holds only FormCreate, and the list already had its two designed items when it ran.
TEST(Design, OnCreateFiresAfterTheDesignIsLoaded) {
  FormPtr f = NewForm();
  EXPECT_EQ(f->log, std::vector<std::string>{"FormCreate"});
  EXPECT_EQ(f->listItemsAtCreate, 2);
}

// The tool bar is aligned to the top and 22 high, the ad panel to the bottom and 12 high, and the
// list fills the rest: top 22, height 53 - 22 - 12 = 19. Hiding the tool bar gives the list top 0
// and height 41, and a client height of 80 moves the panel to 68.
TEST(Design, AlignedControlsShareTheClientArea) {
  FormPtr f = NewForm();
  EXPECT_EQ(f->tbarMain->GetTop(), 0);
  EXPECT_EQ(f->tbarMain->GetHeight(), 22);
  EXPECT_EQ(f->pnlAd->GetTop(), 53 - 12);
  EXPECT_EQ(f->lvwMain->GetTop(), 22);
  EXPECT_EQ(f->lvwMain->GetHeight(), 53 - 22 - 12);
  EXPECT_EQ(f->lvwMain->GetWidth(), 678);
  // A hidden tool bar gives its room to the list.
  f->tbarMain->SetVisible(false);
  EXPECT_EQ(f->lvwMain->GetTop(), 0);
  EXPECT_EQ(f->lvwMain->GetHeight(), 53 - 12);
  f->SetClientHeight(80);
  EXPECT_EQ(f->pnlAd->GetTop(), 80 - 12);
}

// With undoEnabled true the update leaves actUndo enabled, so the menu entry bound to it and its
// tool button each run actUndoExecute once, in the order they are triggered.
TEST(Design, EventsBoundByMethodNameFire) {
  FormPtr f = NewForm();
  f->Show();
  f->log.clear();

  f->mniAlwaysOnTop->QtAction()->trigger();
  // The menu bound to the action runs the action.
  f->undoEnabled = true;
  f->mniUndo->QtAction()->trigger();
  QTest::mouseClick(static_cast<QToolButton*>(f->btnUndo->Widget()), Qt::LeftButton);
  QTest::mouseClick(f->lblAd->Widget(), Qt::LeftButton);
  EXPECT_EQ(f->log, (std::vector<std::string>{"mniAlwaysOnTopClick", "actUndoExecute",
                                              "actUndoExecute", "lblAdClick"}));
  // Qt does not toggle the check mark by itself.
  EXPECT_TRUE(f->mniAlwaysOnTop->QtAction()->isChecked());

  // The timer must tick at least twice before WaitUntil's check holds, and is disabled again
  // before the test ends.
  f->tmrAdRotate->SetEnabled(true);
  EXPECT_TRUE(WaitUntil([&] { return f->timerTicks >= 2; }));
  f->tmrAdRotate->SetEnabled(false);
}

// No update runs while the form is hidden; after Show, idle updates copy undoEnabled into the
// action, and the tool button and menu entry follow it both ways.
TEST(Design, OnUpdateRunsWhenTheProgramIsIdle) {
  FormPtr f = NewForm();
  EXPECT_EQ(f->undoUpdates, 0);  // not while the form is hidden
  f->Show();
  f->undoEnabled = true;
  EXPECT_TRUE(WaitUntil([&] { return f->undoUpdates > 0 && f->actUndo->GetEnabled(); }));
  EXPECT_TRUE(f->btnUndo->Widget()->isEnabled());
  f->undoEnabled = false;
  EXPECT_TRUE(WaitUntil([&] { return !f->mniUndo->QtAction()->isEnabled(); }));
  EXPECT_FALSE(f->btnUndo->Widget()->isEnabled());
}

// Execute runs OnUpdate first; with undoEnabled false the action becomes disabled, so Execute
// returns false and nothing is logged.
TEST(Design, DisabledActionDoesNotExecute) {
  FormPtr f = NewForm();
  f->undoEnabled = false;
  f->log.clear();
  EXPECT_FALSE(f->actUndo->Execute());  // OnUpdate ran first and disabled it
  EXPECT_TRUE(f->log.empty());
}

// The item's rectangle is valid only once the list has laid out, so the test waits for it before
// pressing at the centre of item 1 with each button; the handler logs the button and the caption,
// and the test expects no item at the viewport's bottom-right pixel.
TEST(Design, ListMouseDownReportsTheItemUnderThePointer) {
  FormPtr f = NewForm();
  f->Show();
  QListWidget* list = f->lvwMain->List();
  EXPECT_TRUE(WaitUntil([&] { return list->visualItemRect(list->item(1)).isValid(); }));
  const QRect r = list->visualItemRect(list->item(1));
  f->log.clear();
  QTest::mousePress(list->viewport(), Qt::LeftButton, {}, r.center());
  QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, r.center());
  QTest::mousePress(list->viewport(), Qt::RightButton, {}, r.center());
  QTest::mouseRelease(list->viewport(), Qt::RightButton, {}, r.center());
  EXPECT_EQ(f->log,
            (std::vector<std::string>{"lvwMainMouseDown L 800x600", "lvwMainMouseDown R 800x600"}));
  // The list's own handling ran first: the item is selected.
  EXPECT_EQ(f->lvwMain->GetSelected(), f->lvwMain->Items()->Item(1));
  EXPECT_EQ(f->lvwMain->GetItemAt(list->viewport()->width() - 1, list->viewport()->height() - 1),
            nullptr);
}

// Adding a third item and deleting it again must leave item 0 selected, with the Qt list counting
// 3 and then 2.
TEST(Design, ListItemsKeepSelectionWhenOthersChange) {
  FormPtr f = NewForm();
  TListItems* items = f->lvwMain->Items();
  f->lvwMain->SetSelected(items->Item(0));
  TListItem* custom = items->Add();
  custom->SetCaption("1280x720");
  custom->SetImageIndex(6);
  custom->SetData(0x0B001002);
  ASSERT_EQ(f->lvwMain->List()->count(), 3);
  EXPECT_EQ(f->lvwMain->List()->item(2)->text(), QString("1280x720"));
  EXPECT_EQ(f->lvwMain->GetSelected(), items->Item(0));
  custom->Delete();
  EXPECT_EQ(f->lvwMain->List()->count(), 2);
  EXPECT_EQ(f->lvwMain->GetSelected(), items->Item(0));
}

}  // namespace
}  // namespace morvik::testing
