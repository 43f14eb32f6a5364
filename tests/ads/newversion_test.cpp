/*
 * Tests CheckNewVersion, which reads a "CurrentVersion N" line and compares N with the build text
 * at the end of the running file version and with the settings' notifiedVersion. When N is newer,
 * it calls the notice's ShowNewVersion once and stores N as notifiedVersion. FakeNotice records
 * those calls, and FakeAdSettings carries notifiedVersion from one call to the next, which is what
 * keeps a repeat from showing again.
 */
#include "ads/newversion.h"

#include <gtest/gtest.h>

#include <vector>

#include "ads/fake_ad_settings.h"

namespace morvik {
namespace {

// Running file version; its final field, 39, is the build each row compares against unless the row
// gives its own file version.
constexpr const char* kRunning = "1.0.0.39";

// Records each ShowNewVersion call in order instead of showing anything, so a test sees how many
// notices there were and both texts each one got.
struct FakeNotice : TNewVersionNotice {
  struct Shown {
    std::string current, announced;
    bool operator==(const Shown&) const = default;
  };
  std::vector<Shown> shown;
  void ShowNewVersion(const std::string& current, const std::string& announced) override {
    shown.push_back({current, announced});
  }
};

// A higher build moves notifiedVersion up and shows again.
TEST(NewVersion, EachBuildIsAnnouncedOnce) {
  test::FakeAdSettings settings;
  FakeNotice notice;
  CheckNewVersion("CurrentVersion 40", kRunning, settings, notice);
  EXPECT_EQ(notice.shown, (std::vector<FakeNotice::Shown>{{"39", "40"}}));
  EXPECT_EQ(settings.notifiedVersion, 40);
  // notifiedVersion is already 40, so this call records nothing new.
  CheckNewVersion("CurrentVersion 40", kRunning, settings, notice);  // an hour later
  EXPECT_EQ(notice.shown.size(), 1u);
  CheckNewVersion("CurrentVersion 41", kRunning, settings, notice);
  EXPECT_EQ(notice.shown.back(), (FakeNotice::Shown{"39", "41"}));
  EXPECT_EQ(settings.notifiedVersion, 41);
}

// Every row starts from fresh settings holding the row's notifiedVersion. It must either show
// exactly one notice with the given texts or leave notifiedVersion as it was.
TEST(NewVersion, ConversionRules) {
  struct Row {
    const char* name;
    const char* line;
    const char* fileVersion;
    int32_t notified;
    bool shown;
    const char* current;
    const char* announced;
  } rows[] = {
      {"same build", "CurrentVersion 39", kRunning, 0, false, "", ""},
      {"older build", "CurrentVersion 12", kRunning, 0, false, "", ""},
      {"negative", "CurrentVersion -5", kRunning, 0, false, "", ""},
      {"two blanks", "CurrentVersion  40", kRunning, 0, true, "39", "40"},
      {"other separator", "CurrentVersion:40", kRunning, 0, true, "39", "40"},
      {"extra character", "CurrentVersion =40", kRunning, 0, false, "", ""},
      {"trailing blank", "CurrentVersion 40 ", kRunning, 0, false, "", ""},
      {"not at the start", "Version: CurrentVersion 40", kRunning, 0, false, "", ""},
      {"leading zeros", "CurrentVersion 040", kRunning, 0, true, "39", "40"},
      {"hexadecimal", "CurrentVersion $28", kRunning, 0, true, "39", "40"},
      {"beyond 32 bits", "CurrentVersion 99999999999", kRunning, 0, false, "", ""},
      {"mark only", "CurrentVersion", kRunning, 0, false, "", ""},
      {"no mark", "currentversion 40", kRunning, 0, false, "", ""},
      {"stored 45, announced 44", "CurrentVersion 44", kRunning, 45, false, "", ""},
      {"stored equal", "CurrentVersion 44", kRunning, 44, false, "", ""},
      {"version without a dot", "CurrentVersion 40", "39", 0, false, "", ""},
      {"build text not a number", "CurrentVersion 1", "1.0.0.beta", 0, true, "beta", "1"},
      {"build text as found", "CurrentVersion 40", "1.0.0. 39", 0, true, " 39", "40"},
  };
  // The rows show the conversion. Any one character may follow the mark, and the rest must convert
  // whole: " 40", "040" and "$28" all give 40, while "=40", a trailing blank or a value beyond 32
  // bits give nothing.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    test::FakeAdSettings settings;
    settings.notifiedVersion = r.notified;
    FakeNotice notice;
    CheckNewVersion(r.line, r.fileVersion, settings, notice);
    if (r.shown) {
      EXPECT_EQ(notice.shown, (std::vector<FakeNotice::Shown>{{r.current, r.announced}}));
      // The stored value is what AnnouncedBuild reads from the same line, e.g. 40 for both "040"
      // and "$28".
      EXPECT_EQ(settings.notifiedVersion, AnnouncedBuild(r.line));
    } else {
      EXPECT_TRUE(notice.shown.empty());
      EXPECT_EQ(settings.notifiedVersion, r.notified);
    }
  }
}

}  // namespace
}  // namespace morvik
