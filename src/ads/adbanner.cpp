#include "ads/adbanner.h"

#include <cassert>
#include <cmath>

#include "ads/adlist.h"
#include "ads/proxysearch.h"

namespace morvik {

// The maker's server; the path is the French list's.
const char* const kFirstAdListUrl = "http://www.velmarin.example/adlistfr.txt";

TAdBanner::TAdBanner(TAdBannerHost& host, TAdSettings& settings, TClock clock, TRandomIndex random)
    : host_(host),
      settings_(settings),
      clock_(clock ? std::move(clock) : TClock(Now)),
      random_(std::move(random)),
      adList_(std::make_shared<TStringList>()) {
  if (!random_) engine_.seed(std::random_device{}());
}

void TAdBanner::FormCreate(const std::string& windowsDir) {
  if (!settings_.ProxySearched() && !BeginFindProxy(settings_, windowsDir, UserHomeDirectory())) {
    auto answers = std::make_shared<TDesktopProxyAnswers>();
    bool asking = false;
    try {
      asking = host_.AskDesktopProxy(kFirstAdListUrl, answers);
    } catch (const std::exception&) {
      // No thread to ask on: the desktop says nothing, as when the helper fails.
    }
    if (asking) {
      desktopAnswers_ = std::move(answers);
      assert(CheckInvariants());
      return;
    }
    FinishFindProxy(settings_, std::nullopt);
  }
  StartFirstDownload();
}

void TAdBanner::WMDesktopProxy() {
  if (!desktopAnswers_) return;
  const std::shared_ptr<TDesktopProxyAnswers> answers = std::move(desktopAnswers_);  // now null
  FinishFindProxy(settings_, *answers);
  StartFirstDownload();
}

void TAdBanner::StartFirstDownload() {
  proxyAddress_ = settings_.Proxy();
  StartDownload(kFirstAdListUrl);
}

void TAdBanner::FormShow() {
  adFetchDue_ = false;
  adsRunning_ = false;
  assert(CheckInvariants());
}

void TAdBanner::WMAdList(uintptr_t wParam) {
  if (wParam != 0 && wParam != 1) return;
  downloading_ = false;
  if (wParam == 0) {
    redirectsInRow_ = 0;
    adFetchDue_ = true;
    assert(CheckInvariants());
    return;
  }
  TStringList& list = *adList_;
  if (list.Count() == 0) {
    redirectsInRow_ = 0;
    return;  // Finished: nothing more this run
  }
  const std::string first = list.Strings(0);
  if (IsRedirectLine(first)) {
    const std::string url = RedirectUrl(first);
    if (url.size() > kMaxAdLinkBytes) {
      // Capped like an ad link. "Ad URL" keeps the list that led here, fetched again at the
      // next tick as after a failed download.
      redirectsInRow_ = 0;
      adFetchDue_ = true;
      assert(CheckInvariants());
      return;
    }
    settings_.SetAdUrl(url);
    adFetchDue_ = true;
    // A list that redirects to itself would otherwise be fetched back to back for the
    // whole run; past a few in a row, the next one waits for the refresh tick, and the hops
    // after that tick are counted afresh.
    if (redirectsInRow_ < kMaxRedirectsAtOnce) {
      ++redirectsInRow_;
      tmrGetAdsTimer();
    } else {
      redirectsInRow_ = 0;
    }
    assert(CheckInvariants());
    return;
  }
  redirectsInRow_ = 0;
  if (IsVersionLine(first)) {
    versionLine_ = first;
    list.Delete(0);
    host_.PostNewVersion();
  }
  tmrAdRotateTimer();
  SetRotateTimer(true);
  adsRunning_ = true;
  adsStarted_ = clock_();
  assert(CheckInvariants());
}

void TAdBanner::tmrAdRotateTimer() {
  if (downloading_) return;  // the worker owns adList (invariant 2)
  TStringList& list = *adList_;
  if (list.Count() == 0) {
    if (shownAds_.Count() == 0) return;  // nothing to show at all
    // A cycle has ended: every ad takes its turn again.
    list.AddStrings(shownAds_);
    shownAds_.Clear();
  }
  const int index = RandomIndex(list.Count());
  const std::string line = list.Strings(index);
  TAdFields ad = ParseAdLine(line);
  if (ad.valid) {
    adText_ = std::move(ad.text);
    adLink_ = std::move(ad.link);
  }
  ShowAd();
  list.Delete(index);
  shownAds_.Add(line);
}

void TAdBanner::tmrGetAdsTimer() {
  if (adFetchDue_) {
    StartDownload(settings_.AdUrl());
    return;
  }
  if (!adsRunning_) return;
  // Whole milliseconds, so that the clock's floating-point days cannot make
  // exactly one hour look like a little more.
  const auto elapsedMs = std::llround((clock_() - adsStarted_) * 86400000.0);
  if (elapsedMs <= kAdListLifetimeMs) return;
  SetRotateTimer(false);
  shownAds_.Clear();
  adsRunning_ = false;
  adFetchDue_ = true;
  assert(CheckInvariants());
}

void TAdBanner::lblAdClick() {
  if (IsWebUrl(adLink_)) host_.OpenLink(adLink_);
}

TAdBanner::TState TAdBanner::State() const {
  if (desktopAnswers_) return TState::Searching;
  if (downloading_) return TState::Fetching;
  if (adFetchDue_) return TState::Due;
  if (adsRunning_) return TState::Rotating;
  return TState::Finished;
}

bool TAdBanner::CheckInvariants() const {
  if (desktopAnswers_ && (downloading_ || adFetchDue_ || adsRunning_ || rotateTimerOn_))
    return false;
  if (downloading_ && (adFetchDue_ || adsRunning_ || rotateTimerOn_)) return false;
  if (adFetchDue_ && (adsRunning_ || rotateTimerOn_)) return false;
  if (adsRunning_ && !rotateTimerOn_) return false;
  return true;
}

void TAdBanner::StartDownload(const std::string& url) {
  assert(!downloading_ && "a second ad download while one runs");
  if (!IsDownloadUrl(url)) {
    adFetchDue_ = true;
    return;
  }
  host_.StartAdDownload(url, proxyAddress_, adList_);  // when it throws, the next tick tries again
  adFetchDue_ = false;
  downloading_ = true;
  assert(CheckInvariants());
}

void TAdBanner::ShowAd() {
  if (adText_.empty() || adLink_.empty()) return;
  host_.SetBanner(" " + adText_, adText_);
}

void TAdBanner::SetRotateTimer(bool enabled) {
  rotateTimerOn_ = enabled;
  host_.SetRotateTimer(enabled);
}

int TAdBanner::RandomIndex(int bound) {
  if (random_) {
    const int index = random_(bound);
    assert(index >= 0 && index < bound && "random source out of range");
    return index;
  }
  return std::uniform_int_distribution<int>(0, bound - 1)(engine_);
}

}  // namespace morvik
