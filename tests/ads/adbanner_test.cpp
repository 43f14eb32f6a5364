#include "ads/adbanner.h"
#include "ads/adlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "ads/fake_ad_settings.h"
#include "ads/fake_banner_host.h"

namespace morvik {
namespace {

using State = TAdBanner::TState;

constexpr TDateTime kOneHour = 1.0 / 24;
constexpr TDateTime kTenSeconds = 10.0 / 86400;

using FakeHost = test::FakeBannerHost;

class AdBannerTest : public ::testing::Test {
 protected:
  AdBannerTest() {
    settings.proxySearched = true;  // discovery is proxysearch_test's
    settings.proxy = "cache.example:3128";
    banner.FormCreate("");
    banner.FormShow();
  }

  // The running worker delivers doc and reports it.
  void Deliver(std::string_view doc) {
    ASSERT_TRUE(banner.Downloading());
    host.downloads.back().list->SetText(doc);
    Report(1);
  }
  void Report(uintptr_t wParam) {
    banner.WMAdList(wParam);
    ASSERT_TRUE(banner.CheckInvariants());
  }
  void Rotate(int steps = 1) {
    for (int i = 0; i < steps; ++i) {
      banner.tmrAdRotateTimer();
      ASSERT_TRUE(banner.CheckInvariants());
    }
  }
  void Tick() {
    now += kTenSeconds;
    banner.tmrGetAdsTimer();
    ASSERT_TRUE(banner.CheckInvariants());
  }
  // Every ad line received, wherever the rotation has put it.
  std::multiset<std::string> AllAds() const {
    std::multiset<std::string> all;
    for (int i = 0; i < banner.AdList().Count(); ++i) all.insert(banner.AdList().Strings(i));
    for (int i = 0; i < banner.ShownAds().Count(); ++i) all.insert(banner.ShownAds().Strings(i));
    return all;
  }
  // The captions shown by the last n steps.
  std::multiset<std::string> LastCaptions(size_t n) const {
    return {host.captions.end() - static_cast<std::ptrdiff_t>(n), host.captions.end()};
  }

