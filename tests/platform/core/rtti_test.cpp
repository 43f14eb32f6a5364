/*
 * Checks the run-time type information that MORVIK_IMPLEMENT_CLASS registers for a test component.
 * It covers each published property's type kind, case-insensitive lookup of properties and
 * methods, reads and writes through member pointers and accessors, and binding events to published
 * methods. The enumeration and set helpers are checked on their own, turning ordinals and bit
 * masks into names and back. Class info is reached through TGadget::StaticClass() or an instance's
 * ClassInfo(), and the same TPropInfo entries serve every instance.
 */
#include <gtest/gtest.h>

#include "platform/core/classes.h"
#include "platform/core/strings.h"

namespace morvik {

enum class TShade { shRed, shGreen, shBlue };
// The names are given in ordinal order, so shRed is 0, shGreen 1 and shBlue 2; the set masks below
// rely on bit n standing for ordinal n.
MORVIK_ENUM_TYPE(TShade, "shRed", "shGreen", "shBlue");
using TShades = TSet<TShade>;

namespace {

// Publishes one member of each property kind, two events and two methods, each method matching one
// event's signature, so both an accepted and a refused binding can be checked.
class TGadget : public TComponent {
  MORVIK_CLASS(TGadget, TComponent)
 public:
  explicit TGadget(TComponent* owner) : TComponent(owner) {}
  int32_t GetSize() const { return size_; }
  void SetSize(int32_t v) { size_ = v; }
  std::string Caption;
  bool Checked = false;
  TShade Shade = TShade::shRed;
  TShades Shades;
  double Ratio = 0;
  char Letter = 'a';
  Variant Extra;
  TComponent* Buddy = nullptr;
  TStringList Lines;
  TNotifyEvent OnClick;
  TEvent<TObject*, int32_t&> OnMeasure;

  void Clicked(TObject*) { ++clicks; }
  void Measured(TObject*, int32_t& v) { v = 42; }
  int clicks = 0;

