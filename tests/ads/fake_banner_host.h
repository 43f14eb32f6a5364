// The main window's side of the ad banner, recorded: the downloads started, the desktop asked,
// the captions shown.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ads/adbanner.h"

namespace morvik::test {

// Records each banner request instead of acting on it, so a test can later check what was
// downloaded, asked, posted, shown and opened.
struct FakeBannerHost : TAdBannerHost {
  struct Download {
    std::string url, proxy;
    // Holding the shared pointer keeps the caller's list alive for as long as this record exists.
    std::shared_ptr<TStringList> list;
  };
  struct DesktopAsk {
    std::string url;
    std::shared_ptr<TDesktopProxyAnswers> answers;
  };
  std::vector<Download> downloads;
  bool helperInstalled = true;  // false: AskDesktopProxy has nothing to ask
  std::vector<DesktopAsk> desktopAsks;
  int newVersionPosts = 0;
  std::vector<std::string> captions;
  std::string hint;
  bool rotateTimer = false;
  std::vector<std::string> opened;

  void StartAdDownload(const std::string& url, const std::string& proxy,
                       std::shared_ptr<TStringList> list) override {
    downloads.push_back({url, proxy, std::move(list)});
  }
  bool AskDesktopProxy(const std::string& url,
                       std::shared_ptr<TDesktopProxyAnswers> answers) override {
    // No ask is recorded in this case, so desktopAsks stays empty and the caller sees false.
    if (!helperInstalled) return false;
    desktopAsks.push_back({url, std::move(answers)});
    return true;
  }
  void PostNewVersion() override { ++newVersionPosts; }
  void SetBanner(const std::string& caption, const std::string& h) override {
    captions.push_back(caption);
    // Every caption is appended, but only the most recent hint is kept.
    hint = h;
  }
  // Only the last setting is kept, not the sequence of calls.
  void SetRotateTimer(bool enabled) override { rotateTimer = enabled; }
  void OpenLink(const std::string& url) override { opened.push_back(url); }
};

}  // namespace morvik::test
