/*
 * Exercises the form message layer on Qt: filters wrapped around a form's WindowProc, how show,
 * close and destroy are turned into messages and ordered against the form's own events, and
 * delivery of posted and sent messages, from another thread and to a form that is gone. It also
 * checks that a form style change keeps the window where it was and reachable, that end of session
 * reaches every form, and that a designed dialog's buttons, Enter, Escape and close box end
 * ShowModal with the expected result. The forms are TTestForm, whose log, flags and components the
 * tests read and set.
 */
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "platform/forms/messages.h"
#include "testform.h"

namespace morvik::testing {
namespace {

// Custom message number for the posting tests; each test sets its own handler for it with
// SetMessageHandler.
constexpr uint32_t WM_ADLIST = WM_USER + 102;

// App() is reached before the form is built; the FormPtr owns the form, so resetting it destroys
// the form.
FormPtr NewForm() {
  App();
  return FormPtr(new TTestForm(nullptr));
}

// Log label for a message; unknown numbers print as msg N, which is how WM_USER + 1 appears as msg
// 1025 in the filter test.
std::string Name(const TMessage& m) {
  switch (m.Msg) {
    case WM_CLOSE:
      return "WM_CLOSE";
    case WM_DESTROY:
      return "WM_DESTROY";
    case WM_SHOWWINDOW:
      return "WM_SHOWWINDOW " + std::to_string(m.WParam);
    case WM_ENDSESSION:
      return "WM_ENDSESSION " + std::to_string(m.WParam);
    case WM_WINDOWPOSCHANGED: {
      // For this message LParam holds a WINDOWPOS pointer; hide is tested before show, so a change
      // carrying both flags logs as hide.
      const auto* wp = reinterpret_cast<const WINDOWPOS*>(m.LParam);
      if (wp->flags & SWP_HIDEWINDOW) return "WM_WINDOWPOSCHANGED hide";
      if (wp->flags & SWP_SHOWWINDOW) return "WM_WINDOWPOSCHANGED show";
      return "WM_WINDOWPOSCHANGED";
    }
    default:
      return "msg " + std::to_string(m.Msg);
  }
}

// Puts a filter in front of the form's WindowProc that logs each message, then passes it on.
void Chain(TCustomForm* form, std::vector<std::string>* log, const std::string& tag = "") {
  // The wrapper captures the previous WindowProc by value and calls it last, so filters nest: the
  // one set last runs first and every earlier one still sees the message.
  TWndMethod previous = form->GetWindowProc();
  form->SetWindowProc([previous, log, tag](TMessage& m) {
    const std::string n = Name(m);
    // Position changes with neither a show nor a hide flag are left out, so the logs hold only
    // changes of visibility.
    if (n != "WM_WINDOWPOSCHANGED") log->push_back(tag + n);
    previous(m);
  });
}

TEST(Messages, LastFilterSetSeesAMessageFirst) {
  std::vector<std::string> log;  // outlives the form, whose filters log until it is gone
  FormPtr f = NewForm();
  f->SetMessageHandler(WM_USER + 1, [&](TMessage& m) {
    log.push_back("handler");
    m.Result = 42;
  });
  Chain(f.get(), &log, "first ");
  Chain(f.get(), &log, "second ");
  // Perform returns the Result the handler set, after both filters have passed the message on.
  EXPECT_EQ(f->Perform(WM_USER + 1, 0, 0), 42);
  EXPECT_EQ(log, (std::vector<std::string>{"second msg 1025", "first msg 1025", "handler"}));
}

TEST(Messages, ShowAndCloseAreTranslated) {
  FormPtr f = NewForm();
  // Logs into the form's own log, so translated messages interleave with events such as FormCreate
  // and FormClose.
  Chain(f.get(), &f->log);
  f->Show();
  EXPECT_TRUE(f->Showing());
  f->Close();
  EXPECT_FALSE(f->Showing());
  // Close sends WM_CLOSE, FormCloseQuery and FormClose run, and only then does the window hide
  // with WM_SHOWWINDOW 0.
  EXPECT_EQ(f->log,
            (std::vector<std::string>{"FormCreate", "WM_SHOWWINDOW 1", "WM_WINDOWPOSCHANGED show",
                                      "WM_CLOSE", "FormCloseQuery", "FormClose", "WM_SHOWWINDOW 0",
                                      "WM_WINDOWPOSCHANGED hide"}));
}

TEST(Messages, TheCloseBoxSendsWmCloseAndARefusedCloseKeepsTheForm) {
  FormPtr f = NewForm();
  f->Show();
  Chain(f.get(), &f->log);
  // Cleared after Show so only the close attempt is logged.
  f->log.clear();
  // Makes FormCloseQuery refuse, so the log stops there, with no FormClose and no hide.
  f->allowClose = false;
  f->Widget()->close();  // what the window manager's close box does
  EXPECT_TRUE(f->Showing());
  EXPECT_EQ(f->log, (std::vector<std::string>{"WM_CLOSE", "FormCloseQuery"}));
}

TEST(Messages, DestroyComesAfterOnDestroyWhileControlsExist) {
  std::vector<std::string> log;
  FormPtr f = NewForm();
  f->destroyLog = &log;
  f->Show();
  TWndMethod previous = f->GetWindowProc();
  TTestForm* raw = f.get();
  // Captures raw because f is reset below, and at WM_DESTROY checks whether lvwMain and its widget
  // still exist.
  f->SetWindowProc([previous, raw, &log](TMessage& m) {
    if (m.Msg == WM_DESTROY) {
      TComponent* list = raw->FindComponent("lvwMain");
      log.push_back(list && raw->lvwMain->Widget() ? "WM_DESTROY with controls" : "WM_DESTROY");
    } else if (m.Msg == WM_WINDOWPOSCHANGED) {
      log.push_back(Name(m));
    }
    previous(m);
  });
  f.reset();
  // OnDestroy runs first, then the window hides, and WM_DESTROY comes while the child controls are
  // still there.
  EXPECT_EQ(log, (std::vector<std::string>{"FormDestroy", "WM_WINDOWPOSCHANGED hide",
                                           "WM_DESTROY with controls"}));
}

TEST(Messages, PostMessageFromAnotherThreadReachesTheHandler) {
  FormPtr f = NewForm();
  std::atomic<int> received{-1};
  f->SetMessageHandler(WM_ADLIST, [&](TMessage& m) {
    // The handler must run on the GUI thread even though the worker posted the message.
    EXPECT_TRUE(QThread::currentThread() == qApp->thread());
    received = static_cast<int>(m.WParam);
  });
  const TWindowHandle h = f->Handle();
  ASSERT_NE(h, 0u);
  bool posted = false;
  // The thread is joined before posted is read, so no read races the write.
  std::thread worker([&] { posted = PostMessage(h, WM_ADLIST, 1, 0); });
  worker.join();
  EXPECT_TRUE(posted);
  // WaitUntil gives the event loop time to deliver the posted message.
  EXPECT_TRUE(WaitUntil([&] { return received.load() == 1; })) << received.load();
}

TEST(Messages, PostingToAFormThatIsGoneFails) {
  FormPtr f = NewForm();
  const TWindowHandle h = f->Handle();
  // A message still queued when the form goes is dropped with it.
  EXPECT_TRUE(PostMessage(h, WM_ADLIST, 1, 0));
  f.reset();
  bool posted = true;
  std::thread worker([&] { posted = PostMessage(h, WM_ADLIST, 1, 0); });
  worker.join();
  EXPECT_FALSE(posted);
  QCoreApplication::processEvents();
  // After processEvents has run the queue, a send to the dead handle returns 0.
  EXPECT_EQ(SendMessage(h, WM_ADLIST, 1, 0), 0);
}

TEST(Messages, SendMessageRunsThroughWindowProcAtOnce) {
  FormPtr f = NewForm();
  f->SetMessageHandler(WM_USER + 103,
                       [](TMessage& m) { m.Result = static_cast<intptr_t>(m.LParam) + 1; });
  // SendMessage hands back the handler's Result at once: 41 + 1.
  EXPECT_EQ(SendMessage(f->Handle(), WM_USER + 103, 0, 41), 42);
}

TEST(Messages, ChangingTheFormStyleKeepsTheWindowShownWhereItWas) {
  std::vector<std::string> log;
  FormPtr f = NewForm();
  f->SetPosition(TPosition::poDesigned);
  f->SetBounds(120, 90, 686, 80);
  f->Show();
  Chain(f.get(), &log);
  f->SetFormStyle(TFormStyle::fsNormal);
  EXPECT_TRUE(f->Showing());
  // The stay-on-top flag must be off on the widget after the change.
  EXPECT_FALSE(f->Widget()->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(f->GetLeft(), 120);
  EXPECT_EQ(f->GetTop(), 90);
  EXPECT_TRUE(log.empty());  // no hide and show for the settings to save on
  // The handle may be new; messages reach the form through it.
  int received = 0;
  f->SetMessageHandler(WM_ADLIST, [&](TMessage& m) { received = static_cast<int>(m.WParam); });
  // Posts through whatever Handle() gives now, so delivery does not rest on the handle taken
  // before the change.
  EXPECT_TRUE(PostMessage(f->Handle(), WM_ADLIST, 1, 0));
  EXPECT_TRUE(WaitUntil([&] { return received == 1; }));
}

TEST(Messages, EndSessionReachesEveryForm) {
  std::vector<std::string> logA, logB;
  FormPtr a = NewForm();
  FormPtr b = NewForm();
  Chain(a.get(), &logA);
  Chain(b.get(), &logB);
  // Each form receives WM_ENDSESSION with WParam 1, and nothing else is logged.
  App().EndSession();
  EXPECT_EQ(logA, std::vector<std::string>{"WM_ENDSESSION 1"});
  EXPECT_EQ(logB, std::vector<std::string>{"WM_ENDSESSION 1"});
}

// A dialog like the custom-size one: OK is the default button, Annuler the cancel button.
const char* const kDialogDesign = R"(object frmDialog: TForm
  BorderIcons = [biSystemMenu]
  BorderStyle = bsDialog
  Caption = 'Personnaliser la taille'
  ClientHeight = 89
  ClientWidth = 261
  object edtWidth: TEdit
    Left = 60
    Top = 32
    TabOrder = 0
  end
  object Button1: TButton
    Left = 192
    Top = 9
    Width = 60
    Height = 22
    Anchors = [akTop, akRight]
    Caption = 'OK'
    Default = True
    ModalResult = 1
    TabOrder = 1
  end
  object Button2: TButton
    Left = 192
    Top = 37
    Width = 60
    Height = 22
    Cancel = True
    Caption = 'Annuler'
    ModalResult = 2
    TabOrder = 2
  end
end
)";

struct DialogCase {
  const char* name;
  std::function<void(TForm*)> act;
  TModalResult expected;
};

class ModalDialog : public ::testing::TestWithParam<DialogCase> {};

TEST_P(ModalDialog, ReturnsTheModalResult) {
  App();
  std::unique_ptr<TForm, FormDeleter> dlg(new TForm(nullptr));
  dlg->InitFromDesign(kDialogDesign);
  TForm* raw = dlg.get();
  const auto act = GetParam().act;
  // A zero-delay timer with the dialog's widget as context runs the action once ShowModal's event
  // loop is going.
  QTimer::singleShot(0, raw->Widget(), [raw, act] { act(raw); });
  EXPECT_EQ(dlg->ShowModal(), GetParam().expected);
  // ShowModal has hidden the dialog by the time it returns.
  EXPECT_FALSE(dlg->Showing());
  // The dialog can be shown again.
  QTimer::singleShot(0, raw->Widget(), [raw] { raw->SetModalResult(mrOk); });
  EXPECT_EQ(dlg->ShowModal(), mrOk);
}

// Each row's name becomes the test name's suffix.
INSTANTIATE_TEST_SUITE_P(
    Forms, ModalDialog,
    ::testing::Values(DialogCase{"OkButton",
                                 [](TForm* d) {
                                   QTest::mouseClick(
                                       static_cast<TButton*>(d->FindComponent("Button1"))->Widget(),
                                       Qt::LeftButton);
                                 },
                                 mrOk},
                      DialogCase{"EnterIsTheDefaultButton",
                                 [](TForm* d) {
                                   // Enter is pressed on the edit box, not on the button, and must
                                   // still reach the default button.
                                   QTest::keyClick(
                                       static_cast<TEdit*>(d->FindComponent("edtWidth"))->Widget(),
                                       Qt::Key_Return);
                                 },
                                 mrOk},
                      DialogCase{"EscapeIsTheCancelButton",
                                 [](TForm* d) {
                                   QTest::keyClick(
                                       static_cast<TEdit*>(d->FindComponent("edtWidth"))->Widget(),
                                       Qt::Key_Escape);
                                 },
                                 mrCancel},
                      DialogCase{"CloseBox", [](TForm* d) { d->Widget()->close(); }, mrCancel}),
    [](const auto& row) { return std::string(row.param.name); });

// Enter and Escape reach only a default or cancel button that is showing and enabled; the same
// button takes them again once it is back.
TEST(Messages, DialogKeysPassOverAHiddenOrDisabledButton) {
  App();
  // set(b, true) disables or hides the button, set(b, false) brings it back.
  struct Off {
    const char* name;
    void (*set)(TButton*, bool off);
  };
  const Off offs[] = {{"disabled", [](TButton* b, bool off) { b->SetEnabled(!off); }},
                      {"hidden", [](TButton* b, bool off) { b->SetVisible(!off); }}};
  struct Key {
    Qt::Key key;
    const char* button;
    TModalResult result;
  };
  // Enter goes with the default OK button and mrOk, Escape with the cancel button and mrCancel.
  const Key keys[] = {{Qt::Key_Return, "Button1", mrOk}, {Qt::Key_Escape, "Button2", mrCancel}};
  for (const Off& off : offs) {
    for (const Key& key : keys) {
      SCOPED_TRACE(std::string(off.name) + " " + key.button);
      // A fresh dialog for each combination, so a modal result from one round cannot carry into
      // the next.
      std::unique_ptr<TForm, FormDeleter> dlg(new TForm(nullptr));
      dlg->InitFromDesign(kDialogDesign);
      dlg->Show();
      auto* button = static_cast<TButton*>(dlg->FindComponent(key.button));
      QWidget* edit = static_cast<TEdit*>(dlg->FindComponent("edtWidth"))->Widget();
      int clicks = 0;
      button->OnClick = [&clicks](TObject*) { ++clicks; };
      off.set(button, true);
      QTest::keyClick(edit, key.key);
      EXPECT_EQ(clicks, 0);
      // While the button is off, the key clicks nothing and the modal result stays mrNone.
      EXPECT_EQ(dlg->GetModalResult(), mrNone);
      off.set(button, false);
      // The same key again once the button is back.
      QTest::keyClick(edit, key.key);
      EXPECT_EQ(clicks, 1);
      EXPECT_EQ(dlg->GetModalResult(), key.result);
    }
  }
}

TEST(Messages, AnExceptionInAnEventIsShownAndTheLoopGoesOn) {
  FormPtr f = NewForm();
  std::string shown;
  // The handler keeps the exception's message so the test can check it was shown.
  App().OnException = [&](TObject*, const std::exception& e) { shown = e.what(); };
  f->actUndo->OnExecute = [](TObject*) { throw EConvertError("'x' is not a valid integer value"); };
  f->undoEnabled = true;
  // Triggered through the menu item's QAction, so the exception is thrown from inside Qt's signal
  // delivery.
  f->mniUndo->QtAction()->trigger();
  EXPECT_EQ(shown, "'x' is not a valid integer value");
  // Resets the handler so no later test calls a lambda that refers to this test's local string.
  App().OnException = TExceptionEvent();
}

}  // namespace
}  // namespace morvik::testing
