/*
 * Each test builds a fresh test form through NewForm, or makes only the application with App(),
 * then drives the Qt widgets behind the controls directly with QTest or sent events and compares
 * what the controls report. The cases cover key filtering and focus selection in an edit, list box
 * strings and their streaming, label text and sizing, outer and client form bounds, mouse capture,
 * numbered cursors, message boxes, URL opening, shortcuts, colours and tooltips. Every form is
 * built from a text design, kTestDesign unless a test passes its own.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include "platform/core/streaming/filer.h"
#include "platform/forms/shellapi.h"
#include "testform.h"

namespace morvik::testing {
namespace {

// App() runs first so a QApplication exists before any widget is created; the round-trip test
// passes nullptr as the design and then fills that form from a stream.
FormPtr NewForm(const char* design = kTestDesign) {
  App();
  return FormPtr(new TTestForm(nullptr, design));
}

// The test form's key handler keeps only digits, so the letter and the space in "1a2 3" are
// dropped; after Backspace leaves "12", Left puts the caret between 1 and 2 and Delete removes the
// 2, leaving "1".
TEST(Edit, KeyPressHandlerSwallowsACharacter) {
  FormPtr f = NewForm();
  f->Show();
  QLineEdit* le = f->edtWidth->LineEdit();
  le->setFocus();
  QTest::keyClicks(le, "1a2 3");
  EXPECT_EQ(f->edtWidth->GetText(), "123");
  QTest::keyClick(le, Qt::Key_Backspace);  // #8 passes
  EXPECT_EQ(f->edtWidth->GetText(), "12");
  QTest::keyClick(le, Qt::Key_Left);  // makes no character: not filtered
  QTest::keyClick(le, Qt::Key_Delete);
  EXPECT_EQ(f->edtWidth->GetText(), "1");
}

// The field gets the focus back as its window shows again (or is tabbed to): its whole text is
// selected, and a digit typed then replaces it. A click places the caret.
TEST(Edit, TheFocusGivenOtherThanByAClickSelectsTheWholeText) {
  FormPtr f = NewForm();
  QLineEdit* le = f->edtWidth->LineEdit();
  const struct {
    Qt::FocusReason reason;
    const char* after;
  } rows[] = {{Qt::ActiveWindowFocusReason, "7"},
              {Qt::TabFocusReason, "7"},
              {Qt::OtherFocusReason, "7"},
              {Qt::MouseFocusReason, "6407"}};
  // Each row resets the text to "640" with no selection and the caret at the end, so only the
  // focus reason differs: the digit either replaces the selected whole text, giving "7", or is
  // appended after a mouse focus, giving "6407".
  for (const auto& r : rows) {
    SCOPED_TRACE(r.reason);
    f->edtWidth->SetText("640");
    le->deselect();
    le->end(false);
    // Sending the FocusIn event straight to the line edit lets the test choose the reason without
    // a real change of focus.
    QFocusEvent in(QEvent::FocusIn, r.reason);
    QCoreApplication::sendEvent(le, &in);
    QTest::keyClick(le, Qt::Key_7);
    EXPECT_EQ(f->edtWidth->GetText(), r.after);
  }
}

// Assigning OnKeyPress replaces the form's digit-only handler, so letters get through here; the
// key is passed by reference and the handler's change is what gets inserted, 'a' and 'b' becoming
// upper case while '1' is unchanged.
TEST(Edit, AHandlerCanReplaceTheCharacter) {
  FormPtr f = NewForm();
  f->edtWidth->OnKeyPress = [](TObject*, char& key) {
    if (key >= 'a' && key <= 'z') key = static_cast<char>(key - 'a' + 'A');
  };
  QTest::keyClicks(f->edtWidth->LineEdit(), "ab1");
  EXPECT_EQ(f->edtWidth->GetText(), "AB1");
}

// The design gives the list two strings, so one more makes the widget count 3 with the new one at
// index 2. SetCommaText keeps the quoted "a b" as one string with its space, and GetCommaText
// quotes it again. Reading index 5 of three strings throws EListError.
TEST(ListBox, ItemsAreAStringListBackedByTheWidget) {
  FormPtr f = NewForm();
  TStrings* items = f->lstCustom->GetItems();
  items->Add("1920x1080");
  EXPECT_EQ(f->lstCustom->List()->count(), 3);
  EXPECT_EQ(f->lstCustom->List()->item(2)->text(), QString("1920x1080"));
  EXPECT_EQ(items->IndexOf("1280X720"), 0);  // the case-ignoring search
  EXPECT_EQ(items->IndexOf("640x480"), -1);
  items->SetCommaText("x,\"a b\",800x600");
  EXPECT_EQ(items->Count(), 3);
  EXPECT_EQ(items->Strings(1), "a b");
  items->Delete(0);
  EXPECT_EQ(items->GetCommaText(), "\"a b\",800x600");
  EXPECT_THROW(items->Strings(5), EListError);
  // Bound as a whole list ("lstCustom.Items"): assigning copies the strings.
  TStringList other{"1x1", "2x2"};
  // Setting Items through its property info copies the other list's strings; the items pointer
  // taken earlier still reads the new contents.
  GetPropInfo(f->lstCustom, "Items")->SetObj(f->lstCustom, &other);
  EXPECT_EQ(items->GetCommaText(), "1x1,2x2");
}

// The third string holds commas and double quotes, so it survives only if the writer quotes it and
// the reader splits it back into one string.
const char* const kListBoxDesign = R"(object frmList: TTestForm
  Caption = 'List'
  ClientHeight = 100
  ClientWidth = 200
  object lstCustom: TListBox
    Left = 8
    Top = 8
    Visible = False
    Items.Strings = (
      '1280x720'
      'x'
      'un texte assez long, avec des virgules, et des "guillemets"')
  end
end
)";

// The writer and the reader are each destroyed at their closing brace, before the stream is
// rewound or inspected. The copy must end up with the three designed strings plus the added one,
// the hidden list, the caption and the client width.
TEST(ListBox, ItemsStringsRoundTripThroughTheWriterAndReader) {
  FormPtr f = NewForm(kListBoxDesign);
  f->lstCustom->GetItems()->Add("1920x1080");
  TMemoryStream stream;
  {
    TWriter writer(stream);
    writer.WriteRootComponent(f.get());
  }
  stream.SetPosition(0);
  FormPtr copy = NewForm(nullptr);
  {
    TReader reader(stream);
    reader.ReadRootComponent(copy.get());
  }
  auto* list = dynamic_cast<TListBox*>(copy->FindComponent("lstCustom"));
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->GetItems()->Equals(*f->lstCustom->GetItems()));
  EXPECT_EQ(list->GetItems()->Count(), 4);
  EXPECT_FALSE(list->GetVisible());
  EXPECT_EQ(copy->GetCaption(), "List");
  EXPECT_EQ(copy->GetClientWidth(), 200);
}

// Text format is PlainText, so the tag markup is shown literally and the image is never loaded;
// the autosized width covers the advance of the whole literal string.
TEST(Label, NeverRendersRichText) {
  FormPtr f = NewForm();
  const std::string markup = "<b>gras</b> <img src=\"/etc/passwd\">";
  f->lblAd->SetCaption(markup);
  QLabel* l = f->lblAd->Label();
  EXPECT_EQ(l->textFormat(), Qt::PlainText);
  EXPECT_EQ(l->text(), QString::fromStdString(markup));
  // Autosized to the literal text, markup characters included.
  const QFontMetrics fm(l->font());
  EXPECT_GE(f->lblAd->GetWidth(), fm.horizontalAdvance(QString::fromStdString(markup)));
}

// With right alignment, autosizing to a longer caption grows the label to the left: Left plus
// Width stays equal to the right edge measured before.
TEST(Label, RightJustifiedAutoSizeKeepsTheRightEdge) {
  FormPtr f = NewForm();
  TLabel* l = f->lblAd;
  l->SetAlignment(TAlignment::taRightJustify);
  l->SetCaption("1.0.0.39");
  const int right = l->GetLeft() + l->GetWidth();
  l->SetCaption("1.0.0.39 et un texte bien plus long");
  EXPECT_EQ(l->GetLeft() + l->GetWidth(), right);
  EXPECT_GT(l->GetWidth(), 0);
}

// A single & marks an accelerator and is hidden, while && shows one &; once ShowAccelChar is false
// the caption is shown exactly as given.
TEST(Label, AccelMarksAreNotShown) {
  FormPtr f = NewForm();
  f->lblAd->SetCaption("&Aide && plus");
  EXPECT_EQ(f->lblAd->Label()->text(), QString("Aide & plus"));
  f->lblAd->SetShowAccelChar(false);
  EXPECT_EQ(f->lblAd->Label()->text(), QString("&Aide && plus"));
}

// Name is used only to name the test instance; prop is the published property set through its
// property info.
struct GeometryCase {
  const char* name;
  const char* prop;
  int value;
};

class FormGeometry : public ::testing::TestWithParam<GeometryCase> {};

// poDesigned keeps the first Show from moving the form, so each outer or client bound must read
// back the value set both before and after it.
TEST_P(FormGeometry, OuterBoundsReadBackAsSet) {
  FormPtr f = NewForm();
  f->SetPosition(TPosition::poDesigned);  // not centred at the first show
  const TPropInfo* p = GetPropInfo(f.get(), GetParam().prop);
  ASSERT_NE(p, nullptr);
  p->SetOrd(f.get(), GetParam().value);
  EXPECT_EQ(p->GetOrd(f.get()), GetParam().value);
  f->Show();
  EXPECT_EQ(p->GetOrd(f.get()), GetParam().value);
}

// The last argument names each instance after its case, so a failure names the property.
INSTANTIATE_TEST_SUITE_P(Forms, FormGeometry,
                         ::testing::Values(GeometryCase{"Left", "Left", 169},
                                           GeometryCase{"Top", "Top", 344},
                                           GeometryCase{"Width", "Width", 686},
                                           GeometryCase{"Height", "Height", 80},
                                           GeometryCase{"ClientWidth", "ClientWidth", 500},
                                           GeometryCase{"ClientHeight", "ClientHeight", 120}),
                         [](const auto& row) { return std::string(row.param.name); });

// Left and Top set before the first show under poDefaultPosOnly must be kept, and the designed
// client area of 678 x 53 must not change.
TEST(FormGeometry, APositionSetBeforeTheFirstShowKeepsTheClientSize) {
  FormPtr f = NewForm();  // designed with a client area of 678 x 53
  f->SetPosition(TPosition::poDefaultPosOnly);
  f->SetLeft(169);
  f->SetTop(344);
  f->Show();
  EXPECT_EQ(f->GetClientWidth(), 678);
  EXPECT_EQ(f->GetClientHeight(), 53);
  EXPECT_EQ(f->GetLeft(), 169);
  EXPECT_EQ(f->GetTop(), 344);
}

// The handler raises only the minimum width: asking for 100 gives 220, while a height of 10 has no
// limit and is kept.
TEST(FormGeometry, ConstrainedResizeLimitsTheWidth) {
  FormPtr f = NewForm();
  f->OnConstrainedResize = [](TObject*, int& minWidth, int&, int&, int&) { minWidth = 220; };
  f->Show();
  f->SetWidth(100);
  EXPECT_EQ(f->GetWidth(), 220);
  f->SetHeight(10);
  EXPECT_EQ(f->GetHeight(), 10);
}

// The centre uses integer division: on a screen 1920 wide, Left is (1920 - 686) / 2 = 617.
TEST(FormGeometry, FirstShowCentresAScreenCentredForm) {
  FormPtr f = NewForm();
  f->SetBounds(0, 0, 686, 80);
  f->SetPosition(TPosition::poScreenCenter);
  f->Show();
  EXPECT_EQ(f->GetLeft(), (f->ScreenWidth() - 686) / 2);
  EXPECT_EQ(f->GetTop(), (f->ScreenHeight() - 80) / 2);
}

// While the form holds the capture, a release at a point reported as 700,-5 goes to the form's
// OnMouseUp in its own client coordinates and not to the child under the pointer.
TEST(Capture, MouseUpComesToTheFormInItsClientCoordinates) {
  FormPtr f = NewForm();
  f->Show();
  SetCapture(f.get());
  EXPECT_TRUE(f->HasCapture());
  f->log.clear();
  // Released over the list (a child): while captured the form gets it.
  QTest::mouseRelease(f->Widget(), Qt::LeftButton, {}, QPoint(700, -5));
  ReleaseCapture();
  EXPECT_FALSE(f->HasCapture());
  EXPECT_EQ(f->log, std::vector<std::string>{"FormMouseUp 700,-5"});
  // ClientToScreen returns device pixels: Qt's logical global point times devicePixelRatioF,
  // truncated, so with a ratio of 1.5 a global point of 10,20 gives 15,30.
  const TPoint p = f->ClientToScreen({10, 20});
  const QPoint g = f->Widget()->mapToGlobal(QPoint(10, 20));
  EXPECT_EQ(p.X, static_cast<int>(g.x() * f->Widget()->devicePixelRatioF()));
  EXPECT_EQ(p.Y, static_cast<int>(g.y() * f->Widget()->devicePixelRatioF()));
}

// SetCursor with a registered number sets Qt's override cursor, a standard cursor maps to its Qt
// shape, and crDefault leaves no override cursor at all.
TEST(Cursor, RegisteredCursorsByNumberAndTheApplicationCursor) {
  App();
  QPixmap picture(32, 32);
  picture.fill(Qt::transparent);
  Screen->SetCursors(5, QCursor(picture, 3, 2));
  EXPECT_EQ(Screen->Cursors(5).hotSpot(), QPoint(3, 2));
  Screen->SetCursor(5);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->hotSpot(), QPoint(3, 2));
  Screen->SetCursor(crHandPoint);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
  Screen->SetCursor(crDefault);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// The maker is stored and called only when cursor 6 is first needed, so built stays 0 until
// SetCursor and stays 1 after Cursors(6) is read again. The maker registered last never touches
// built, which is why the count is still 1.
TEST(Cursor, ACursorRegisteredByItsMakerIsBuiltOnceAtItsFirstUse) {
  App();
  int built = 0;
  Screen->SetCursors(6, [&built] {
    ++built;
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    return QCursor(picture, 4, 5);
  });
  EXPECT_EQ(built, 0);
  Screen->SetCursor(6);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->hotSpot(), QPoint(4, 5));
  EXPECT_EQ(Screen->Cursors(6).hotSpot(), QPoint(4, 5));
  Screen->SetCursor(crDefault);
  EXPECT_EQ(built, 1);
  // A later registration replaces the one not yet built, and the other way round.
  Screen->SetCursors(6, QCursor(Qt::CrossCursor));
  EXPECT_EQ(Screen->Cursors(6).shape(), Qt::CrossCursor);
  Screen->SetCursors(6, [] { return QCursor(Qt::IBeamCursor); });
  EXPECT_EQ(Screen->Cursors(6).shape(), Qt::IBeamCursor);
  EXPECT_EQ(built, 1);
}

// The single-shot timer fires inside the box's modal loop, records what the active box shows and
// clicks OK; if no modal box is found it returns and the empty strings fail the checks. The & is
// removed from the Cancel text because Qt may mark an accelerator in it.
TEST(MessageBoxes, AnOwnedBoxShowsPlainTextInFrench) {
  FormPtr f = NewForm();
  f->Show();
  QString text, title, cancel;
  Qt::TextFormat format = Qt::AutoText;
  QWidget* parent = nullptr;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    text = box->text();
    title = box->windowTitle();
    format = box->textFormat();
    parent = box->parentWidget();
    cancel = box->button(QMessageBox::Cancel)->text();
    box->button(QMessageBox::Ok)->click();
  });
  const int r = MessageBox(f.get(), "La taille que vous venez d'entrer existe déjà <b>dans</b>.",
                           "Pas de changement", MB_OKCANCEL | MB_ICONINFORMATION);
  EXPECT_EQ(r, IDOK);
  EXPECT_EQ(text, QString("La taille que vous venez d'entrer existe déjà <b>dans</b>."));
  EXPECT_EQ(title, QString("Pas de changement"));
  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_EQ(parent, f->Widget());
  EXPECT_EQ(cancel.remove('&'), QString("Annuler"));  // Qt's own texts in French
}

// Every rejected string is a non-web scheme, a path, a web scheme with no host, or empty; with no
// accepted case the test never opens anything.
TEST(Shell, OnlyWebLinksAreOpened) {
  App();
  for (const char* url : {"file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)",
                          "mailto:a@b.c", "ftp://example.org/", "http://", ""}) {
    EXPECT_FALSE(OpenURL(url)) << url;
  }
}

// Ctrl with 'Z' gives the number the designed action uses; 0x70 with Shift maps to Shift+F1, and
// the shortcut 0 has an empty text.
TEST(ShortCuts, ValuesAndTexts) {
  EXPECT_EQ(ShortCut('Z', {TShiftStateItem::ssCtrl}), 16474);
  EXPECT_EQ(ShortCutToKeySequence(16474), QKeySequence(Qt::CTRL | Qt::Key_Z));
  EXPECT_EQ(ShortCutToKeySequence(ShortCut(0x70, {TShiftStateItem::ssShift})),
            QKeySequence(Qt::SHIFT | Qt::Key_F1));
  EXPECT_EQ(ShortCutToText(0), "");
}

// clBtnFace is read from the current palette's Button role, while named fixed colours map to fixed
// RGB values. IdentToColor matches names ignoring case and returns false for an unknown one.
TEST(Colors, SystemColoursComeFromThePalette) {
  App();
  EXPECT_EQ(ColorToQColor(clBtnFace), QApplication::palette().color(QPalette::Button));
  EXPECT_EQ(ColorToQColor(clBlue), QColor(0, 0, 255));
  EXPECT_EQ(ColorToQColor(clPurple), QColor(128, 0, 128));
  TColor c = 0;
  EXPECT_TRUE(IdentToColor("clbtnface", c));
  EXPECT_EQ(c, clBtnFace);
  EXPECT_FALSE(IdentToColor("clNothing", c));
}

// What a tooltip shows for the text Qt was given: Qt renders it as rich text whenever it
// looks like markup.
std::string ShownToolTip(const QString& tip) {
  // Plain text is compared as is; otherwise Qt's HTML parse gives the displayed text, with its
  // line separators turned back into '\n' so it can equal the original hint.
  if (!Qt::mightBeRichText(tip)) return tip.toStdString();
  QTextDocument doc;
  doc.setHtml(tip);
  return doc.toPlainText().replace(QChar::LineSeparator, '\n').toStdString();
}

// Whatever markup a hint holds, Qt must display exactly the hint, line break included, on a
// control, on an action, and on the tool button bound to that action.
TEST(Hints, EveryHintIsShownAsPlainTextWithItsLineBreaks) {
  FormPtr f = NewForm();
  const char* const hints[] = {
      "<b>Gras</b> et <i>italique</i>",
      "Voir <img src=\"/etc/passwd\"> ici",
      "Ligne 1\nLigne <u>2</u>",
      "a < b && c > d",
      "<a href=\"http://x.example/\">lien</a>",
      "Annuler derni\xc3\xa8re action",
  };
  for (const char* hint : hints) {
    SCOPED_TRACE(hint);
    f->lblAd->SetHint(hint);
    EXPECT_EQ(ShownToolTip(f->lblAd->Widget()->toolTip()), hint) << "a control's hint";
    f->actUndo->SetHint(hint);
    EXPECT_EQ(ShownToolTip(f->actUndo->QtAction()->toolTip()), hint) << "an action's hint";
    EXPECT_EQ(ShownToolTip(f->btnUndo->Widget()->toolTip()), hint) << "its tool button";
  }
  // Only the part before "|" is the tooltip.
  f->lblAd->SetHint("<b>court</b>|long");
  EXPECT_EQ(ShownToolTip(f->lblAd->Widget()->toolTip()), "<b>court</b>");
}

}  // namespace
}  // namespace morvik::testing
