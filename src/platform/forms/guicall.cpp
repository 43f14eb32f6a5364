// Calls into the GUI thread from other threads.
#include "platform/forms/forms_p.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>

#include <QCoreApplication>
#include <QThread>

namespace morvik::forms_detail {

bool OnGuiThread() {
  return QCoreApplication::instance() && QThread::currentThread() == qApp->thread();
}

namespace {

struct GuiCall {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::shared_ptr<std::atomic<int>> result = std::make_shared<std::atomic<int>>(0);
  void Finish() {
    std::lock_guard<std::mutex> g(m);
    done = true;
    cv.notify_all();
  }
};

// Finishes the call when the last holder lets go: after the function ran, when Qt drops the
// queued call unrun, or when the box it showed is freed.
struct GuiCallGuard {
  explicit GuiCallGuard(std::shared_ptr<GuiCall> c) : call(std::move(c)) {}
  GuiCallGuard(const GuiCallGuard&) = delete;
  GuiCallGuard& operator=(const GuiCallGuard&) = delete;
  ~GuiCallGuard() { call->Finish(); }
  std::shared_ptr<GuiCall> call;
};

struct GuiCalls {
  std::mutex m;
  std::set<std::shared_ptr<GuiCall>> pending;
  bool shuttingDown = false;
};

GuiCalls& Calls() {
  static GuiCalls c;
  return c;
}

}  // namespace

// Queues start on the GUI thread and waits until it is finished; false (start not run) once
// the application is ending. start receives a holder that keeps the call open while it lives.
bool CallOnGuiThread(const GuiStart& start, int* result) {
  auto call = std::make_shared<GuiCall>();
  {
    std::lock_guard<std::mutex> g(Calls().m);
    if (Calls().shuttingDown || !QCoreApplication::instance()) return false;
    Calls().pending.insert(call);
  }
  auto guard = std::make_shared<GuiCallGuard>(call);
  QMetaObject::invokeMethod(
      qApp, [start, guard, out = call->result]() mutable { start(std::move(guard), out); },
      Qt::QueuedConnection);
  guard.reset();
  {
    std::unique_lock<std::mutex> lock(call->m);
    call->cv.wait(lock, [&] { return call->done; });
  }
  {
    std::lock_guard<std::mutex> g(Calls().m);
    Calls().pending.erase(call);
  }
  if (result) *result = call->result->load();
  return true;
}

// Lets every waiting thread go and refuses new calls: the GUI thread will not serve them.
void EndGuiCalls() {
  std::lock_guard<std::mutex> g(Calls().m);
  Calls().shuttingDown = true;
  for (const auto& c : Calls().pending) c->Finish();
}

void ResetGuiCalls() {
  std::lock_guard<std::mutex> g(Calls().m);
  Calls().shuttingDown = false;
}

}  // namespace morvik::forms_detail
