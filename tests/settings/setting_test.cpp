/*
 * Checks how a TPSetting converts between the kinds of value it stores and its typed getters and
 * setters, first through a table of stored values with what each getter returns or raises, then
 * through focused tests on date-times, variants, locale separators, string lists, hidden and
 * collection kinds, unique names and default comparison. Tests work either on the fixture's
 * setting s or on a fresh one, and read results through the getters and the Value and DefaultValue
 * fields. The decimal separator lives in the shared FormatSettings, so the fixture resets it to
 * '.' around every test to keep one test's locale change out of the next.
 */
#include <cmath>
#include <optional>

#include <gtest/gtest.h>

#include "settings/psetting.h"

namespace morvik {
namespace {

class SettingTest : public ::testing::Test {
 protected:
  void SetUp() override { FormatSettings().DecimalSeparator = '.'; }
  void TearDown() override { FormatSettings().DecimalSeparator = '.'; }
  // Built with a null owner; it stays unbound until a test sets BoundProperty itself.
  TPSetting s{nullptr};
};

// What each getter gives for one stored value; nullopt where the getter
// raises, with the message in *Error.
struct Row {
  const char* label;
  std::function<void(TPSetting&)> set;
  // An empty optional means the matching getter must raise; for asString it only means the text is
  // not checked.
  std::optional<bool> asBoolean;
  std::optional<int32_t> asInteger;
  std::optional<Extended> asFloat;
  std::optional<std::string> asString;
  // Expected exception messages, read only when the matching optional above is empty.
  const char* booleanError = nullptr;
  const char* integerError = nullptr;
  const char* floatError = nullptr;
};

TEST_F(SettingTest, ConversionTable) {
  // Worked readings: text "True" reads as Boolean true but "true" as false, so that match is
  // case-sensitive; "-7.9" and -2.75 read as integers -7 and -2, dropping the fraction toward
  // zero; integer 5 reads true while variant 42 reads false, and variant true reads as integer 0
  // while a stored Boolean true reads as 1; 1/3 prints with 15 digits.
  const Row rows[] = {
      {"never assigned", [](TPSetting&) {}, false, 0, 0.0L, ""},
      {"text True", [](TPSetting& x) { x.SetAsString("True"); }, true, 0, 0.0L, "True"},
      {"text true", [](TPSetting& x) { x.SetAsString("true"); }, false, 0, 0.0L, "true"},
      {"text 12", [](TPSetting& x) { x.SetAsString("12"); }, false, 12, 12.0L, "12"},
      {"text -7.9", [](TPSetting& x) { x.SetAsString("-7.9"); }, false, -7, -7.9L, "-7.9"},
      {"text abc", [](TPSetting& x) { x.SetAsString("abc"); }, false, 0, 0.0L, "abc"},
      {"integer 5", [](TPSetting& x) { x.SetAsInteger(5); }, true, 5, 5.0L, "5"},
      {"integer 0", [](TPSetting& x) { x.SetAsInteger(0); }, false, 0, 0.0L, "0"},
      {"float 2.75", [](TPSetting& x) { x.SetAsFloat(2.75L); }, true, 2, 2.75L, "2.75"},
      {"float -2.75", [](TPSetting& x) { x.SetAsFloat(-2.75L); }, true, -2, -2.75L, "-2.75"},
      {"float 1/3", [](TPSetting& x) { x.SetAsFloat(1.0L / 3); }, true, 0, 1.0L / 3,
       "0.333333333333333"},
      {"Boolean true", [](TPSetting& x) { x.SetAsBoolean(true); }, true, 1, 1.0L, "True"},
      {"Boolean false", [](TPSetting& x) { x.SetAsBoolean(false); }, false, 0, 0.0L, "False"},
      {"variant 42", [](TPSetting& x) { x.SetAsVariant(Variant(42)); }, false, 42, 42.0L, "42"},
      {"variant True", [](TPSetting& x) { x.SetAsVariant(Variant(true)); }, true, 0, 0.0L, "True"},
      {"date-time", [](TPSetting& x) { x.SetAsDateTime(36526.5); }, std::nullopt, std::nullopt,
       36526.5L, std::nullopt, "TPSetting.AsBoolean cannot convert from TDateTime type",
       "TPSetting.AsInteger cannot convert from TDateTime type"},
      {"strings",
       [](TPSetting& x) {
         // The item holding a space is quoted in the comma text, giving "a b",c.
         TStringList l{"a b", "c"};
         x.SetAsStrings(l);
       },
       std::nullopt, std::nullopt, std::nullopt, "\"a b\",c",
       "TPSetting.AsBoolean cannot convert from TStrings type",
       "TPSetting.AsInteger cannot convert from TStrings type",
       "TPSetting.AsFloat cannot convert from TStrings type"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    // A fresh setting per row, so no row sees the value left by the one before.
    TPSetting x(nullptr);
    r.set(x);
    // Fails the test when f returns normally; an exception of any other type escapes the lambda
    // and fails the whole table.
    auto expectError = [](auto f, const char* message) {
      try {
        f();
        ADD_FAILURE() << "no exception";
      } catch (const EPSettingException& e) {
        EXPECT_EQ(e.Message(), message);
      }
    };
    if (r.asBoolean) {
      EXPECT_EQ(x.AsBoolean(), *r.asBoolean);
    } else {
      expectError([&] { x.AsBoolean(); }, r.booleanError);
    }
    if (r.asInteger) {
      EXPECT_EQ(x.AsInteger(), *r.asInteger);
    } else {
      expectError([&] { x.AsInteger(); }, r.integerError);
    }
    if (r.asFloat) {
      EXPECT_EQ(x.AsFloat(), *r.asFloat);
    } else {
      expectError([&] { x.AsFloat(); }, r.floatError);
    }
    // Rows with no expected text skip the string check; no row expects AsString to raise.
    if (r.asString) {
      EXPECT_EQ(x.AsString(), *r.asString);
    }
  }
}

// The float reading is the raw TDateTime number, while the text goes through DateTimeToStr and so
// follows the current date format.
TEST_F(SettingTest, DateTimeReadsAsItsNumberAndTheLocaleText) {
  const TDateTime d = EncodeDateTime(2026, 12, 13, 10, 5, 7, 0);
  s.SetAsDateTime(d);
  EXPECT_EQ(s.AsFloat(), static_cast<Extended>(d));
  EXPECT_EQ(s.AsString(), DateTimeToStr(d));
  EXPECT_EQ(s.AsVariant(), Variant(d));
}

TEST_F(SettingTest, VariantsOfEveryKind) {
  EXPECT_EQ(s.AsVariant(), Variant(std::string())) << "empty reads as an empty text";
  s.SetAsInteger(3);
  EXPECT_EQ(s.AsVariant(), Variant(3));
  s.SetAsBoolean(true);
  EXPECT_EQ(s.AsVariant(), Variant(true));
  s.SetAsVariant(Variant(2.5));
  EXPECT_EQ(s.Value.Kind, pvkVariant);
  EXPECT_EQ(s.AsVariant(), Variant("2.5"));
}

// One write is refused by the setting itself, the other by the variant conversion with
// EVariantError; both must leave the earlier text and its kind in place.
TEST_F(SettingTest, VariantWritesThatFailChangeNothing) {
  s.SetAsString("before");
  try {
    s.SetAsVariant(Variant::Array({Variant(1)}));
    FAIL();
  } catch (const EPSettingException& e) {
    EXPECT_EQ(e.Message(), "TPSetting.AsVariant cannot accept variant arrays");
  }
  try {
    s.SetAsVariant(Variant::Null());
    FAIL();
  } catch (const EVariantError& e) {
    EXPECT_EQ(e.Message(), "Invalid variant type conversion");
  }
  EXPECT_EQ(s.Value.Kind, pvkString);
  EXPECT_EQ(s.AsString(), "before");
}

// Only the two bytes before the embedded NUL are kept.
TEST_F(SettingTest, TextEndsAtANul) {
  s.SetAsString(std::string_view("ab\0cd", 5));
  EXPECT_EQ(s.AsString(), "ab");
}

// With ',' as separator both directions use it: 1.5 is written as "1,5", and "-3,75" reads as
// integer -3 and float -3.75.
TEST_F(SettingTest, FloatTextFollowsTheLocale) {
  FormatSettings().DecimalSeparator = ',';
  s.SetAsFloat(1.5L);
  EXPECT_EQ(s.AsString(), "1,5");
  s.SetAsString("-3,75");
  EXPECT_EQ(s.AsInteger(), -3);
  EXPECT_EQ(s.AsFloat(), -3.75L);
}

// For other kinds the value's text is appended as one item, and an empty value adds nothing; a
// stored string list instead replaces the target's contents, so after the last read "kept" and "7"
// are gone. The items with a space, a comma, a quote and an empty text check that the comma-text
// round trip loses nothing.
TEST_F(SettingTest, GetAsStringsAppendsExceptForAStringList) {
  TStringList target{"kept"};
  s.GetAsStrings(target);
  EXPECT_EQ(target.Count(), 1) << "an empty value leaves the list alone";
  s.SetAsInteger(7);
  s.GetAsStrings(target);
  EXPECT_EQ(target.GetCommaText(), "kept,7");

  TStringList items{"a b", "c,d", "e\"f", "", "g"};
  s.SetAsStrings(items);
  s.GetAsStrings(target);
  EXPECT_TRUE(target.Equals(items)) << target.GetCommaText();
}

// Kind is set directly with a borrowed object; every SetAs call must raise and leave that kind,
// and each getter tried, GetAsStrings included, must raise the GetAs message.
TEST_F(SettingTest, HiddenAndCollectionValuesRefuseTypedAccess) {
  TStringList list;
  for (TPValueKind kind : {pvkHidden, pvkCollection}) {
    s.Value.Kind = kind;
    s.Value.Object = &list;
    try {
      s.SetAsInteger(1);
      FAIL();
    } catch (const EPSettingException& e) {
      EXPECT_EQ(e.Message(), "Cannot use SetAs functions with collections or hidden properties");
    }
    EXPECT_EQ(s.Value.Kind, kind);
    for (auto get : std::vector<std::function<void()>>{
             [&] { s.AsBoolean(); }, [&] { s.AsString(); }, [&] { s.AsVariant(); },
             [&] { s.GetAsStrings(list); }}) {
      try {
        get();
        FAIL();
      } catch (const EPSettingException& e) {
        EXPECT_EQ(e.Message(), "Cannot use GetAs functions with collections or hidden properties");
      }
    }
  }
}

// Spaces and dots become underscores, as "Ad URL" gives "Ad_URL", and a bound property's path goes
// in front of the name; the non-ASCII case only checks that the result has one character for each
// byte of the unreplaced text.
TEST_F(SettingTest, UniqueNameKeepsOnlyLettersAndDigits) {
  EXPECT_EQ(s.UniqueName(), "");
  s.Name = "Ad URL";
  EXPECT_EQ(s.UniqueName(), "Ad_URL");
  s.BoundProperty = "lstCustom.Items.Strings";
  EXPECT_EQ(s.UniqueName(), "lstCustom_Items_StringsAd_URL");
  s.Name = "é";
  EXPECT_EQ(s.UniqueName().size(), std::string("lstCustom.Items.Stringsé").size());
}

// Once bound, kind alone is no difference, so integer 3 matches text "3", while letter case is,
// and a hidden value differs even from an identical hidden default.
TEST_F(SettingTest, DiffersFromDefault) {
  EXPECT_TRUE(s.DiffersFromDefault()) << "an unbound setting always differs";
  s.BoundProperty = "x.y";
  struct Case {
    TPSettingValue value, def;
    bool differs;
  };
  auto text = [](TPValueKind k, const char* t) {
    TPSettingValue v;
    v.Kind = k;
    v.Text = t;
    return v;
  };
  auto integer = [](int32_t i) {
    TPSettingValue v;
    v.Kind = pvkInteger;
    v.Integer = i;
    return v;
  };
  TPSettingValue hidden;
  hidden.Kind = pvkHidden;
  const Case cases[] = {
      {TPSettingValue{}, TPSettingValue{}, false},
      {text(pvkString, "True"), text(pvkString, "True"), false},
      {text(pvkString, "True"), text(pvkString, "true"), true},
      {text(pvkStrings, "a,b"), text(pvkStrings, "a"), true},
      {integer(3), integer(3), false},
      {integer(3), integer(4), true},
      {integer(3), text(pvkString, "3"), false},  // a change of kind is no difference
      {hidden, hidden, true},
  };
  for (const auto& c : cases) {
    s.Value = c.value;
    s.DefaultValue = c.def;
    EXPECT_EQ(s.DiffersFromDefault(), c.differs);
  }
}

}  // namespace
}  // namespace morvik
