// The main window's named values that the ad banner, the version notice and
// proxy discovery read and write. The main window implements this over its
// settings component pfsMain (SettingByName with AsString / SetAsString and
// friends), so the logic here never sees the settings library.
//
//   class TMainAdSettings : public TAdSettings {   // in the main window's unit
//     std::string AdUrl() override { return pfsMain->SettingByName("Ad URL")->AsString(); }
//     ...
#pragma once

#include <cstdint>
#include <string>

namespace morvik {

class TAdSettings {
 public:
  virtual ~TAdSettings() = default;

  // "Ad URL": the list address a redirect gave; read by every later download.
  virtual std::string AdUrl() = 0;
  virtual void SetAdUrl(const std::string& value) = 0;

  // "Proxy Searched": proxy discovery has run to its end once.
  virtual bool ProxySearched() = 0;
  virtual void SetProxySearched(bool value) = 0;

  // "Proxy": the proxy text every download uses; empty for a direct connection.
  virtual std::string Proxy() = 0;
  virtual void SetProxy(const std::string& value) = 0;

  // "Notified Version": the newest build the notice has announced; 0 at first.
  virtual int32_t NotifiedVersion() = 0;
  virtual void SetNotifiedVersion(int32_t value) = 0;
};

}  // namespace morvik
