// The main window's named values held in memory, as pfsMain would hold them
// after a restore with nothing stored.
#pragma once

#include <cstdint>
#include <string>

#include "ads/adsettings.h"

namespace morvik::test {

struct FakeAdSettings : TAdSettings {
  std::string adUrl;
  bool proxySearched = false;
  std::string proxy;
  int32_t notifiedVersion = 0;

  std::string AdUrl() override { return adUrl; }
  void SetAdUrl(const std::string& value) override { adUrl = value; }
  bool ProxySearched() override { return proxySearched; }
  void SetProxySearched(bool value) override { proxySearched = value; }
  std::string Proxy() override { return proxy; }
  void SetProxy(const std::string& value) override { proxy = value; }
  int32_t NotifiedVersion() override { return notifiedVersion; }
  void SetNotifiedVersion(int32_t value) override { notifiedVersion = value; }
};

}  // namespace morvik::test
