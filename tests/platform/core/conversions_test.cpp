/*
 * Checks text and number conversions against fixed tables: integer parsing with signs and
 * hexadecimal prefixes within 32 bits, general float formatting to fifteen digits, float parsing
 * that follows the separator in FormatSettings, day-count date encoding, and variant-to-text
 * conversion. FormatSettings is shared by every test that follows, so FloatText's TearDown puts
 * the separator back to a point after each of its tests.
 */
#include <clocale>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "platform/core/sysutils.h"
#include "platform/core/variant.h"

namespace morvik {
namespace {

// One row: the text, whether it is accepted, and the value expected when it is.
struct IntCase {
  const char* text;
  bool ok;
  int32_t value;
};

TEST(StrToInt, FollowsThePlatformRule) {
  // $, x, X, 0x and 0X all mark hexadecimal: "$1E0" is 1*256 + 14*16 + 0 = 480. "$FFFFFFFF" fills
  // all 32 bits, which read as signed give -1.
  const IntCase cases[] = {
      {"0", true, 0},
      {"800", true, 800},
      {" 800", true, 800},  // leading blanks skipped
      {"   -12", true, -12},
      {"+7", true, 7},
      {"0800", true, 800},
      {"$1E0", true, 480},
      {"x1e0", true, 480},
      {"X10", true, 16},
      {"0x320", true, 800},
      {"0X320", true, 800},
      {"$FFFFFFFF", true, -1},  // a 32-bit pattern
      {"2147483647", true, 2147483647},
      {"-2147483648", true, std::numeric_limits<int32_t>::min()},
      {"2147483648", false, 0},  // beyond 32 bits
      {"$100000000", false, 0},
      {"99999999999", false, 0},
      {"", false, 0},
      {" ", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"0x", false, 0},
      {"800 ", false, 0},  // trailing blank
      {"8a", false, 0},
      {"-$10", false, 0},  // a sign or a hexadecimal prefix, not both
      {"+-1", false, 0},
      {"1.5", false, 0},
  };
  // Each row is checked both ways: the Try form and the throwing form have to agree.
  for (const auto& c : cases) {
    // The sentinel shows whether a failed conversion wrote to the target.
    int32_t v = 12345;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      EXPECT_EQ(v, c.value) << '"' << c.text << '"';
      EXPECT_EQ(StrToInt(c.text), c.value);
    } else {
      EXPECT_EQ(v, 12345) << "a failed conversion leaves the target alone";
      EXPECT_THROW(StrToInt(c.text), EConvertError) << '"' << c.text << '"';
    }
  }
}

TEST(StrToInt, ErrorMessageNamesTheText) {
  try {
    StrToInt("12x");
    FAIL();
  } catch (const EConvertError& e) {
    // The rejected text is quoted in single quotes.
    EXPECT_EQ(e.Message(), "'12x' is not a valid integer value");
  }
}

class FloatText : public ::testing::Test {
 protected:
  void TearDown() override { FormatSettings().DecimalSeparator = '.'; }
};

TEST_F(FloatText, GeneralFormatWithFifteenDigits) {
  FormatSettings().DecimalSeparator = '.';
  // Fifteen significant digits stay plain, while 1e15 has sixteen and switches to an exponent.
  // 0.00001 stays plain, but 0.000001 switches, and 2/3 rounds its last digit up to 7.
  const std::pair<Extended, const char*> cases[] = {
      {0, "0"},
      {1, "1"},
      {-2.5L, "-2.5"},
      {1.0L / 3, "0.333333333333333"},
      {2.0L / 3, "0.666666666666667"},
      {123456789012345.0L, "123456789012345"},
      {1e15L, "1E15"},
      {1.5e20L, "1.5E20"},
      {0.0001L, "0.0001"},
      {0.00001L, "0.00001"},
      {0.000001L, "1E-6"},
      {-1.25e-7L, "-1.25E-7"},
      {100, "100"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(FloatToStr(value), text);
}

TEST_F(FloatText, UsesTheLocaleSeparatorBothWays) {
  FormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(FloatToStr(1.5L), "1,5");
  Extended v = 0;
  EXPECT_TRUE(TextToFloat("1,5", v));
  EXPECT_EQ(v, 1.5L);
  // With a comma as the separator, a point is rejected.
  EXPECT_FALSE(TextToFloat("1.5", v)) << "the point is not the separator here";
  // Blanks on either side are accepted here, unlike StrToInt, which rejects a trailing blank.
  EXPECT_TRUE(TextToFloat(" -2,25E2 ", v));
  EXPECT_EQ(v, -225.0L);
}

TEST_F(FloatText, RejectsWhatIsNotANumber) {
  FormatSettings().DecimalSeparator = '.';
  // Each rejected text has to leave v at 7.
  for (const char* bad : {"", " ", "abc", "1e", "1e+", "--1", "1.2.3", "1,5", "0x10", "1 2", "."}) {
    Extended v = 7;
    EXPECT_FALSE(TextToFloat(bad, v)) << '"' << bad << '"';
    EXPECT_EQ(v, 7);
  }
  Extended v = 0;
  EXPECT_TRUE(TextToFloat("12", v));
  EXPECT_EQ(v, 12);
  // A separator with digits on only one side is accepted; "." alone was rejected above.
  EXPECT_TRUE(TextToFloat(".5", v));
  EXPECT_EQ(v, 0.5L);
  EXPECT_TRUE(TextToFloat("+3.", v));
  EXPECT_EQ(v, 3);
  EXPECT_THROW(StrToFloat("x"), EConvertError);
}

TEST(DateTime, CountsDaysFromTheEpochOfThePlatform) {
  // Day 0 is the epoch and each day counts as 1.0, so a time of day is the fraction.
  EXPECT_EQ(EncodeDateTime(1899, 12, 30, 0, 0, 0, 0), 0.0);
  EXPECT_EQ(EncodeDateTime(1900, 1, 1, 0, 0, 0, 0), 2.0);
  // 36526 whole days, plus 0.5 for noon.
  EXPECT_EQ(EncodeDateTime(2000, 1, 1, 12, 0, 0, 0), 36526.5);
  const TDateTime now = Now();
  // Now is only checked to be later than a fixed point.
  EXPECT_GT(now, EncodeDateTime(2020, 1, 1, 0, 0, 0, 0));
}

TEST(DateTime, TextIsTheLocaleDateAndTime) {
  // Sets the C locale so that the date format is fixed.
  std::setlocale(LC_TIME, "C");
  // When the time is exactly midnight, the time part is dropped.
  EXPECT_EQ(DateTimeToStr(EncodeDateTime(2026, 12, 13, 10, 5, 7, 0)), "12/13/26 10:05:07");
  EXPECT_EQ(DateTimeToStr(EncodeDateTime(2026, 12, 13, 0, 0, 0, 0)), "12/13/26")
      << "midnight shows the date alone";
}

TEST(VariantText, ConvertsOrRaises) {
  FormatSettings().DecimalSeparator = '.';
  // An empty variant gives an empty string, while Null raises an error.
  EXPECT_EQ(VarToStr(Variant()), "");
  EXPECT_EQ(VarToStr(Variant(42)), "42");
  EXPECT_EQ(VarToStr(Variant(2.5)), "2.5");
  EXPECT_EQ(VarToStr(Variant(true)), "True");
  EXPECT_EQ(VarToStr(Variant("abc")), "abc");
  try {
    VarToStr(Variant::Null());
    FAIL();
  } catch (const EVariantError& e) {
    EXPECT_EQ(e.Message(), "Invalid variant type conversion");
  }
  // An array cannot be turned into text.
  EXPECT_THROW(VarToStr(Variant::Array({Variant(1)})), EVariantError);
  EXPECT_TRUE(VarIsArray(Variant::Array({})));
}

}  // namespace
}  // namespace morvik