 private:
  int32_t size_ = 0;
};
MORVIK_IMPLEMENT_CLASS(TGadget, TComponent) {
  // Size goes through a getter and setter pair rather than a field, so SetOrd on it must call
  // SetSize; Default(0) records its default value.
  c.Property("Size", &TGadget::GetSize, &TGadget::SetSize).Default(0);
  c.Property("Caption", &TGadget::Caption);
  c.Property("Checked", &TGadget::Checked).Default(false);
  c.Property("Shade", &TGadget::Shade);
  c.Property("Shades", &TGadget::Shades);
  c.Property("Ratio", &TGadget::Ratio);
  c.Property("Letter", &TGadget::Letter);
  c.Property("Extra", &TGadget::Extra);
  c.Property("Buddy", &TGadget::Buddy);
  // Lines has only a getter, which makes the property read-only (Writable() is false); const_cast
  // is needed because the getter receives a const gadget but must yield a mutable object pointer.
  c.ReadOnly("Lines", [](const TGadget* g) { return const_cast<TStringList*>(&g->Lines); });
  c.Event("OnClick", &TGadget::OnClick);
  c.Event("OnMeasure", &TGadget::OnMeasure);
  // Methods are registered by name so that SetMeth can bind them to an event and GetMeth can
  // report the bound name.
  c.Method("Clicked", &TGadget::Clicked);
  c.Method("Measured", &TGadget::Measured);
}

TEST(Rtti, PropertiesCarryTheirTypeKinds) {
  const TClassInfo& ci = TGadget::StaticClass();
  // Name and Tag are not declared by TGadget, so finding them proves inherited TComponent
  // properties are visible; bool properties report tkEnumeration, not a kind of their own.
  const std::pair<const char*, TTypeKind> kinds[] = {
      {"Size", TTypeKind::tkInteger},        {"Caption", TTypeKind::tkLString},
      {"Checked", TTypeKind::tkEnumeration}, {"Shade", TTypeKind::tkEnumeration},
      {"Shades", TTypeKind::tkSet},          {"Ratio", TTypeKind::tkFloat},
      {"Letter", TTypeKind::tkChar},         {"Extra", TTypeKind::tkVariant},
      {"Buddy", TTypeKind::tkClass},         {"Lines", TTypeKind::tkClass},
      {"OnClick", TTypeKind::tkMethod},      {"Name", TTypeKind::tkLString},
      {"Tag", TTypeKind::tkInteger},
  };
  for (const auto& [name, kind] : kinds) {
    const TPropInfo* p = ci.FindProp(name);
    // ASSERT ends the test on a missing property, since the next line would dereference null.
    ASSERT_NE(p, nullptr) << name;
    EXPECT_EQ(p->Kind(), kind) << name;
  }
  // Lookup ignores case, and both spellings give the very same TPropInfo pointer.
  EXPECT_EQ(ci.FindProp("cAPTION"), ci.FindProp("Caption"));
  EXPECT_EQ(ci.FindProp("Nothing"), nullptr);
  // bool is treated as an enumeration named False and True, at ordinals 0 and 1.
  EXPECT_EQ(ci.FindProp("Checked")->PropType->EnumNames,
            (std::vector<std::string>{"False", "True"}));
  EXPECT_TRUE(ci.FindProp("Buddy")->PropType->ClassType()->InheritsFrom(TComponent::StaticClass()));
  EXPECT_FALSE(ci.FindProp("Lines")->Writable());
  // Inherited properties come first, in declaration order.
  auto all = ci.AllProps();
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all[0]->Name, "Name");
  EXPECT_EQ(all[1]->Name, "Tag");
  EXPECT_EQ(all[2]->Name, "Size");
}

TEST(Rtti, ReadsAndWritesThroughAccessors) {
  TComponent owner(nullptr);
  // The owner frees g when it goes out of scope, so there is no delete.
  auto* g = new TGadget(&owner);
  const TClassInfo& ci = g->ClassInfo();
  ci.FindProp("Size")->SetOrd(g, 12);
  EXPECT_EQ(g->GetSize(), 12);
  ci.FindProp("Checked")->SetOrd(g, 1);
  EXPECT_TRUE(g->Checked);
  // GetEnumValue matches names ignoring case, so "SHBLUE" yields 2.
  ci.FindProp("Shade")->SetOrd(g, GetEnumValue(TypeInfoOf<TShade>(), "SHBLUE"));
  EXPECT_EQ(g->Shade, TShade::shBlue);
  // A set property takes a bit mask by ordinal: 0b101 has bits 0 and 2, that is shRed and shBlue.
  ci.FindProp("Shades")->SetOrd(g, 0b101);
  EXPECT_EQ(g->Shades, (TShades{TShade::shRed, TShade::shBlue}));
  // SetFloat takes a long double; 0.5 is exact in both widths, so equality holds after narrowing
  // to double.
  ci.FindProp("Ratio")->SetFloat(g, 0.5L);
  EXPECT_EQ(g->Ratio, 0.5);
  ci.FindProp("Caption")->SetStr(g, "Fermer");
  EXPECT_EQ(ci.FindProp("caption")->GetStr(g), "Fermer");
  ci.FindProp("Buddy")->SetObj(g, &owner);
  EXPECT_EQ(ci.FindProp("Buddy")->GetObj(g), &owner);
  // GetObj on the read-only Lines returns the address of the member itself.
  EXPECT_EQ(ci.FindProp("Lines")->GetObj(g), &g->Lines);
}

TEST(Rtti, EventsBindToPublishedMethodsWithTheSameSignature) {
  TComponent owner(nullptr);
  auto* g = new TGadget(&owner);
  const TClassInfo& ci = g->ClassInfo();
  EXPECT_FALSE(g->OnClick.Assigned());
  // Calling an unassigned event does nothing rather than failing.
  g->OnClick(g);  // unassigned: nothing happens

  const TMethodEntry* clicked = ci.FindMethod("CLICKED");
  ASSERT_NE(clicked, nullptr);
  // TMethod pairs a method entry with the instance it runs on; SetMeth returns whether the binding
  // was accepted.
  EXPECT_TRUE(ci.FindProp("OnClick")->SetMeth(g, TMethod{clicked, g}));
  g->OnClick(g);
  EXPECT_EQ(g->clicks, 1);
  EXPECT_EQ(ci.FindProp("OnClick")->GetMeth(g).Code->Name, "Clicked");

  // Clicked takes (TObject*) while OnMeasure takes (TObject*, int32_t&), so SetMeth returns false
  // and binds nothing.
  EXPECT_FALSE(ci.FindProp("OnMeasure")->SetMeth(g, TMethod{clicked, g}))
      << "a method of another signature is refused";
  EXPECT_TRUE(ci.FindProp("OnMeasure")->SetMeth(g, TMethod{ci.FindMethod("Measured"), g}));
  int32_t v = 0;
  g->OnMeasure(g, v);
  EXPECT_EQ(v, 42);

  // A lambda makes the event callable but carries no method entry, so GetMeth reports it
  // unassigned.
  g->OnClick = [](TObject*) {};
  EXPECT_FALSE(ci.FindProp("OnClick")->GetMeth(g).Assigned()) << "a lambda has no method name";
}

TEST(Rtti, EnumerationAndSetText) {
  const TTypeInfo& shade = TypeInfoOf<TShade>();
  EXPECT_EQ(GetEnumName(shade, 1), "shGreen");
  // An ordinal past the last name (7 for three names) gives an empty name instead of throwing.
  EXPECT_EQ(GetEnumName(shade, 7), "");
  EXPECT_EQ(GetEnumValue(shade, "shgreen"), 1);
  // An unknown name yields -1.
  EXPECT_EQ(GetEnumValue(shade, "purple"), -1);
  EXPECT_EQ(GetEnumName(TypeInfoOf<bool>(), 1), "True");

  const TTypeInfo& shades = TypeInfoOf<TShades>();
  const std::pair<uint32_t, const char*> toText[] = {
      {0, ""}, {0b001, "shRed"}, {0b101, "shRed,shBlue"}, {0b111, "shRed,shGreen,shBlue"}};
  // Names are joined by commas without spaces, in ordinal order; mask 0 gives empty text.
  for (const auto& [mask, text] : toText) EXPECT_EQ(SetToString(shades, mask), text);

  const std::pair<const char*, uint32_t> fromText[] = {
      {"", 0},
      {"SHBLUE,shred", 0b101},
      {"shBlue,purple,shGreen", 0b110},  // unknown names are ignored
      {" shRed", 0},                     // names are not trimmed
      {"shRed,shRed", 0b001},
  };
  // Names match ignoring case and duplicates collapse: "SHBLUE,shred" gives 0b101 and
  // "shRed,shRed" gives 0b001.
  for (const auto& [text, mask] : fromText) EXPECT_EQ(StringToSet(shades, text), mask) << text;
}

}  // namespace
}  // namespace morvik
