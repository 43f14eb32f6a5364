/*
 * Compares the build a version line announces with the running build and with the last build
 * already announced. The notice is shown only for a build newer than both, and that build is then
 * recorded.
 */
#include "ads/newversion.h"

#include "ads/adlist.h"
#include "ads/rpos.h"
#include "platform/core/sysutils.h"

namespace morvik {
namespace {

// "CurrentVersion" and one separator: the number starts at the 16th character.
constexpr size_t kBuildOffset = 15;

int32_t IntOrZero(std::string_view text) {
  int32_t value = 0;
  return TryStrToInt(text, value) ? value : 0;
}

}  // namespace

int32_t AnnouncedBuild(std::string_view versionLine) {
  return versionLine.size() > kBuildOffset ? IntOrZero(versionLine.substr(kBuildOffset)) : 0;
}

void CheckNewVersion(std::string_view versionLine, std::string_view fileVersion,
                     TAdSettings& settings, TNewVersionNotice& notice) {
  if (!IsVersionLine(versionLine)) return;
  const int32_t announced = AnnouncedBuild(versionLine);
  const int dot = RPos('.', fileVersion);
  if (dot == 0) return;
  const std::string ownText(fileVersion.substr(static_cast<size_t>(dot)));
  if (IntOrZero(ownText) >= announced) return;
  if (settings.NotifiedVersion() >= announced) return;
  notice.ShowNewVersion(ownText, IntToStr(announced));
  settings.SetNotifiedVersion(announced);
}

}  // namespace morvik
