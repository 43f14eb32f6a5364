#include "ads/getads.h"

#include <cstdio>

#include "ads/adlist.h"
#include "platform/forms/forms.h"
#include "platform/registry/registry.h"

namespace morvik {

namespace {

const char kInternetSettings[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const char kAutodial[] = "EnableAutodial";

static_assert(static_cast<int>(TAutodialType::String) == rdString &&
              static_cast<int>(TAutodialType::ExpandString) == rdExpandString &&
              static_cast<int>(TAutodialType::DWord) == rdInteger &&
              static_cast<int>(TAutodialType::Binary) == rdBinary &&
              static_cast<int>(TAutodialType::Other) == rdUnknown);

}  // namespace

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
  try {
    RestoreAutodial();
  } catch (const std::exception&) {
    // Nothing more can be done from here; the value stays as the registry left it.
  }
}

void TGetAdThread::SuppressAutodial() {
  TRegistry reg;
  if (!reg.OpenKey(kInternetSettings, false) || !reg.ValueExists(kAutodial)) return;
  TRegDataInfo info;
  reg.GetDataInfo(kAutodial, info);
  switch (info.RegData) {
    case rdBinary: {
      autodialType_ = TAutodialType::Binary;
      uint8_t bytes[4] = {0, 0, 0, 0};
      // A value shorter than four bytes counts its missing bytes as zero.
      if (info.DataSize > 4) throw ERegistryException("Invalid data type for 'EnableAutodial'");
      reg.ReadBinaryData(kAutodial, bytes, 4);
      const auto value = static_cast<int32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                                              (static_cast<uint32_t>(bytes[3]) << 24));
      if (value != 0) {
        savedAutodial_ = value;
        const uint8_t zero[4] = {0, 0, 0, 0};
        reg.WriteBinaryData(kAutodial, zero, 4);
      }
      break;
    }
    case rdInteger: {
      autodialType_ = TAutodialType::DWord;
      const int32_t value = reg.ReadInteger(kAutodial);
      if (value != 0) {
        savedAutodial_ = value;
        reg.WriteInteger(kAutodial, 0);
      }
      break;
    }
    default: {
      const char* kind = info.RegData == rdString         ? "String"
                         : info.RegData == rdExpandString ? "ExpandString"
                                                          : "Unknown";
      autodialType_ = info.RegData == rdString         ? TAutodialType::String
                      : info.RegData == rdExpandString ? TAutodialType::ExpandString
                                                       : TAutodialType::Other;
      // The box blocks this worker only; the download goes on once it is closed.
      MessageBox(nullptr, std::string("Impossible de supprimer l'autoconnexion, type ") + kind,
                 "Brelvane", MB_ICONWARNING);
      break;
    }
  }
}

void TGetAdThread::RestoreAutodial() {
  if (savedAutodial_ == 0) return;
  TRegistry reg;
  try {
    if (!reg.OpenKey(kInternetSettings, false)) return;  // the key went: nothing to put back
    if (autodialType_ == TAutodialType::Binary) {
      const uint32_t v = static_cast<uint32_t>(savedAutodial_);
      const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
      reg.WriteBinaryData(kAutodial, bytes, 4);
    } else if (autodialType_ == TAutodialType::DWord) {
      reg.WriteInteger(kAutodial, savedAutodial_);
    }
    reg.Commit();  // a store that refuses raises here, not in the destructor
  } catch (const std::exception& e) {
    // The user's own setting stays off and nobody is left to show a box to (the program may be
    // ending): said where someone may look.
    std::fprintf(stderr, "brelvane: EnableAutodial could not be put back to %d: %s (%s)\n",
                 static_cast<int>(savedAutodial_), e.what(), RegErrorText(reg.LastError()).c_str());
  }
}

}  // namespace morvik