  FakeHost host;
  test::FakeAdSettings settings;
  TDateTime now = 45000.5;
  std::mt19937 engine{7};
  TAdBanner banner{
      host, settings, [this] { return now; },
      [this](int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(engine); }};
};

TEST_F(AdBannerTest, FirstDownloadUsesTheDefaultListAndTheStoredProxy) {
  ASSERT_EQ(host.downloads.size(), 1u);
  EXPECT_EQ(host.downloads[0].url, kFirstAdListUrl);
  EXPECT_EQ(host.downloads[0].proxy, "cache.example:3128");
  EXPECT_EQ(banner.State(), State::Fetching);
  EXPECT_FALSE(host.rotateTimer);
}

TEST_F(AdBannerTest, RedirectStoresTheUrlAndDownloadsAtOnce) {
  Deliver("#redir http://b.example/liste.txt\r\nA|Pub|http://a.example/\r\nCurrentVersion 99\r\n");
  EXPECT_EQ(settings.adUrl, "http://b.example/liste.txt");
  ASSERT_EQ(host.downloads.size(), 2u);
  EXPECT_EQ(host.downloads[1].url, "http://b.example/liste.txt");
  EXPECT_EQ(host.downloads[1].proxy, "cache.example:3128");
  EXPECT_EQ(banner.State(), State::Fetching);
  EXPECT_TRUE(host.captions.empty());
  EXPECT_EQ(host.newVersionPosts, 0);
  EXPECT_EQ(banner.VersionLine(), "");
}

// A redirect to something that is not an http(s) URL is stored as the list
// says, but never downloaded: every tick finds it due and tries the setting again.
TEST_F(AdBannerTest, RedirectToAnUnusableUrlIsRetriedEveryTickWithoutDownloading) {
  struct Row {
    const char* firstLine;
    const char* stored;
  } rows[] = {{"#redir  http://b.example/l.txt", " http://b.example/l.txt"},
              {"#redir", ""},
              {"#redir file:///etc/passwd", "file:///etc/passwd"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.firstLine);
    const size_t before = host.downloads.size();
    Deliver(r.firstLine);
    EXPECT_EQ(settings.adUrl, r.stored);
    EXPECT_EQ(banner.State(), State::Due);
    Tick();
    Tick();
    EXPECT_EQ(host.downloads.size(), before);
    EXPECT_EQ(banner.State(), State::Due);
    settings.adUrl = "http://c.example/l.txt";  // as a later start would read it
    Tick();
    ASSERT_EQ(host.downloads.size(), before + 1);
    EXPECT_EQ(host.downloads.back().url, "http://c.example/l.txt");
  }
}

// A redirect URL is capped like an ad link. A longer one is dropped: "Ad URL" keeps the list
// that worked and the report counts as a failed download, retried at the next tick.
TEST_F(AdBannerTest, OverlongRedirectUrlIsNeitherStoredNorFetched) {
  const std::string base = "http://b.example/";
  const std::string longest = base + std::string(kMaxAdLinkBytes - base.size(), 'a');
  settings.adUrl = "http://c.example/l.txt";
  Deliver("#redir " + longest + "a\r\n");
  EXPECT_EQ(settings.adUrl, "http://c.example/l.txt");
  EXPECT_EQ(host.downloads.size(), 1u);
  EXPECT_EQ(banner.State(), State::Due);
  Tick();
  ASSERT_EQ(host.downloads.size(), 2u);
  EXPECT_EQ(host.downloads.back().url, "http://c.example/l.txt");

  Deliver("#redir " + longest + "\r\n");
  EXPECT_EQ(settings.adUrl, longest);
  ASSERT_EQ(host.downloads.size(), 3u);
  EXPECT_EQ(host.downloads.back().url, longest);
}

TEST_F(AdBannerTest, RedirectWithoutASchemeIsDownloadedAsHttp) {
  Deliver("#redir 127.0.0.1/noscheme.txt\r\n");
  EXPECT_EQ(settings.adUrl, "127.0.0.1/noscheme.txt");
  ASSERT_EQ(host.downloads.size(), 2u);
  EXPECT_EQ(host.downloads[1].url, "127.0.0.1/noscheme.txt");
  EXPECT_EQ(banner.State(), State::Fetching);
}

// A list that redirects to itself must not be fetched back to back for the whole run: five
// redirect lines in a row are followed at once, the sixth waits for the refresh tick, and the
// count starts again after that tick: five more at once, then the next tick.
TEST_F(AdBannerTest, RedirectLinesInARowAreFollowedAtOnceFiveTimesPerTick) {
  const std::string self = "#redir http://b.example/self.txt\r\n";
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (int i = 1; i <= kMaxRedirectsAtOnce; ++i) {
      SCOPED_TRACE(i);
      const size_t before = host.downloads.size();
      Deliver(self);
      EXPECT_EQ(host.downloads.size(), before + 1) << "followed at once";
      EXPECT_EQ(banner.State(), State::Fetching);
    }
    const size_t before = host.downloads.size();
    Deliver(self);
    EXPECT_EQ(banner.State(), State::Due);
    EXPECT_EQ(host.downloads.size(), before) << "waits for the tick";
    Tick();
    EXPECT_EQ(host.downloads.size(), before + 1);
  }
  // A list of ads ends the run of redirects: the next redirect is followed at once again.
  Deliver("1|Pub|http://a.example/\r\n");
  EXPECT_EQ(banner.State(), State::Rotating);
  now += kOneHour + kTenSeconds;
  Tick();
  Tick();
  const size_t before = host.downloads.size();
  Deliver(self);
  EXPECT_EQ(host.downloads.size(), before + 1);
  EXPECT_EQ(banner.State(), State::Fetching);
}

TEST_F(AdBannerTest, MarksOnLaterLinesAreAdLines) {
  Deliver("1|Premier|http://a.example/1\n#redir http://x.example/\nCurrentVersion 99\n");
  EXPECT_EQ(banner.State(), State::Rotating);
  EXPECT_EQ(settings.adUrl, "");
  EXPECT_EQ(banner.VersionLine(), "");
  EXPECT_EQ(host.newVersionPosts, 0);
  EXPECT_EQ(AllAds(),
            (std::multiset<std::string>{"1|Premier|http://a.example/1", "#redir http://x.example/",
                                        "CurrentVersion 99"}));
  Rotate(3);
  // The two marked lines have one field each: only the real ad ever shows.
  for (const std::string& c : host.captions) EXPECT_EQ(c, " Premier");
}

TEST_F(AdBannerTest, VersionLineLeavesTheListAndTheTwoAdsRotate) {
  Deliver("CurrentVersion 40\r\nA|Un|http://a.example/1\r\nB|Deux|http://a.example/2\r\n");
  EXPECT_EQ(banner.VersionLine(), "CurrentVersion 40");
  EXPECT_EQ(host.newVersionPosts, 1);
  EXPECT_EQ(AllAds(),
            (std::multiset<std::string>{"A|Un|http://a.example/1", "B|Deux|http://a.example/2"}));
  ASSERT_EQ(host.captions.size(), 1u);  // the first ad shows at once
  EXPECT_TRUE(host.rotateTimer);
  EXPECT_EQ(banner.State(), State::Rotating);
  EXPECT_EQ(banner.AdsStarted(), now);
  Rotate();
  EXPECT_EQ(LastCaptions(2), (std::multiset<std::string>{" Un", " Deux"}));
}

TEST_F(AdBannerTest, OneAdShowsEveryStep) {
  Deliver("x|Seule|https://a.example/\r\n");
  Rotate(4);
  EXPECT_EQ(host.captions, std::vector<std::string>(5, " Seule"));
  EXPECT_EQ(host.hint, "Seule");
}

TEST_F(AdBannerTest, EachCycleShowsEveryLineOnce) {
  struct Row {
    const char* name;
    const char* doc;
    std::multiset<std::string> cycle;
  } rows[] = {
      {"three ads",
       "1|Un|http://a/1\n2|Deux|http://a/2\n3|Trois|http://a/3\n",
       {" Un", " Deux", " Trois"}},
      {"two identical ads",
       "1|Même|http://a/1\n1|Même|http://a/1\n2|Autre|http://a/2\n",
       {" Même", " Même", " Autre"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    if (!banner.Downloading()) {  // a second row: start over with a new download
      now += kOneHour + kTenSeconds;
      settings.adUrl = "http://b.example/l.txt";
      Tick();
      Tick();
    }
    host.captions.clear();
    Deliver(r.doc);
    Rotate(2);
    EXPECT_EQ(LastCaptions(3), r.cycle);
    EXPECT_EQ(banner.AdList().Count(), 0);
    Rotate(3);
    EXPECT_EQ(LastCaptions(3), r.cycle);
    EXPECT_EQ(banner.ShownAds().Count(), 3);
  }
}

TEST_F(AdBannerTest, FourFieldsAndBlanksAroundThem) {
  Deliver(" 1 |  Texte  | http://l.example/p |quatre\r\n");
  EXPECT_EQ(host.captions, std::vector<std::string>{" Texte"});
  EXPECT_EQ(host.hint, "Texte");
  EXPECT_EQ(banner.AdLink(), "http://l.example/p");
  banner.lblAdClick();
  EXPECT_EQ(host.opened, std::vector<std::string>{"http://l.example/p"});
}

TEST_F(AdBannerTest, AdWithoutLinkOrFieldsKeepsTheBanner) {
  Deliver("1|Premier|http://a.example/1\r\n");
  // The next list, after the hour: the first ad stays on the banner throughout.
  settings.adUrl = "http://b.example/l.txt";
  now += kOneHour + kTenSeconds;
  Tick();
  Tick();
  Deliver("2|Second|\r\ntexte seul\r\n");
  const std::vector<std::string> shown{" Premier"};
  Rotate(3);
  EXPECT_EQ(host.captions, shown);
  EXPECT_EQ(banner.AdText(), "Second");
  EXPECT_EQ(banner.AdLink(), "");
  banner.lblAdClick();  // an empty link opens nothing
  EXPECT_TRUE(host.opened.empty());
}

TEST_F(AdBannerTest, ClickOpensOnlyWebLinks) {
  Deliver("1|Fichier|file:///etc/passwd\r\n");
  EXPECT_EQ(banner.AdLink(), "file:///etc/passwd");
  banner.lblAdClick();
  EXPECT_TRUE(host.opened.empty());
}

TEST_F(AdBannerTest, RotationEndsAtTheFirstTickAfterOneHour) {
  settings.adUrl = "http://b.example/l.txt";
  Deliver("1|Un|http://a/1\n2|Deux|http://a/2\n3|Trois|http://a/3\n");
  Rotate();  // two shown, one left in this cycle
  const TDateTime started = now;
  now = started + kOneHour - kTenSeconds;
  Tick();  // exactly one hour: not yet
  EXPECT_EQ(banner.State(), State::Rotating);
  const size_t captions = host.captions.size();
  Tick();
  EXPECT_EQ(banner.State(), State::Due);
  EXPECT_FALSE(host.rotateTimer);
  EXPECT_EQ(banner.ShownAds().Count(), 0);
  EXPECT_EQ(banner.AdList().Count(), 1);  // the rest of the interrupted cycle
  EXPECT_EQ(host.captions.size(), captions);
  EXPECT_EQ(host.downloads.size(), 1u);
  Tick();
  ASSERT_EQ(host.downloads.size(), 2u);
  EXPECT_EQ(host.downloads[1].url, "http://b.example/l.txt");
  EXPECT_EQ(banner.State(), State::Fetching);
}

TEST_F(AdBannerTest, FailureIsRetriedEveryTickWithTheCurrentAdUrl) {
  settings.adUrl = "http://b.example/l.txt";
  for (int attempt = 1; attempt <= 3; ++attempt) {
    Report(0);
    EXPECT_EQ(banner.State(), State::Due);
    Tick();
    ASSERT_EQ(host.downloads.size(), 1u + static_cast<size_t>(attempt));
    EXPECT_EQ(host.downloads.back().url, "http://b.example/l.txt");
    EXPECT_EQ(banner.State(), State::Fetching);
  }
  Tick();  // nothing is due while a download runs
  EXPECT_EQ(host.downloads.size(), 4u);
}

TEST_F(AdBannerTest, EmptyListEndsTheDownloadsForTheRun) {
  Deliver("");
  EXPECT_EQ(banner.State(), State::Finished);
  for (int i = 0; i < 400; ++i) Tick();
  EXPECT_EQ(host.downloads.size(), 1u);
  EXPECT_TRUE(host.captions.empty());
}

TEST_F(AdBannerTest, ListOfOnlyAVersionLineRotatesNothing) {
  Deliver("CurrentVersion 40\r\n");
  EXPECT_EQ(host.newVersionPosts, 1);
  EXPECT_EQ(banner.State(), State::Rotating);
  Rotate(3);
  EXPECT_TRUE(host.captions.empty());
  EXPECT_EQ(banner.AdList().Count() + banner.ShownAds().Count(), 0);
}

TEST_F(AdBannerTest, OtherReportsAndLateRotationTicksLeaveTheWorkersListAlone) {
  host.downloads.back().list->SetText("rempli par le worker\n");
  Report(2);
  EXPECT_EQ(banner.State(), State::Fetching);
  Rotate();
  EXPECT_EQ(banner.AdList().Count(), 1);
  EXPECT_EQ(banner.ShownAds().Count(), 0);
}

TEST(AdBanner, DefaultClockAndRandomSourceWork) {
  FakeHost host;
  test::FakeAdSettings settings;
  settings.proxySearched = true;
  TAdBanner banner(host, settings);
  banner.FormCreate("");
  host.downloads.back().list->SetText("1|Un|http://a/1\n2|Deux|http://a/2\n");
  const TDateTime before = Now();
  banner.WMAdList(1);
  banner.tmrAdRotateTimer();
  EXPECT_GE(banner.AdsStarted(), before);
  EXPECT_EQ(std::multiset<std::string>(host.captions.begin(), host.captions.end()),
            (std::multiset<std::string>{" Un", " Deux"}));
}

}  // namespace
}  // namespace morvik
