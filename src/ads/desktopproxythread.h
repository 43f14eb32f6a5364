// TDesktopProxyThread: asks the desktop's proxy helper (AskDesktopProxy) on a thread of its own,
// so that a libproxy that hangs keeps only this thread waiting, never the window. Given the
// helper, the URL, a slot for the answers, a window and a message number, it runs the helper,
// puts its answers in the slot and posts the message (wParam 0, lParam 0): the posted message
// hands the slot over, as the ad worker's report hands over its list.
//
//   auto answers = std::make_shared<TDesktopProxyAnswers>();
//   new TDesktopProxyThread(DesktopProxyHelperPath(), url, answers, Handle(), WM_DESKTOPPROXY);
//   // later, on the GUI thread, at WM_DESKTOPPROXY: *answers is libproxy's word
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ads/desktopproxy.h"
#include "platform/forms/messages.h"
#include "platform/forms/thread.h"

namespace morvik {

class TDesktopProxyThread : public TThread {
 public:
  // Starts at once and frees itself when done: callers keep no reference.
  TDesktopProxyThread(const std::string& helperPath, const std::string& url,
                      std::shared_ptr<TDesktopProxyAnswers> answers, TWindowHandle targetWindow,
                      uint32_t reportMessage, int timeoutMs = kDesktopProxyTimeoutMs);

 protected:
  void Execute() override;
  // At the program's end the helper is killed at once, and reaped by this thread, which then
  // posts nothing: an ask cut short is no answer.
  void TerminatedSet() override { abort_.Abort(); }

 private:
  std::string helperPath_;
  std::string url_;
  std::shared_ptr<TDesktopProxyAnswers> answers_;  // written only before the post
  TWindowHandle targetWindow_;
  uint32_t reportMessage_;
  int timeoutMs_;
  TDesktopProxyAbort abort_;
};

}  // namespace morvik
