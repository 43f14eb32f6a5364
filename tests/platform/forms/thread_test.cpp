#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "platform/forms/thread.h"
#include "testform.h"

namespace morvik::testing {
namespace {

// Posts its report to a window and frees itself, as the ad worker does.
class TReportThread : public TThread {
 public:
  TReportThread(TWindowHandle target, std::atomic<bool>* freed) : target_(target), freed_(freed) {
    SetFreeOnTerminate(true);
    Start();
  }
  ~TReportThread() override { *freed_ = true; }

 protected:
  void Execute() override { PostMessage(target_, WM_USER + 102, 1, 0); }

 private:
  TWindowHandle target_;
  std::atomic<bool>* freed_;
};

TEST(Thread, FreeOnTerminateWorkerPostsItsReportAndFreesItself) {
  App();
  std::unique_ptr<TTestForm, void (*)(TCustomForm*)> f(new TTestForm(nullptr), TCustomForm::Free);
  int report = -1;
  f->SetMessageHandler(WM_USER + 102, [&](TMessage& m) { report = static_cast<int>(m.WParam); });
  std::atomic<bool> freed{false};
  new TReportThread(f->Handle(), &freed);
  EXPECT_TRUE(WaitUntil([&] { return report == 1; })) << report;
  EXPECT_TRUE(WaitUntil([&] { return freed.load(); }));
}

class TLoopThread : public TThread {
 public:
  TLoopThread() { Start(); }
  std::atomic<int> wakeups{0};
  std::atomic<bool> synchronizedOnGui{false};

 protected:
  void Execute() override {
    TThread::Synchronize(
        [this] { synchronizedOnGui = QThread::currentThread() == qApp->thread(); });
    while (!Terminated()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ReturnValue = 7;
  }
  void TerminatedSet() override { ++wakeups; }
};

TEST(Thread, SynchronizeRunsOnTheGuiThreadAndTerminateAllEndsThreads) {
  App();
  TLoopThread t;
  EXPECT_TRUE(WaitUntil([&] { return t.synchronizedOnGui.load(); }));
  EXPECT_EQ(TThread::RunningCount(), 1);
  EXPECT_TRUE(TThread::TerminateAll(5000));
  EXPECT_EQ(t.wakeups.load(), 1);
  EXPECT_EQ(t.WaitFor(), 7);
  EXPECT_TRUE(t.Finished());
  EXPECT_EQ(TThread::RunningCount(), 0);
}

class TBoxThread : public TThread {
 public:
  TBoxThread() { Start(); }
  std::atomic<int> result{-1};

 protected:
  void Execute() override {
    result = MessageBox(nullptr, "Impossible de supprimer l'autoconnexion, type String", "Brelvane",
                        MB_ICONWARNING);
  }
};

QMessageBox* FindBox() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) return b;
  return nullptr;
}

TEST(Thread, AWorkersMessageBoxBlocksOnlyTheWorker) {
  App();
  TBoxThread t;
  // The GUI thread goes on running while the box is up.
  ASSERT_TRUE(WaitUntil([&] { return FindBox() != nullptr; }));
  QMessageBox* box = FindBox();
  EXPECT_EQ(box->text(), QString("Impossible de supprimer l'autoconnexion, type String"));
  EXPECT_EQ(box->windowTitle(), QString("Brelvane"));
  EXPECT_EQ(box->textFormat(), Qt::PlainText);
  EXPECT_EQ(box->icon(), QMessageBox::Warning);
  EXPECT_EQ(t.result.load(), -1);
  box->accept();
  EXPECT_TRUE(WaitUntil([&] { return t.result.load() == IDOK; })) << t.result.load();
  t.WaitFor();
}

}  // namespace
}  // namespace morvik::testing
