// The ad banner of the main window: what happens to a downloaded ad list, the
// rotation of its ads and the renewal of the list. The main window's handlers
// call it and implement TAdBannerHost for the effects on the screen, the
// timers and the download worker.
//
//   TAdBanner banner(host, settings);          // FormCreate step 3
//   banner.FormCreate(windowsDir);             // FormCreate steps 4 to 6
//   banner.FormShow();                         // then WMAdList, the timers, lblAdClick
//
// STATES (the flags are the design's fields; "download" means a worker runs)
//
//   state     | adFetchDue | adsRunning | tmrAdRotate | download
//   ----------|------------|------------|-------------|---------
//   Searching | false      | false      | off         | no (the desktop is being asked)
//   Fetching  | false      | false      | off         | yes
//   Due       | true       | false      | off         | no
//   Rotating  | false      | true       | on          | no
//   Finished  | false      | false      | off         | no
//
//             FormCreate, first start, no proxy in sources 1 to 6 --> Searching
//                 |                                                    |
//                 |      WMDesktopProxy: the search's outcome stored <-+
//                 |      (or nothing to ask), then the first worker
//                 v
//             FormCreate (first worker, default URL); FormShow clears both flags
//                 |
//                 v        WMAdList(1), first line "#redir": "Ad URL" stored,
//   +------> Fetching <--+ tmrGetAdsTimer at once (the sixth in a row since the last
//   |                    |  tick: Due, and the count starts again)
//   |         |  |  |  | |
//   |         |  |  |  +-+
//   |         |  |  +-- WMAdList(1), empty list ----------------> Finished (until restart)
//   |         |  +-- WMAdList(1), ads: first ad shown, timer on --> Rotating
//   |         +-- WMAdList(0), or a redirect URL over kMaxAdLinkBytes -> Due
//   |                                                               |
//   +--- tmrGetAdsTimer with a usable "Ad URL" (else stays Due) -----+
//        Rotating -- tmrGetAdsTimer more than one hour after adsStarted --> Due
//
// INVARIANTS (CheckInvariants tests them; every public operation keeps them)
//
// 1. At most one download runs. Only tmrGetAdsTimer in Due, FormCreate and
//    WMDesktopProxy start one; WMAdList with wParam 0 or 1 is its end.
// 2. While a download runs, adFetchDue and adsRunning are false, tmrAdRotate is
//    off, and nothing here reads or writes adList: the worker owns it from
//    StartAdDownload until its report. (tmrAdRotateTimer returns at once then,
//    should a late tick arrive.)
// 3. adFetchDue implies that adsRunning is false and tmrAdRotate is off.
// 4. adsRunning implies that tmrAdRotate is on.
// 5. Every ad line received sits in adList or in shownAds, once per copy; a
//    rotation step moves one entry from adList to the end of shownAds, and a
//    cycle's end moves them all back in order. The hourly stop empties shownAds.
// 6. While the desktop is asked for its proxy (Searching) no download runs and
//    none is due: the first download waits for the search's outcome, so that it
//    goes through the proxy the search finds, as after a search that found one
//    at once. The wait is bounded by the helper's time-out, and it holds up no
//    window: the asking runs on a thread of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "ads/adsettings.h"
#include "ads/desktopproxy.h"
#include "platform/core/strings.h"
#include "platform/core/sysutils.h"

namespace morvik {

// The ad worker's report (wParam 1 list delivered, 0 failure) and the version
// check the banner posts to its window; the desktop's proxy answers are in
// (TDesktopProxyThread's report).
inline constexpr uint32_t WM_ADLIST = 0x466;
inline constexpr uint32_t WM_NEWVERSION = 0x467;
inline constexpr uint32_t WM_DESKTOPPROXY = 0x468;

inline constexpr int kAdRotateIntervalMs = 2500;    // tmrAdRotate
inline constexpr int kAdRefreshIntervalMs = 10000;  // tmrGetAds, never disabled
// A rotation ends after more than this much time: exactly one hour is not enough.
inline constexpr int64_t kAdListLifetimeMs = 3600000;

// Redirect lines in a row that are followed at once; the next one waits for the refresh tick,
// after which the count starts again.
inline constexpr int kMaxRedirectsAtOnce = 5;

// Where the first download of every run goes.
extern const char* const kFirstAdListUrl;

// What the main window does for the banner.
class TAdBannerHost {
 public:
  virtual ~TAdBannerHost() = default;
  // Starts a TGetAdThread for url through proxy (empty: direct) that fills list
  // and posts WM_ADLIST to the main window. The worker keeps list alive for as
  // long as it needs it; url is always one IsDownloadUrl accepts.
  virtual void StartAdDownload(const std::string& url, const std::string& proxy,
                               std::shared_ptr<TStringList> list) = 0;
  // Asks the desktop's proxy helper about url on a thread of its own
  // (TDesktopProxyThread): its answers go into `answers`, then WM_DESKTOPPROXY
  // comes to the main window, which calls WMDesktopProxy. False when there is
  // nothing to ask (no helper installed): the desktop has said nothing.
  virtual bool AskDesktopProxy(const std::string& url,
                               std::shared_ptr<TDesktopProxyAnswers> answers) = 0;
  // Posts WM_NEWVERSION (wParam 0, lParam 0) to the main window.
  virtual void PostNewVersion() = 0;
  // lblAd's caption and hint, shown as plain text: they come from outside.
  virtual void SetBanner(const std::string& caption, const std::string& hint) = 0;
  // tmrAdRotate.Enabled.
  virtual void SetRotateTimer(bool enabled) = 0;
  // Opens an http or https link in the user's browser; the outcome is ignored.
  virtual void OpenLink(const std::string& url) = 0;
};

class TAdBanner {
 public:
  using TClock = std::function<TDateTime()>;     // the current local date and time
  using TRandomIndex = std::function<int(int)>;  // uniform in [0, bound), bound >= 1

