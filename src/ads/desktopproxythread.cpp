/*
 * Runs the desktop proxy helper on a worker thread that its constructor starts and that frees
 * itself when done. Execute fills the shared slot and then posts the report message to the window.
 */
#include "ads/desktopproxythread.h"

#include <utility>

namespace morvik {

TDesktopProxyThread::TDesktopProxyThread(const std::string& helperPath, const std::string& url,
                                         std::shared_ptr<TDesktopProxyAnswers> answers,
                                         TWindowHandle targetWindow, uint32_t reportMessage,
                                         int timeoutMs)
    : helperPath_(helperPath),
      url_(url),
      answers_(std::move(answers)),
      targetWindow_(targetWindow),
      reportMessage_(reportMessage),
      timeoutMs_(timeoutMs) {
  SetFreeOnTerminate(true);
  Start();  // last: the object is whole
}

void TDesktopProxyThread::Execute() {
  TDesktopProxyAnswers answers;
  try {
    answers = AskDesktopProxy(helperPath_, url_, timeoutMs_, &abort_);
  } catch (const std::exception&) {
    answers.reset();  // out of memory, say: the desktop said nothing
  }
  // Terminated means TerminatedSet already aborted the ask, so its empty result is no answer: the
  // slot keeps its value and no message goes out.
  if (Terminated()) return;
  *answers_ = std::move(answers);
  PostMessage(targetWindow_, reportMessage_, 0, 0);
}

}  // namespace morvik
