// An ad list from the network through the banner: the bytes become the
// worker's lines, the banner handles the report, then a run of rotation steps,
// refresh ticks, further reports and clicks chosen by the input. Checks the
// banner's invariants, that no ad is lost or duplicated by the rotation, and
// that nothing but a list URL is ever downloaded and nothing but an http(s) URL
// opened, that no ad text or link over its cap reaches the banner, and that a
// list redirecting to itself is not fetched more than a few times per tick, that no
// redirect URL over the link cap is stored and that no list keeps more lines than its cap.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "ads/adbanner.h"
#include "ads/adlist.h"

namespace {

using namespace morvik;

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Host : TAdBannerHost {
  std::shared_ptr<TStringList> list;
  int startsSinceTick = 0;
  void StartAdDownload(const std::string& url, const std::string&,
                       std::shared_ptr<TStringList> l) override {
    Check(IsDownloadUrl(url));
    // One download by the tick (or FormCreate), then redirect lines followed at once.
    Check(++startsSinceTick <= 1 + kMaxRedirectsAtOnce);
    list = std::move(l);
  }
  bool AskDesktopProxy(const std::string&, std::shared_ptr<TDesktopProxyAnswers>) override {
    Check(false);  // the proxy search has run: nothing to ask
    return false;
  }
  void PostNewVersion() override {}
  void SetBanner(const std::string& caption, const std::string& hint) override {
    Check(caption == " " + hint && !hint.empty() && hint.size() <= kMaxAdTextBytes);
  }
  void SetRotateTimer(bool) override {}
  void OpenLink(const std::string& url) override {
    Check(IsWebUrl(url) && url.size() <= kMaxAdLinkBytes);
  }
};

struct Settings : TAdSettings {
  std::string adUrl;
  std::string AdUrl() override { return adUrl; }
  void SetAdUrl(const std::string& value) override {
    Check(value.size() <= kMaxAdLinkBytes);
    adUrl = value;
  }
  bool ProxySearched() override { return true; }
  void SetProxySearched(bool) override {}
  std::string Proxy() override { return {}; }
  void SetProxy(const std::string&) override {}
  int32_t NotifiedVersion() override { return 0; }
  void SetNotifiedVersion(int32_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string steps = input.ConsumeRandomLengthString(64);
  const std::string document = input.ConsumeRemainingBytesAsString();

  Host host;
  Settings settings;
  TDateTime now = 45000.0;
  size_t pick = 0;
  TAdBanner banner(
      host, settings, [&] { return now; },
      [&](int bound) {
        const auto r = static_cast<unsigned char>(steps.empty() ? 0 : steps[pick++ % steps.size()]);
        return static_cast<int>(r % static_cast<unsigned>(bound));
      });
  banner.FormCreate("");
  banner.FormShow();

  int received = -1;  // ad lines of the list being rotated
  auto deliver = [&] {
    if (!banner.Downloading()) return;
    LoadAdListText(document, *host.list);
    Check(host.list->Count() <= kMaxAdLines);
    banner.WMAdList(1);
    if (banner.AdsRunning()) received = banner.AdList().Count() + banner.ShownAds().Count();
  };
  deliver();
  for (const char c : steps) {
    switch (static_cast<unsigned char>(c) % 6) {
      case 0:
      case 1:
        banner.tmrAdRotateTimer();
        break;
      case 2:
        now += 10.0 / 86400;
        host.startsSinceTick = 0;
        banner.tmrGetAdsTimer();
        break;
      case 3:
        now += 1.0 / 24;
        host.startsSinceTick = 0;
        banner.tmrGetAdsTimer();
        break;
      case 4:
        if (banner.Downloading()) {
          banner.WMAdList(0);
        } else {
          banner.lblAdClick();
        }
        break;
      case 5:
        deliver();
        break;
    }
    Check(banner.CheckInvariants());
    if (banner.AdsRunning() && received >= 0) {
      Check(banner.AdList().Count() + banner.ShownAds().Count() == received);
    }
  }
  return 0;
}
