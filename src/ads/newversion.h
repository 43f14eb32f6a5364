// The new-version check that runs when the main window handles WM_NEWVERSION:
// a build newer than the running one, announced by an ad list's version line
// and not announced before, is shown once in the notice window and remembered
// in "Notified Version", which only grows.
//
//   CheckNewVersion(banner.VersionLine(), verMain->FileVersion(), settings, news);
//   // "CurrentVersion 40" with FileVersion "1.0.0.39": news shows "39" and "40"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ads/adsettings.h"

namespace morvik {

// What the notice window does for the check (steps 7 to 9 of WMNewVersion).
class TNewVersionNotice {
 public:
  virtual ~TNewVersionNotice() = default;
  // lblCurVer := current, lblNewVer := announced; a beep (MB_ICONINFORMATION);
  // frmNews shown without waiting.
  virtual void ShowNewVersion(const std::string& current, const std::string& announced) = 0;
};

// The build a version line announces: the line from its 16th character on,
// converted by the platform's rule (StrToInt); 0 when it does not convert.
int32_t AnnouncedBuild(std::string_view versionLine);

// WMNewVersion: versionLine is the banner's last version line, fileVersion the
// running program's FileVersion text ("1.0.0.39"). Does nothing unless the line
// holds "CurrentVersion", the version text holds a ".", and the announced build
// is greater than both the running build (the text after the last ".", 0 when
// it does not convert) and "Notified Version"; then shows the notice with the
// running build's text as found and the announced build in decimal, and sets
// "Notified Version" to it.
void CheckNewVersion(std::string_view versionLine, std::string_view fileVersion,
                     TAdSettings& settings, TNewVersionNotice& notice);

}  // namespace morvik
