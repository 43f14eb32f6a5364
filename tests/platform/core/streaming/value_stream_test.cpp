// The tagged values of the component stream, byte for byte.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/core/streaming/filer.h"
#include "platform/core/streaming/stream_fixtures.h"
#include "platform/core/strings.h"

namespace morvik {
namespace {

// Builds a byte string from int literals, each cast to char, so rows can spell an expected
// encoding byte for byte, zero bytes included.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// Renders bytes as uppercase hex pairs separated by single spaces, so a failed comparison shows
// which byte differs; for example {0x02, 0x80} gives "02 80".
std::string Hex(const std::string& s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// Runs the callback against a TWriter over a fresh memory stream and returns the stream's text,
// which holds exactly the bytes that one write sequence produced.
template <class F>
std::string Written(F write) {
  TMemoryStream ms;
  TWriter w(ms);
  write(w);
  return ms.Text();
}

// Each integer must take its shortest signed form: 0x02 with one byte for -128..127, 0x03 with two
// little-endian bytes for the 16-bit range, and otherwise 0x04 with four bytes. For example, 128
// no longer fits a signed byte, so it becomes 03 80 00, and -129 becomes 03 7F FF.
TEST(ValueStream, IntegersTakeTheSmallestTag) {
  const struct {
    int32_t value;
    std::string bytes;
  } rows[] = {
      {0, B({0x02, 0x00})},
      {-128, B({0x02, 0x80})},
      {127, B({0x02, 0x7F})},
      {128, B({0x03, 0x80, 0x00})},
      {-129, B({0x03, 0x7F, 0xFF})},
      {-32768, B({0x03, 0x00, 0x80})},
      {32767, B({0x03, 0xFF, 0x7F})},
      {32768, B({0x04, 0x00, 0x80, 0x00, 0x00})},
      {-32769, B({0x04, 0xFF, 0x7F, 0xFF, 0xFF})},
      {std::numeric_limits<int32_t>::min(), B({0x04, 0x00, 0x00, 0x00, 0x80})},
      {std::numeric_limits<int32_t>::max(), B({0x04, 0xFF, 0xFF, 0xFF, 0x7F})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    const std::string bytes = Written([&](TWriter& w) { w.WriteInteger(row.value); });
    EXPECT_EQ(Hex(bytes), Hex(row.bytes));
    TMemoryStream ms(bytes);
    TReader r(ms);
    EXPECT_EQ(r.ReadInteger(), row.value);
    // The reader must stop right after the value, having consumed exactly the bytes that were
    // written.
    EXPECT_EQ(r.Position(), static_cast<int64_t>(bytes.size()));
  }
}

TEST(ValueStream, StringListIsItsStringsProperty) {
  TStringList list{"640x480", "800x600"};
  // A list value is 01, then each item as 06 with a length byte and its characters, then 00 to end
  // the list.
  const std::string value =
      B({0x01, 0x06, 0x07}) + "640x480" + B({0x06, 0x07}) + "800x600" + B({0x00});
  EXPECT_EQ(Hex(Written([&](TWriter& w) { list.WriteData(w); })), Hex(value));
  // Through DefineProperties the value follows the property's name.
  EXPECT_EQ(Hex(Written([&](TWriter& w) { list.DefineProperties(w); })),
            Hex(B({0x07}) + "Strings" + value));

  // The list starts with an item, which checks that ReadData replaces the contents rather than
  // appending to them.
  TStringList back{"old"};
  TMemoryStream ms(value);
  TReader r(ms);
  back.ReadData(r);
  EXPECT_TRUE(back.Equals(list));
}

TEST(ValueStream, EmptyStringListIsAnEmptyList) {
  TStringList empty;
  EXPECT_EQ(Hex(Written([&](TWriter& w) { empty.WriteData(w); })), "01 00");
  EXPECT_EQ(Written([&](TWriter& w) { empty.DefineProperties(w); }), "");  // nothing to store

  // Reading an empty list must clear the items that are already there.
  TStringList back{"a", "b"};
  TMemoryStream ms(B({0x01, 0x00}));
  TReader r(ms);
  back.ReadData(r);
  EXPECT_EQ(back.Count(), 0);
}

TEST(ValueStream, StringsOver255CharactersUseTheLongTag) {
  const std::string s255(255, 'x'), s256(256, 'y'), s300(300, 'z');
  // A 255-character string still fits the one length byte after 06; 256 characters need 0C and a
  // four-byte little-endian length, 00 01 00 00.
  EXPECT_EQ(Written([&](TWriter& w) { w.WriteString(s255); }), B({0x06, 0xFF}) + s255);
  EXPECT_EQ(Written([&](TWriter& w) { w.WriteString(s256); }),
            B({0x0C, 0x00, 0x01, 0x00, 0x00}) + s256);

  TStringList list{"short", s300};
  TMemoryStream ms(Written([&](TWriter& w) { list.WriteData(w); }));
  // Offset 8 is the second item's tag: 01 sits at 0, 06 at 1, the length 5 at 2, and the five
  // characters at 3 to 7.
  EXPECT_EQ(ms.Bytes()[8], 0x0C);  // after 01 06 05 "short"
  TStringList back;
  ms.SetPosition(0);
  TReader r(ms);
  back.ReadData(r);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.Strings(1), s300);
}

TEST(ValueStream, WideStringsAreUtf16AndReadAsUtf8) {
  const std::string bytes = Written([](TWriter& w) { w.WriteWideString(u"\u00E9\u20AC"); });
  // 0x12 is followed by a four-byte count of UTF-16 code units, here 2, and then each unit
  // little-endian: E9 00 and AC 20.
  EXPECT_EQ(Hex(bytes), "12 02 00 00 00 E9 00 AC 20");
  TMemoryStream ms(bytes);
  TReader r(ms);
  // ReadString returns the same text as UTF-8 bytes.
  EXPECT_EQ(r.ReadString(), "\xC3\xA9\xE2\x82\xAC");
}

// False, True, nil and Null each have a one-byte tag of their own and are matched ignoring case,
// so TRUE reads back as True; any other identifier is written as 07, a length byte and its name.
TEST(ValueStream, IdentifiersWithTagsOfTheirOwn) {
  const struct {
    const char* ident;
    std::string bytes;
    const char* readBack;
  } rows[] = {
      {"False", B({0x08}), "False"},
      {"TRUE", B({0x09}), "True"},
      {"nil", B({0x0D}), "nil"},
      {"Null", B({0x00}), "Null"},
      {"tcBlue", B({0x07, 0x06}) + "tcBlue", "tcBlue"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.ident);
    const std::string bytes = Written([&](TWriter& w) { w.WriteIdent(row.ident); });
    EXPECT_EQ(Hex(bytes), Hex(row.bytes));
    TMemoryStream ms(bytes);
    TReader r(ms);
    EXPECT_EQ(r.ReadIdent(), row.readBack);
  }
}

TEST(ValueStream, SetsAreNamesEndedByAnEmptyName) {
  const TTypeInfo& type = TypeInfoOf<TStColors>();
  const TStColors set{TStColor::tcRed, TStColor::tcBlue};
  const std::string bytes = Written([&](TWriter& w) { w.WriteSet(type, set.Mask()); });
  // A set is 0B, then each member's name with only a length byte and no tag, then an empty name,
  // 00, to end it.
  EXPECT_EQ(bytes, B({0x0B, 0x05}) + "tcRed" + B({0x06}) + "tcBlue" + B({0x00}));
  TMemoryStream ms(bytes);
  TReader r(ms);
  EXPECT_EQ(r.ReadSet(type), set.Mask());

  // Names match ignoring case; names of no element are skipped.
  TMemoryStream other(B({0x0B, 0x06}) + "TCBLUE" + B({0x07}) + "tcBlack" + B({0x00, 0x02, 0x05}));
  // The stream holds TCBLUE (length 6), tcBlack (length 7, which names no element of the type) and
  // the ending 00, followed by the integer 02 05.
  TReader r2(other);
  EXPECT_EQ(r2.ReadSet(type), TStColors{TStColor::tcBlue}.Mask());
  EXPECT_EQ(r2.ReadInteger(), 5);  // and the stream goes on right after
}

// ReadFloat also accepts the single, date, integer and currency tags and converts each value to
// Extended.
TEST(ValueStream, OtherNumberTagsReadAsFloats) {
  TMemoryStream ms(Written([](TWriter& w) {
                     w.WriteSingle(1.5f);
                     w.WriteDate(45000.25);
                     w.WriteInteger(-7);
                   }) +
                   B({0x10, 0x10, 0x27, 0, 0, 0, 0, 0, 0}));  // currency 1.0000
  // The last value is tag 0x10 with eight little-endian bytes holding 10000, and it is expected to
  // read as 1.0.
  TReader r(ms);
  EXPECT_EQ(r.ReadFloat(), 1.5L);
  EXPECT_EQ(r.ReadFloat(), 45000.25L);
  EXPECT_EQ(r.ReadFloat(), -7.0L);
  EXPECT_EQ(r.ReadFloat(), 1.0L);
}

// SkipValue must step over a whole list whose items use the extended, long string, set and wide
// string forms, leaving the reader at the binary value that follows.
TEST(ValueStream, BinaryAndSkippedValues) {
  const uint8_t data[] = {0x0A, 0x0B, 0x0C};
  TMemoryStream ms(Written([&](TWriter& w) {
    w.WriteListBegin();
    w.WriteFloat(2.5L);
    w.WriteString(std::string(300, 'q'));
    w.WriteSet(TypeInfoOf<TStColors>(), 3);
    w.WriteWideString(u"abc");
    w.WriteListEnd();
    w.WriteBinary(data, 3);
    w.WriteBoolean(true);
  }));
  TReader r(ms);
  r.SkipValue();  // the whole list
  // A binary value reads back as its bytes, with the length taken from the stream.
  EXPECT_EQ(r.ReadBinary(), std::vector<uint8_t>(data, data + 3));
  EXPECT_TRUE(r.ReadBoolean());
}

// --- extended floats ------------------------------------------------------------

std::string ExtBytes(Extended v) {
  // ExtendedToBytes fills ten bytes: eight significand bytes, little-endian and with an explicit
  // integer bit, then two bytes of sign and 15-bit exponent.
  uint8_t b[10];
  ExtendedToBytes(v, b);
  return std::string(reinterpret_cast<char*>(b), 10);
}

Extended FromBytes(const std::string& s) {
  // Reads ten bytes from the start of s; every caller here passes a ten-byte string.
  return BytesToExtended(reinterpret_cast<const uint8_t*>(s.data()));
}

// With an exponent bias of 16383, 1.0 is significand 80 00.. with exponent 3FFF, 0.5 has exponent
// 3FFE, and -2 has exponent 4000 plus the sign bit, giving 00 C0. The two zeros differ only in the
// sign bit, and the infinities have exponent 7FFF.
TEST(ExtendedFloat, KnownBytePatterns) {
  using L = std::numeric_limits<Extended>;
  const struct {
    const char* name;
    Extended value;
    std::string bytes;
  } rows[] = {
      {"1", 1.0L, B({0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F})},
      {"-2", -2.0L, B({0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0xC0})},
      {"0.5", 0.5L, B({0, 0, 0, 0, 0, 0, 0, 0x80, 0xFE, 0x3F})},
      {"0", 0.0L, B({0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"-0", -0.0L, B({0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80})},
      {"inf", L::infinity(), B({0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F})},
      {"-inf", -L::infinity(), B({0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xFF})},
      {"1/3", 1.0L / 3, B({0xAB, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xFD, 0x3F})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Without a 64-bit significand, 1.0L/3 rounds to a different value and its bytes cannot match;
    // the exactly representable rows still run.
    if (std::numeric_limits<Extended>::digits != 64 && std::string(row.name) == "1/3") continue;
    EXPECT_EQ(Hex(ExtBytes(row.value)), Hex(row.bytes));
    const Extended back = FromBytes(row.bytes);
    EXPECT_EQ(back, row.value);
    // EXPECT_EQ cannot tell -0 from 0, so the sign is compared separately.
    EXPECT_EQ(std::signbit(back), std::signbit(row.value));
  }
}

TEST(ExtendedFloat, EveryKindOfValueRoundTripsExactly) {
  // Values such as max, denorm_min and 1e4000 take these values only in the 80-bit format, so the
  // test is skipped elsewhere.
  if (std::numeric_limits<Extended>::digits != 64) GTEST_SKIP() << "long double is not x87 here";
  using L = std::numeric_limits<Extended>;
  const Extended values[] = {
      0.0L,      -0.0L,          1.0L / 3,        -1.0L / 3,        0.1L,         L::max(),
      -L::max(), L::min(),       L::denorm_min(), -L::denorm_min(), L::min() / 3, L::epsilon(),
      1e4000L,   123456789.125L, L::infinity(),   -L::infinity(),
  };
  for (Extended v : values) {
    SCOPED_TRACE(static_cast<double>(v));
    const Extended back = FromBytes(ExtBytes(v));
    EXPECT_EQ(back, v);
    EXPECT_EQ(std::signbit(back), std::signbit(v));
  }
  // A NaN never equals itself, so only its being a NaN and its sign are checked, not its payload.
  EXPECT_TRUE(std::isnan(FromBytes(ExtBytes(L::quiet_NaN()))));
  EXPECT_TRUE(std::signbit(FromBytes(ExtBytes(-L::quiet_NaN()))));
  // The smallest denormal is a significand of 1 with exponent 0; max is an all-ones significand
  // with exponent 7FFE.
  EXPECT_EQ(Hex(ExtBytes(L::denorm_min())), "01 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(Hex(ExtBytes(L::max())), "FF FF FF FF FF FF FF FF FE 7F");

  // Any canonical bit pattern comes back as itself.
  std::mt19937_64 rng(20240613);
  // Each random canonical pattern must convert to Extended and back to the same ten bytes.
  for (int i = 0; i < 100000; ++i) {
    uint8_t b[10];
    uint64_t mant = rng();
    // Taking the remainder modulo 7FFF keeps the exponent in 0..7FFE and leaves out 7FFF, which
    // holds the infinities and NaNs.
    const auto exp = static_cast<uint16_t>(rng() % 0x7FFF);  // finite
    // A pattern is canonical when its integer bit is clear exactly where the exponent is 0; other
    // combinations are normalised when read and would not come back byte for byte.
    if (exp == 0)
      mant &= ~(uint64_t{1} << 63);  // denormal: integer bit clear
    else
      mant |= uint64_t{1} << 63;
    // A random sign goes into the top bit, above the 15-bit exponent.
    const auto signExp = static_cast<uint16_t>(exp | ((rng() & 1) << 15));
    std::memcpy(b, &mant, 8);  // the test machine is little-endian like the format
    std::memcpy(b + 8, &signExp, 2);
    const std::string in(reinterpret_cast<char*>(b), 10);
    ASSERT_EQ(Hex(ExtBytes(FromBytes(in))), Hex(in));
  }
}

// Non-canonical patterns must read as the value they denote; a zero significand under a normal
// exponent reads as 0.
TEST(ExtendedFloat, NonCanonicalPatternsAreNormalised) {
  const struct {
    const char* name;
    std::string bytes;
    Extended value;
  } rows[] = {
      // Integer bit clear with a normal exponent (unnormal): 0.5 * 2^0.
      {"unnormal", B({0, 0, 0, 0, 0, 0, 0, 0x40, 0xFF, 0x3F}), 0.5L},
      // Integer bit set with exponent 0 (pseudo-denormal): the smallest normal.
      {"pseudo-denormal", B({0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0}), std::ldexp(Extended(1), -16382)},
      {"zero significand", B({0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x3F}), 0.0L},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FromBytes(row.bytes), row.value);
  }
  // Exponent 7FFF with a nonzero significand and the integer bit clear still reads as a NaN.
  EXPECT_TRUE(std::isnan(FromBytes(B({1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0x7F}))));
}

TEST(ExtendedFloat, WrittenAndReadThroughTheStream) {
  const Extended v = -1.0L / 7;
  TMemoryStream ms(Written([&](TWriter& w) { w.WriteFloat(v); }));
  // One tag byte, 05, plus the ten bytes of the extended value.
  ASSERT_EQ(ms.Bytes().size(), 11u);
  EXPECT_EQ(ms.Bytes()[0], 0x05);
  TReader r(ms);
  EXPECT_EQ(r.ReadFloat(), v);
}

// --- malformed values -------------------------------------------------------------

TEST(ValueStream, MalformedValuesRaiseReadError) {
  // Each row pairs some bytes with the read that must fail on them.
  const struct {
    const char* name;
    std::string bytes;
    std::function<void(TReader&)> read;
  } rows[] = {
      {"empty", "", [](TReader& r) { r.ReadInteger(); }},
      {"truncated int16", B({0x03, 0x01}), [](TReader& r) { r.ReadInteger(); }},
      {"truncated extended", B({0x05, 1, 2, 3}), [](TReader& r) { r.ReadFloat(); }},
      {"unknown tag", B({0x13}), [](TReader& r) { r.ReadValue(); }},
      {"unknown tag skipped", B({0x01, 0x7F, 0x00}), [](TReader& r) { r.SkipValue(); }},
      {"wrong tag", B({0x06, 0x00}), [](TReader& r) { r.ReadInteger(); }},
      {"huge long string", B({0x0C, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}),
       [](TReader& r) { r.ReadString(); }},
      {"huge wide string", B({0x12, 0x00, 0x00, 0x00, 0x80, 'a', 0}),
       [](TReader& r) { r.ReadString(); }},
      {"huge binary", B({0x0A, 0xFF, 0xFF, 0xFF, 0xFF}), [](TReader& r) { r.ReadBinary(); }},
      {"huge binary skipped", B({0x0A, 0x00, 0x00, 0x00, 0x40}), [](TReader& r) { r.SkipValue(); }},
      {"short string cut", B({0x06, 0x05, 'a', 'b'}), [](TReader& r) { r.ReadString(); }},
      {"unended list", B({0x01, 0x02, 0x01}), [](TReader& r) { r.SkipValue(); }},
      {"deep lists", std::string(10000, '\x01'), [](TReader& r) { r.SkipValue(); }},
      {"unended set", B({0x0B, 0x03, 'a', 'b', 'c'}),
       [](TReader& r) { r.ReadSet(TypeInfoOf<TStColors>()); }},
      {"two characters", B({0x06, 0x02, 'a', 'b'}), [](TReader& r) { r.ReadChar(); }},
      {"not a Boolean", B({0x02, 0x01}), [](TReader& r) { r.ReadBoolean(); }},
      {"bad signature", "TPF1", [](TReader& r) { r.ReadSignature(); }},
      {"list end expected", B({0x01}), [](TReader& r) { r.ReadListEnd(); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TMemoryStream ms(row.bytes);
    TReader r(ms);
    // Lengths far beyond the bytes present, such as 7FFFFFFF for a long string or FFFFFFFF for
    // binary, and 10000 nested list starts with no ends must all raise EReadError.
    EXPECT_THROW(row.read(r), EReadError);
  }
}

}  // namespace
}  // namespace morvik
