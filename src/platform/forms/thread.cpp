#include "platform/forms/thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include <QCoreApplication>
#include <QThread>

#include "platform/core/sysutils.h"
#include "platform/forms/forms_p.h"

namespace morvik {

namespace {

// The threads whose Execute has not yet returned. A thread leaves the set (under the lock)
// before it frees itself, so whoever holds the lock may call a member in the set.
struct Running {
  std::mutex m;
  std::condition_variable cv;
  std::set<TThread*> threads;
};

Running& Threads() {
  static Running r;
  return r;
}

}  // namespace

TThread::TThread() = default;

TThread::~TThread() {
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      Terminate();
      thread_.join();
    }
  }
}

void TThread::Start() {
  if (started_) throw Exception("Cannot call Start on a running or suspended thread");
  started_ = true;
  {
    std::lock_guard<std::mutex> g(Threads().m);
    Threads().threads.insert(this);
  }
  std::lock_guard<std::mutex> g(startMutex_);
  thread_ = std::thread([this] { Run(); });
}

void TThread::Run() {
  // A quick Execute may end before Start has stored the thread: wait until it has.
  { std::lock_guard<std::mutex> g(startMutex_); }
  try {
    Execute();
  } catch (...) {
    fatal_ = std::current_exception();
  }
  bool freeIt = false;
  {
    std::lock_guard<std::mutex> g(Threads().m);
    Threads().threads.erase(this);
    finished_.store(true);
    freeIt = freeOnTerminate_.load();
    Threads().cv.notify_all();
  }
  if (freeIt) {
    thread_.detach();
    delete this;
  }
}

void TThread::Terminate() {
  terminated_.store(true);
  TerminatedSet();
}

int TThread::WaitFor() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
    forms_detail::TWaitScope wait;
    thread_.join();
  }
  return ReturnValue.load();
}

bool TThread::Synchronize(const std::function<void()>& fn) {
  if (!QCoreApplication::instance()) return false;
  if (QThread::currentThread() == qApp->thread()) {
    fn();
    return true;
  }
  // Shared: after the application ended, a call still queued may run after this returned.
  auto error = std::make_shared<std::exception_ptr>();
  const bool ran = forms_detail::CallOnGuiThread(
      [fn, error](std::shared_ptr<void>, std::shared_ptr<std::atomic<int>>) {
        try {
          fn();
        } catch (...) {
          *error = std::current_exception();
        }
      });
  // The GUI thread's exception goes back to the thread that asked, as the platform does.
  if (ran && *error) std::rethrow_exception(*error);
  return ran;
}

void TThread::Queue(std::function<void()> fn) {
  if (!QCoreApplication::instance()) return;
  QMetaObject::invokeMethod(
      qApp, [fn = std::move(fn)] { forms_detail::Guarded([&] { fn(); }); }, Qt::QueuedConnection);
}

bool TThread::TerminateAll(int timeoutMs) {
  std::unique_lock<std::mutex> lock(Threads().m);
  for (TThread* t : Threads().threads) t->Terminate();
  return Threads().cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [] { return Threads().threads.empty(); });
}

int TThread::RunningCount() {
  std::lock_guard<std::mutex> g(Threads().m);
  return static_cast<int>(Threads().threads.size());
}

}  // namespace morvik
