#include "ads/getads.h"

#include <cstdio>

#include "ads/adlist.h"
#include "platform/forms/forms.h"

namespace morvik {

std::string ProxyHostOf(const std::string& text) {
  const size_t colon = text.rfind(':');
  return colon == std::string::npos ? text : text.substr(0, colon);
}

std::string ProxyPortOf(const std::string& text) {
  const size_t colon = text.rfind(':');
  return colon == std::string::npos ? std::string("80") : text.substr(colon + 1);
}

TGetAdThread::TGetAdThread(const std::string& url, const std::string& proxyAddress,
                           std::shared_ptr<TStringList> resultList, TWindowHandle targetWindow,
                           uint32_t reportMessage, int timeoutMs)
    : resultList_(std::move(resultList)),
      targetWindow_(targetWindow),
      reportMessage_(reportMessage),
      url_(url),
      proxyAddress_(proxyAddress),
      timeoutMs_(timeoutMs) {
  SetFreeOnTerminate(true);
  Start();  // last: the object is whole
}

void TGetAdThread::Report(bool delivered) {
  PostMessage(targetWindow_, reportMessage_, delivered ? 1 : 0, 0);
}

void TGetAdThread::Execute() {
  const std::string proxy = proxyAddress_;
  // A registry that refuses the change is reported as a failed fetch; the
  // download and the restore still happen.
  bool autodialOk = true;
  try {
    SuppressAutodial();
  } catch (const std::exception&) {
    autodialOk = false;
  }
  try {
    THttpRequest request;
    request.url = url_;
    if (!proxy.empty()) {
      request.proxyHost = ProxyHostOf(proxy);
      request.proxyPort = ProxyPortOf(proxy);
    }
    request.timeoutMs = timeoutMs_;
    THttpResult result = HttpGet(request, &abort_);
    if (!result.Delivered()) {
      Report(false);  // the list is left as it was
    } else {
      LoadAdListText(result.body, *resultList_);
      std::string().swap(result.body);  // gone before the GUI thread copes with the lines
      Report(autodialOk);
    }
  } catch (const std::exception&) {
    Report(false);
  }
  RestoreAutodial();
}

void TGetAdThread::SuppressAutodial() {
  const TAutodialFound found = autodial_.SwitchOff();
  autodialType_ = found.type;
  savedAutodial_ = found.replaced;
  if (!found.exists || found.type == TAutodialType::DWord || found.type == TAutodialType::Binary)
    return;
  const char* kind = found.type == TAutodialType::String         ? "String"
                     : found.type == TAutodialType::ExpandString ? "ExpandString"
                                                                 : "Unknown";
  // The box blocks this worker only (and holds no lock of the store); the download goes on
  // once it is closed.
  MessageBox(nullptr, std::string("Impossible de supprimer l'autoconnexion, type ") + kind,
             "Brelvane", MB_ICONWARNING);
}

void TGetAdThread::RestoreAutodial() {
  try {
    autodial_.PutBack();
  } catch (const std::exception& e) {
    // The user's own setting stays off for now and nobody is left to show a box to (the
    // program may be ending): said where someone may look. The value found stays kept, and
    // the next start puts it back.
    std::fprintf(stderr, "brelvane: EnableAutodial could not be put back: %s\n", e.what());
  }
}

}  // namespace morvik
