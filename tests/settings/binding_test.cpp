/*
 * Checks how a TPSetting reaches the property named by its dotted BoundProperty path on a loaded
 * test form. Reading gives text, numbers, string lists or hidden objects, and writing converts
 * back only for value kinds the property accepts. Each test binds fresh settings through Bound,
 * then compares what the setting reports with the live component found by name. The first path
 * segment names a component of the form, or the form itself when it matches the form's name, and
 * later segments walk properties and sub-objects. An unresolved path reads as empty and drops
 * writes.
 */
#include <gtest/gtest.h>

#include "settings/psetting.h"
#include "test_components.h"

namespace morvik {
namespace {

class BindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The decimal separator is pinned before each test so that "0.25" in the numeric test is read
    // the same whatever the format settings were.
    FormatSettings().DecimalSeparator = '.';
    // A new form per test, so values written by one test never reach the next; freeing the form
    // also frees every setting Bound created on it.
    form = LoadTestForm();
  }
  // Nothing is read here; the path is resolved on each access, which is why later live changes and
  // renames show through.
  TPSetting* Bound(const std::string& path) {
    auto* s = new TPSetting(form.get());  // owned by the form, as declared settings are
    s->BoundProperty = path;
    return s;
  }
  template <class T>
  T* Find(const char* name) {
    // Yields null when no component has that name or when it is not a T.
    return dynamic_cast<T*>(form->FindComponent(name));
  }
  std::unique_ptr<TTestForm> form;
};

TEST_F(BindingTest, BooleanOfAComponentOwnedByTheForm) {
  TPSetting* s = Bound("mniShowToolbar.Checked");
  // Booleans read as the text names True and False.
  EXPECT_EQ(s->AsString(), "True");
  s->SetAsString("False");
  EXPECT_FALSE(Find<TTestMenuItem>("mniShowToolbar")->Checked);
  Find<TTestMenuItem>("mniShowToolbar")->Checked = true;
  EXPECT_TRUE(s->AsBoolean()) << "a bound setting reads the live value";
  s->SetAsBoolean(false);  // the element name "False" reaches the property
  EXPECT_FALSE(Find<TTestMenuItem>("mniShowToolbar")->Checked);
}

TEST_F(BindingTest, LeadingFormNameNamesTheFormItself) {
  TPSetting* s = Bound("frmMain.FormStyle");
  EXPECT_EQ(s->AsString(), "fsStayOnTop");
  // Element names match case-insensitively, so "FSNORMAL" selects fsNormal.
  s->SetAsString("FSNORMAL");
  EXPECT_EQ(form->FormStyle, TTestStyle::fsNormal);
  s->SetAsString("fsNothing");  // no such element: the property keeps its value
  EXPECT_EQ(form->FormStyle, TTestStyle::fsNormal);

  // After the rename the leading "frmMain" no longer names the form, is looked up as a component,
  // finds none, and the setting reads empty.
  form->SetName("frmOther");
  EXPECT_EQ(s->AsString(), "") << "on another form the path names no component";
}

TEST_F(BindingTest, StringListThroughItsDefinedPropertyIsHidden) {
  // Going through the Strings segment gives the list object itself rather than text, so the value
  // is hidden and writing it back is skipped.
  TPSetting* s = Bound("lstCustom.Items.Strings");
  s->ReadBoundProperty();
  EXPECT_EQ(s->Value.Kind, pvkHidden);
  EXPECT_EQ(s->Value.Object, &Find<TTestListBox>("lstCustom")->Items);
  s->WriteBoundProperty();  // does nothing for a hidden value
  EXPECT_EQ(Find<TTestListBox>("lstCustom")->Items.Count(), 2);
}

