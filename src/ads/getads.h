// TGetAdThread: fetches the ad list in the background. Given the list's URL,
// the proxy ("host:port", empty for a direct connection), the list to fill, a
// window and a message number, it downloads the document with one HTTP GET,
// replaces the list's lines with the document's and posts the message (wParam
// 1 delivered, 0 failed). The transfer runs in the helper process brelvane-fetch
// (HttpGet, platform/net/httpget.h), started for this download and ended with it. For the length of
// the fetch it switches the system's automatic dial-up ("EnableAutodial") off and puts it back
// after, the value found kept in the store meanwhile (TAutodialSwitch, ads/autodial.h).
//
//   new TGetAdThread(url, proxy, adList, frmMain->Handle(), WM_ADLIST);  // frees itself
//
// The list is shared with the main window, which leaves it alone from the
// start of a worker until its report: the posted message hands it over. The
// worker holds a reference so the list outlives a main window closed early.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "ads/autodial.h"
#include "platform/core/strings.h"
#include "platform/forms/messages.h"
#include "platform/forms/thread.h"
#include "platform/net/httpget.h"

namespace morvik {

// The text before the last ":", or all of it when there is none.
std::string ProxyHostOf(const std::string& text);
// The text after the last ":", or "80" when there is none.
std::string ProxyPortOf(const std::string& text);

class TGetAdThread : public TThread {
 public:
  // Starts at once (not suspended) and frees itself when done: callers keep
  // no reference. timeoutMs bounds the whole fetch.
  TGetAdThread(const std::string& url, const std::string& proxyAddress,
               std::shared_ptr<TStringList> resultList, TWindowHandle targetWindow,
               uint32_t reportMessage, int timeoutMs = kHttpDefaultTimeoutMs);

 protected:
  void Execute() override;
  // At the program's end a running download is ended at once: its helper is killed, and
  // reaped by this worker before it reports.
  void TerminatedSet() override { abort_.Abort(); }

 private:
  void SuppressAutodial();
  void RestoreAutodial();
  void Report(bool delivered);

  std::shared_ptr<TStringList> resultList_;  // written only before the report
  TWindowHandle targetWindow_;
  uint32_t reportMessage_;
  std::string url_;
  std::string proxyAddress_;
  int timeoutMs_;
  int32_t savedAutodial_ = 0;  // the non-zero value replaced by 0; 0: this one replaced none
  TAutodialType autodialType_ = TAutodialType::Other;  // what SuppressAutodial found
  TAutodialSwitch autodial_;                           // this download's hold on "EnableAutodial"
  THttpAbort abort_;
};

}  // namespace morvik
