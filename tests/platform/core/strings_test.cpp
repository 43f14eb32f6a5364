/*
 * Checks TStringList's conversions to and from comma text and line-broken text, its editing and
 * case-insensitive search with index errors, change notification under nested updates, and Assign.
 * Most tests build a list with Add or a setter and compare the items gathered by Items, so item
 * order and empty items are checked exactly. Comma-text cases give the text expected when writing
 * and the items expected when reading.
 */
#include <gtest/gtest.h>

#include "platform/core/strings.h"

namespace morvik {
namespace {

// Reads the items through Get in index order, so that a list can be compared with a vector of
// expected items.
std::vector<std::string> Items(const TStrings& l) {
  std::vector<std::string> v;
  for (int i = 0; i < l.Count(); ++i) v.push_back(l.Get(i));
  return v;
}

TEST(CommaText, WritesByThePlatformRules) {
  struct Case {
    std::vector<std::string> items;
    const char* text;
  };
  // A lone empty item is quoted so that it reads back as one item, and quotes inside a quoted item
  // are doubled.
  const Case cases[] = {
      {{}, ""},
      {{""}, "\"\""},
      {{"640x480", "800x600"}, "640x480,800x600"},
      {{"a b"}, "\"a b\""},
      {{"a,b"}, "\"a,b\""},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{"tab\there"}, "\"tab\there\""},
      {{"x", ""}, "x,"},  // an empty item among others is not quoted
      {{"", "x"}, ",x"},
  };
  for (const auto& c : cases) {
    TStringList l;
    for (const auto& s : c.items) l.Add(s);
    EXPECT_EQ(l.GetCommaText(), c.text);
  }
}

TEST(CommaText, ReadsByThePlatformRules) {
  struct Case {
    const char* text;
    std::vector<std::string> items;
  };
  // A lone comma gives one empty item, while a trailing comma after an item adds nothing.
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"\"\"", {""}},
      {"a,b", {"a", "b"}},
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a"}},  // a trailing comma adds nothing
      {"  a , b  ", {"a", "b"}},
      {"a b", {"a", "b"}},  // a blank ends an unquoted item
      {"\"a b\",c", {"a b", "c"}},
      {"\"x\"\"y\"", {"x\"y"}},
      {"\"open", {"open"}},  // an unterminated quote runs to the end
      {"\"a\"b", {"a", "b"}},
      {",", {""}},
  };
  for (const auto& c : cases) {
    TStringList l;
    // The stale item checks that SetCommaText replaces the list instead of appending to it.
    l.Add("old");
    l.SetCommaText(c.text);
    EXPECT_EQ(Items(l), c.items) << '"' << c.text << '"';
  }
}

TEST(CommaText, RoundTripsItemsWithBlanksCommasQuotesAndEmptyOnes) {
  const std::vector<std::vector<std::string>> lists = {
      {"640x480", "800x600", "1280x720"},
      {"a b", "c,d", "e\"f", " lead", "trail "},
      {""},
      {"\"\"", ",", " "},
      {"", "middle", "x"},
  };
  for (const auto& items : lists) {
    TStringList a;
    for (const auto& s : items) a.Add(s);
    TStringList b;
    b.SetCommaText(a.GetCommaText());
    EXPECT_EQ(Items(b), items) << a.GetCommaText();
  }
}

TEST(Text, CutsAtEveryKindOfLineBreak) {
  struct Case {
    std::string text;
    std::vector<std::string> items;
  };
  // \r\n is a single break, but \n\r and \r\r are two, which leaves an empty item between them; a
  // final break adds no empty item, so a\n\n gives just a and one empty item.
  const Case cases[] = {
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"a\n", {"a"}},
      {"a\n\n", {"a", ""}},
      {"\n", {""}},
      {"a\r\rb", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {std::string("a\nb\0c\nd", 7), {"a", "b"}},  // a NUL ends the text
      {"", {}},
  };
  for (const auto& c : cases) {
    TStringList l;
    l.SetText(c.text);
    EXPECT_EQ(Items(l), c.items);
  }
}

TEST(StringList, EditsAndSearchesIgnoringCase) {
  TStringList l;
  l.Add("800x600");
  l.Insert(0, "640x480");
  l.Add("1280X1024");
  EXPECT_EQ(l.IndexOf("1280x1024"), 2);
  EXPECT_EQ(l.IndexOf("nothing"), -1);
  l.Delete(0);
  EXPECT_EQ(Items(l), (std::vector<std::string>{"800x600", "1280X1024"}));
  EXPECT_THROW(l.Get(5), EListError);
  EXPECT_THROW(l.Delete(-1), EListError);
  // The message carries the index that was asked for.
  try {
    l.Get(7);
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (7)");
  }
}

TEST(StringList, UpdatesReportOneChange) {
  TStringList l;
  int changes = 0;
  l.OnChange = [&](TObject*) { ++changes; };
  l.Add("a");
  EXPECT_EQ(changes, 1);
  // Updates nest: OnChange fires once, when the outermost EndUpdate runs, not at the inner one and
  // not for each Add.
  l.BeginUpdate();
  l.BeginUpdate();
  l.Add("b");
  l.Add("c");
  l.EndUpdate();
  EXPECT_EQ(changes, 1);
  l.EndUpdate();
  EXPECT_EQ(changes, 2);
  l.SetCommaText("x,y,z");
  EXPECT_EQ(changes, 3) << "a comma text is one change";
}

TEST(StringList, AssignCopiesItemsAndRefusesOtherClasses) {
  TStringList a{"a", "b"};
  TStringList b{"z"};
  b.Assign(&a);
  EXPECT_TRUE(b.Equals(a));
  TPersistent other;
  try {
    b.Assign(&other);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a TPersistent to a TStringList");
  }
}

}  // namespace
}  // namespace morvik