  enum class TState { Searching, Fetching, Due, Rotating, Finished };

  // clock defaults to Now; random to a generator seeded once from the system.
  TAdBanner(TAdBannerHost& host, TAdSettings& settings, TClock clock = {},
            TRandomIndex random = {});
  TAdBanner(const TAdBanner&) = delete;
  TAdBanner& operator=(const TAdBanner&) = delete;

  // FormCreate steps 4 to 6: proxy discovery when "Proxy Searched" reads false
  // (windowsDir stands for the Windows directory, see FindProxy; the Linux sources
  // are the user's home and the desktop, asked about kFirstAdListUrl), "Proxy" into
  // proxyAddress, then the first download from kFirstAdListUrl. When the search
  // has to ask the desktop, it returns at once (Searching), and steps 5 and 6
  // follow at WMDesktopProxy.
  void FormCreate(const std::string& windowsDir);
  // WM_DESKTOPPROXY: the desktop's answers are in; the search's outcome is stored,
  // then FormCreate's steps 5 and 6 run. Ignored in any state but Searching.
  void WMDesktopProxy();
  // FormShow step 1, the banner's part: clears adFetchDue and adsRunning.
  void FormShow();

  // WM_ADLIST: 1 the list arrived, 0 the download failed, anything else ignored.
  void WMAdList(uintptr_t wParam);
  // tmrAdRotate: the rotation step.
  void tmrAdRotateTimer();
  // tmrGetAds: the refresh step.
  void tmrGetAdsTimer();
  // lblAd's click: opens adLink when it is an http or https URL, else nothing.
  void lblAdClick();

  // The design's fields, for the main window and for tests. AdList() is the
  // worker's while Downloading(): not to be read then.
  const TStringList& AdList() const { return *adList_; }
  const TStringList& ShownAds() const { return shownAds_; }
  const std::string& AdText() const { return adText_; }
  const std::string& AdLink() const { return adLink_; }
  bool AdFetchDue() const { return adFetchDue_; }
  bool AdsRunning() const { return adsRunning_; }
  TDateTime AdsStarted() const { return adsStarted_; }
  const std::string& VersionLine() const { return versionLine_; }
  const std::string& ProxyAddress() const { return proxyAddress_; }
  bool Downloading() const { return downloading_; }
  bool RotateTimerOn() const { return rotateTimerOn_; }

  TState State() const;
  // Invariants 1 to 4 and 6 above; for asserts and tests.
  bool CheckInvariants() const;

 private:
  // FormCreate steps 5 and 6.
  void StartFirstDownload();
  // Starts a download from url when IsDownloadUrl accepts it; otherwise the
  // attempt counts as failed at once and adFetchDue stays set for the next tick.
  void StartDownload(const std::string& url);
  void ShowAd();
  void SetRotateTimer(bool enabled);
  int RandomIndex(int bound);

  TAdBannerHost& host_;
  TAdSettings& settings_;
  TClock clock_;
  TRandomIndex random_;
  std::mt19937 engine_;  // used when no random source was given

  // adList: the lines of the last list received, then the ads not yet shown in
  // this cycle. Shared with the running worker, which clears and fills it on its
  // own thread; touched here only while no download runs (invariant 2).
  std::shared_ptr<TStringList> adList_;
  TStringList shownAds_;        // ads shown in this cycle, in the order shown
  std::string adText_;          // banner text of the ad picked last
  std::string adLink_;          // its link
  bool adFetchDue_ = false;     // a download starts at the next refresh tick
  bool adsRunning_ = false;     // a received list is being rotated
  TDateTime adsStarted_ = 0;    // when that rotation began (local time)
  std::string versionLine_;     // version line of the last list that had one
  std::string proxyAddress_;    // "Proxy" as read in FormCreate; for every download
  bool downloading_ = false;    // a worker runs: from StartAdDownload to its report
  bool rotateTimerOn_ = false;  // what SetRotateTimer last told the host
  int redirectsInRow_ = 0;      // redirect lines followed at once since the last tick or list
  // The desktop's answers while it is asked (Searching): shared with the asking
  // thread, which fills it before WM_DESKTOPPROXY; null in every other state.
  std::shared_ptr<TDesktopProxyAnswers> desktopAnswers_;
};

}  // namespace morvik
