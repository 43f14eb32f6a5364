// TThread: a worker thread object with the platform's life cycle.
//
//   class TWorker : public TThread {
//    public:
//     TWorker(...) { SetFreeOnTerminate(true); Start(); }   // Start last: the object is whole
//    protected:
//     void Execute() override { while (!Terminated()) ...; Synchronize([&] { ... }); }
//     void TerminatedSet() override { /* wake a blocking call: abort a download */ }
//   };
//
// A thread object is created suspended; the most derived constructor calls Start() as its
// last statement. With FreeOnTerminate the object deletes itself on its own thread when
// Execute returns; nobody may touch it after Start. Otherwise WaitFor joins it and its owner
// deletes it (the destructor asks it to stop and joins).
//
// At the application's end, TerminateAll asks every running thread to stop (Terminated and
// TerminatedSet) and waits a bounded time for them; TApplication does this (StopThreads) before
// it frees the forms, and keeps the forms allocated if a thread did not end, so that no thread
// uses freed objects. A wait of the GUI thread for threads (StopThreads, WaitFor) is told to the
// application (TApplication::OnWait) first: nothing a thread needs to end, a write lock of the
// settings store above all, may be held by the GUI thread while it waits.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace morvik {

class TThread {
 public:
  TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  virtual ~TThread();

  // Starts Execute on a new thread (once).
  void Start();
  // Asks the thread to stop: Terminated becomes true and TerminatedSet runs, on the caller's
  // thread.
  void Terminate();
  bool Terminated() const { return terminated_.load(); }
  bool Finished() const { return finished_.load(); }
  bool GetFreeOnTerminate() const { return freeOnTerminate_.load(); }
  void SetFreeOnTerminate(bool v) { freeOnTerminate_.store(v); }
  // Waits until Execute has returned and gives ReturnValue; not for FreeOnTerminate threads.
  int WaitFor();
  // The exception that ended Execute, if any.
  std::exception_ptr FatalException() const { return fatal_; }

  // Runs fn on the GUI thread and waits for it (at once when called there). Once the
  // application ends, fn is not run and the call returns false.
  static bool Synchronize(const std::function<void()>& fn);
  // Runs fn on the GUI thread later, without waiting.
  static void Queue(std::function<void()> fn);

  // Asks every running thread to stop and waits up to timeoutMs for all of them to end; false
  // when some still run.
  static bool TerminateAll(int timeoutMs);
  static int RunningCount();

 protected:
  virtual void Execute() = 0;
  // Called by Terminate; must be quick and must not wait on other threads.
  virtual void TerminatedSet() {}
  std::atomic<int> ReturnValue{0};

 private:
  void Run();

  std::thread thread_;
  std::mutex startMutex_;  // held by Start until thread_ is assigned; Run waits for it
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> freeOnTerminate_{false};
  bool started_ = false;
  std::exception_ptr fatal_;
};

}  // namespace morvik