TEST_F(BindingTest, StringListAsCommaText) {
  TPSetting* s = Bound("lstCustom.Items");
  // Without the Strings segment the list reads as its comma text and the value kind becomes
  // pvkStrings.
  EXPECT_EQ(s->AsString(), "640x480,800x600");
  EXPECT_EQ(s->Value.Kind, pvkStrings);
  TStringList replacement{"1280x720", "a b"};
  s->SetAsStrings(replacement);
  EXPECT_TRUE(Find<TTestListBox>("lstCustom")->Items.Equals(replacement));
  s->SetAsString("single");  // another kind adds one item
  // The comma text quotes "a b" because of its space, and "single" is appended after the two items
  // that replaced the designed ones.
  EXPECT_EQ(Find<TTestListBox>("lstCustom")->Items.GetCommaText(), "1280x720,\"a b\",single");
}

TEST_F(BindingTest, NumbersAreWrittenOnlyFromNumericValues) {
  TTestListBox* list = Find<TTestListBox>("lstCustom");
  TPSetting* s = Bound("lstCustom.ItemHeight");
  // A boolean is not numeric, so ItemHeight keeps its designed 13.
  s->SetAsBoolean(true);
  EXPECT_EQ(list->ItemHeight, 13);
  s->SetAsString("12");
  EXPECT_EQ(list->ItemHeight, 12);
  // Non-numeric text is ignored as well, leaving 12.
  s->SetAsString("abc");
  EXPECT_EQ(list->ItemHeight, 12);
  // 7.9 is truncated toward zero to 7 for the integer property, and the setting then reads 7 back.
  s->SetAsFloat(7.9L);
  EXPECT_EQ(list->ItemHeight, 7);
  EXPECT_EQ(s->AsInteger(), 7);

  TPSetting* ratio = Bound("lstCustom.Ratio");
  ratio->SetAsString("0.25");
  EXPECT_EQ(list->Ratio, 0.25);
  ratio->SetAsDateTime(3.5);
  EXPECT_EQ(list->Ratio, 0.25) << "a date-time is not written into a float property";
}

TEST_F(BindingTest, SetTextIgnoresCaseAndUnknownNames) {
  TPSetting* s = Bound("frmMain.BorderIcons");
  EXPECT_EQ(s->AsString(), "biSystemMenu,biMinimize,biMaximize");
  // Names match case-insensitively and biPurple names no element, so only biHelp and biSystemMenu
  // are set.
  s->SetAsString("BIHELP,bisystemmenu,biPurple");
  EXPECT_EQ(form->BorderIcons, (TTestIcons{TTestIcon::biSystemMenu, TTestIcon::biHelp}));
  // Empty text clears the set.
  s->SetAsString("");
  EXPECT_TRUE(form->BorderIcons.Empty());
  s->SetAsInteger(3);  // only text is written into a set
  EXPECT_TRUE(form->BorderIcons.Empty());
}

TEST_F(BindingTest, ComponentReferencesByName) {
  TPSetting* s = Bound("frmMain.PopupMenu");
  s->ReadBoundProperty();
  EXPECT_EQ(s->Value.Kind, pvkEmpty) << "a null reference reads as empty";
  // Text is looked up as a component name on the form; the component found becomes the reference
  // and reads back as its name.
  s->SetAsString("mniAlwaysOnTop");
  EXPECT_EQ(form->PopupMenu, form->FindComponent("mniAlwaysOnTop"));
  EXPECT_EQ(s->AsString(), "mniAlwaysOnTop");
  // An unknown name leaves the existing reference in place.
  s->SetAsString("nothing");
  EXPECT_EQ(form->PopupMenu, form->FindComponent("mniAlwaysOnTop"));
}

TEST_F(BindingTest, PersistentSubObjectsAndNullOnesInThePath) {
  // Font is a sub-object, so the next segment is a property of that object.
  TPSetting* font = Bound("frmMain.Font.Name");
  EXPECT_EQ(font->AsString(), "Arial");
  font->SetAsString("MS Sans Serif");
  EXPECT_EQ(form->Font()->FontName, "MS Sans Serif");

  // NoFont yields a null object, so the path stops there.
  TPSetting* none = Bound("frmMain.NoFont.Name");
  EXPECT_EQ(none->AsString(), "");
  none->SetAsString("x");  // nothing to write into; no crash
  // The first segment names no component on the form.
  TPSetting* missing = Bound("mniNothing.Checked");
  EXPECT_EQ(missing->AsString(), "");
  missing->SetAsString("True");
  EXPECT_EQ(missing->AsString(), "") << "an unresolved path always reads as empty";
}

