// This test program carries no version block: the about box then shows no version.
#include <gtest/gtest.h>

#include <memory>

#include "about_app.h"
#include "app/about/help.h"
#include "platform/shell/versioninfo.h"
#include "support/temp_xdg.h"

namespace morvik {
namespace {

TEST(HelpWithoutVersionTest, VersionLabelStaysEmptyAndNothingIsRaised) {
  testing::EnsureAboutApp();
  test::TempXdg xdg;
  std::unique_ptr<TfrmHelp, void (*)(TfrmHelp*)> form(new TfrmHelp(nullptr),
                                                      [](TfrmHelp* f) { TCustomForm::Free(f); });
  // The reader itself refuses this file ...
  TStVersionInfo reader(nullptr);
  reader.SetFileName(ModuleFileName());
  EXPECT_THROW(reader.FileVersion(), EVersionInfoError);
  // ... and the box shows without a version, its label still ending at 263.
  EXPECT_NO_THROW(form->Show());
  EXPECT_TRUE(form->Showing());
  EXPECT_EQ(form->lblVersion->GetCaption(), "");
  EXPECT_EQ(form->lblVersion->GetLeft() + form->lblVersion->GetWidth(), 263);
}

}  // namespace
}  // namespace morvik
