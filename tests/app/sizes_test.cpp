/*
 * Table-driven tests of the size helpers. ParseSize turns a "WxH" text into a width, a height and
 * a cursor, or raises EConvertError, and it writes the width to the caller's field before it reads
 * the height. StandardSizeIndex finds the six standard texts, SizeKeyAllowed filters typed
 * characters, and CanAddCustomSize refuses texts that are standard or already listed.
 */
#include "app/sizes.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/core/sysutils.h"

namespace morvik {
namespace {

// One row per text. widthAfter shows whether the width was written before a failure: "800x" raises
// yet leaves 800, while "x600" leaves -7.
struct ParseRow {
  const char* name;
  const char* text;
  std::optional<TParsedSize> result;  // nothing: the conversion raises
  int32_t widthAfter;                 // the width field after the call (starts at -7)
  int standardIndex;
};

// Cursors 5 to 10 follow the six standard sizes in order, and 11 goes with every other accepted
// text. Only the exact standard text gets an index, so "0800x600" and " 800x600" count as custom.
const ParseRow kParseRows[] = {
    {"standard640", "640x480", TParsedSize{640, 480, 5}, 640, 0},
    {"standard800", "800x600", TParsedSize{800, 600, 6}, 800, 1},
    {"standard1024", "1024x768", TParsedSize{1024, 768, 7}, 1024, 2},
    {"standard1152", "1152x864", TParsedSize{1152, 864, 8}, 1152, 3},
    {"standard1280", "1280x1024", TParsedSize{1280, 1024, 9}, 1280, 4},
    {"standard1600", "1600x1200", TParsedSize{1600, 1200, 10}, 1600, 5},
    {"custom", "1280x720", TParsedSize{1280, 720, 11}, 1280, -1},
    {"leadingZeroIsCustom", "0800x600", TParsedSize{800, 600, 11}, 800, -1},
    {"leadingBlankSkipped", " 800x600", TParsedSize{800, 600, 11}, 800, -1},
    {"hexSidesAfterDollar", "$320x0x1E0", TParsedSize{800, 480, 11}, 800, -1},
    {"upperCaseXIsNoSeparator", "800X600", std::nullopt, -7, -1},
    {"onlyX", "x", std::nullopt, -7, -1},
    {"emptyHeightAfterWidth", "800x", std::nullopt, 800, -1},
    {"emptyWidth", "x600", std::nullopt, -7, -1},
    {"beyond32Bits", "4294967296x600", std::nullopt, -7, -1},
    {"heightBeyond32Bits", "800x2147483648", std::nullopt, 800, -1},
    {"trailingBlank", "800x600 ", std::nullopt, 800, -1},
    {"empty", "", std::nullopt, -7, -1},
};

class ParseSizeTest : public ::testing::TestWithParam<ParseRow> {};

TEST_P(ParseSizeTest, ConvertsOrRaisesWithTheWidthDeliveredFirst) {
  const ParseRow& row = GetParam();
  // Starting at -7 lets a row tell an untouched field from a written one.
  int32_t width = -7;
  if (row.result) {
    const TParsedSize s = ParseSize(row.text, width);
    EXPECT_EQ(s.Width, row.result->Width);
    EXPECT_EQ(s.Height, row.result->Height);
    EXPECT_EQ(s.Cursor, row.result->Cursor);
  } else {
    EXPECT_THROW(ParseSize(row.text, width), EConvertError);
  }
  // This is checked after both branches, so a raising conversion must still have delivered its
  // width.
  EXPECT_EQ(width, row.widthAfter);
  EXPECT_EQ(StandardSizeIndex(row.text), row.standardIndex);
}

// Row names become test names, so each must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Texts, ParseSizeTest, ::testing::ValuesIn(kParseRows),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(SizeKeyFilter, PassesDigitsBackspaceCopyAndCutOnly) {
  // All 256 byte values are tried, and only the digits and the codes 3, 8 and 24 pass.
  for (int c = 0; c < 256; ++c) {
    const char key = static_cast<char>(c);
    const bool expected = c == 3 || c == 8 || c == 24 || (c >= '0' && c <= '9');
    EXPECT_EQ(SizeKeyAllowed(key), expected) << "character " << c;
  }
}

struct CustomRow {
  const char* name;
  const char* text;
  bool accepted;
};

const CustomRow kCustomRows[] = {
    {"newSize", "1280x720", true},
    {"leadingZeroIsAnotherText", "0800x600", true},
    {"bothFieldsEmpty", "x", true},
    {"standardSize", "800x600", false},
    {"existingEntry", "1024x600", false},
    {"existingEntryInAnotherCase", "1024X600", false},
    {"standardInAnotherCaseIsNotStandard", "800X600", true},
};

class CustomSizeTest : public ::testing::TestWithParam<CustomRow> {};

TEST_P(CustomSizeTest, AcceptsOnlyNewNonStandardTexts) {
  // "1024x600" is refused in any case, yet "800X600" passes, since the standard check matches case
  // exactly.
  TStringList list;
  list.Add("1024x600");
  list.Add("abc");
  EXPECT_EQ(CanAddCustomSize(list, GetParam().text), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(Texts, CustomSizeTest, ::testing::ValuesIn(kCustomRows),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace morvik