TEST_F(BindingTest, GuardsAreClearedWhenAGetterRaises) {
  form->Extra = Variant::Null();
  TPSetting* s = Bound("frmMain.Extra");
  // A Null variant makes the text read throw EVariantError; the test then checks that the Reading
  // guard was reset and that a later read succeeds.
  EXPECT_THROW(s->AsString(), EVariantError);
  EXPECT_FALSE(s->Reading);
  form->Extra = Variant(5);
  EXPECT_EQ(s->AsString(), "5") << "the next pull works again";
  s->SetAsString("seven");
  EXPECT_EQ(form->Extra, Variant("seven"));
  EXPECT_FALSE(s->Writing);
}

TEST_F(BindingTest, CharacterPropertyReadsItsOrdinal) {
  TPSetting* s = Bound("frmMain.Letter");
  // A char property reads as its ordinal, so it compares equal to 'a' as an integer, and writing
  // the ordinal of 'z' stores that character.
  EXPECT_EQ(s->AsInteger(), 'a');
  s->SetAsInteger('z');
  EXPECT_EQ(form->Letter, 'z');
}

TEST_F(BindingTest, CaptureDefaultTakesTheDesignedValue) {
  TPSetting* s = Bound("mniShowToolbar.Checked");
  // The designed value is captured as text and kept apart from Value; DiffersFromDefault compares
  // the two once ReadBoundProperty pulls the live value.
  s->CaptureDefault();
  EXPECT_EQ(s->DefaultValue.Kind, pvkString);
  EXPECT_EQ(s->DefaultValue.Text, "True");
  EXPECT_EQ(s->Value.Kind, pvkEmpty) << "the value itself is not touched";
  s->ReadBoundProperty();
  EXPECT_FALSE(s->DiffersFromDefault());
  Find<TTestMenuItem>("mniShowToolbar")->Checked = false;
  s->ReadBoundProperty();
  EXPECT_TRUE(s->DiffersFromDefault());
}

TEST_F(BindingTest, RenamedComponentRewritesTheFirstSegment) {
  // In the designer the setting belongs to a settings component on the form.
  auto* container = new TComponent(form.get());
  // The setting's owner is not the form, yet LocateBoundComponent still resolves the first segment
  // to the form's menu item.
  auto* s = new TPSetting(container);
  s->BoundProperty = "mniShowToolbar.Checked.Extra";
  s->LocateBoundComponent();
  ASSERT_EQ(s->BoundComponent, form->FindComponent("mniShowToolbar"));
  s->BoundComponent->SetName("mniToolbar");
  // Only the first segment is rewritten; "Checked.Extra" stays as written.
  s->FollowComponentRename();
  EXPECT_EQ(s->BoundProperty, "mniToolbar.Checked.Extra");
  // Deleting the bound component must clear BoundComponent, as the next expectation checks.
  delete form->FindComponent("mniToolbar");
  EXPECT_EQ(s->BoundComponent, nullptr) << "a freed component leaves no dangling reference";
}

TEST(PropertyPath, SplitsAtEveryDot) {
  // An empty path gives one empty segment, and splitting does no trimming, so leading, doubled and
  // trailing parts survive as empty or spaced strings.
  EXPECT_EQ(SplitPropertyPath(""), std::vector<std::string>{""});
  EXPECT_EQ(SplitPropertyPath("a.b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(SplitPropertyPath(".a..b "), (std::vector<std::string>{"", "a", "", "b "}));
}

}  // namespace
}  // namespace morvik
