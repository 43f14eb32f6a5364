/*
 * Implements the platform's conversion helpers: printf-style formatting, integer and float parsing
 * and printing, date-time numbers, ASCII case handling and UTF-8/UTF-16 transcoding. Float parsing
 * and printing read the decimal separator from the shared FormatSettings() object, so
 * GetFormatSettings() must run after the program sets its C locale for the separator to follow
 * that locale. Date-time values are day counts in which 25569 is 1970-01-01, and EncodeDateTime
 * and DateTimeToStr convert them through the private DaysFromCivil and CivilFromDays pair. The UTF
 * helpers all rest on DecodeUtf8 and AppendUtf8, and the converters put U+FFFD in place of input
 * those two reject.
 */
#include "platform/core/sysutils.h"

#include <sys/time.h>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace morvik {

void AbstractError() {
  throw EAbstractError("Abstract Error");
}

// Measures with a null buffer first, then prints into a string sized n+1 for the terminator
// vsnprintf writes, and drops that terminator. The copy ap2 is needed because the measuring call
// consumes ap. When n is 0 or negative (empty output or an encoding error), the result is empty.
std::string Format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  va_copy(ap2, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, ap2);
    out.resize(static_cast<size_t>(n));
  }
  va_end(ap2);
  return out;
}

// --- integers -------------------------------------------------------------

bool TryStrToInt(std::string_view s, int32_t& value) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  bool hex = false;
  // Only one of a sign or a hex prefix is taken, so "-$10" and "$-10" both fail in the digit loop
  // on the second marker.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  } else if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Blank text, a lone sign or a bare prefix such as "0x" or "$" has no digits and fails here.
  if (i >= s.size()) return false;
  // acc is 64-bit, so one digit past a 32-bit value cannot wrap before the range check rejects it.
  // Example: "-2147483648" reaches 0x80000000, allowed only because negative is set, while
  // "2147483648" fails.
  uint64_t acc = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    acc = acc * (hex ? 16 : 10) + digit;
    // Hexadecimal digits give a 32-bit pattern; decimal text a signed value.
    if (hex ? acc > 0xFFFFFFFFull : acc > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return false;
  }
  if (hex) {
    // Hex text is a raw bit pattern: "$FFFFFFFF" gives -1 and "$80000000" gives the most negative
    // int32.
    value = static_cast<int32_t>(static_cast<uint32_t>(acc));
  } else {
    // Negating through int64 turns acc 0x80000000 into the most negative int32 without signed
    // overflow.
    value = negative ? static_cast<int32_t>(-static_cast<int64_t>(acc)) : static_cast<int32_t>(acc);
  }
  return true;
}

int32_t StrToInt(std::string_view s) {
  int32_t v = 0;
  if (!TryStrToInt(s, v))
    throw EConvertError(
        Format("'%.*s' is not a valid integer value", static_cast<int>(s.size()), s.data()));
  return v;
}

std::string IntToStr(int64_t value) {
  return std::to_string(value);
}

// --- floats ---------------------------------------------------------------

TFormatSettings& FormatSettings() {
  // A function-local static: every caller shares one settings object, built on first use.
  static TFormatSettings settings;
  return settings;
}

void GetFormatSettings() {
  const std::lconv* lc = std::localeconv();
  // Only a one-character decimal point is taken; an empty or multi-byte one falls back to '.'.
  if (lc && lc->decimal_point && lc->decimal_point[0] && !lc->decimal_point[1])
    FormatSettings().DecimalSeparator = lc->decimal_point[0];
  else
    FormatSettings().DecimalSeparator = '.';
}

bool TextToFloat(std::string_view s, Extended& value) {
  const char sep = FormatSettings().DecimalSeparator;
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  size_t end = s.size();
  while (end > i && s[end - 1] == ' ') --end;
  // Rebuild the number in the C library's fixed notation, checking the shape.
  std::string n;
  if (i < end && (s[i] == '+' || s[i] == '-')) n += s[i++];
  bool digits = false;
  while (i < end && s[i] >= '0' && s[i] <= '9') n += s[i++], digits = true;
  // The locale's separator is rewritten as '.', so "1,5" under a ',' separator reaches from_chars
  // as "1.5", and a '.' that is not the separator stops the scan and fails the end check.
  if (i < end && s[i] == sep) {
    n += '.';
    ++i;
    while (i < end && s[i] >= '0' && s[i] <= '9') n += s[i++], digits = true;
  }
  // A lone sign or separator has no digits and fails; ".5" and "5." both pass.
  if (!digits) return false;
  if (i < end && (s[i] == 'e' || s[i] == 'E')) {
    n += 'e';
    ++i;
    if (i < end && (s[i] == '+' || s[i] == '-')) n += s[i++];
    bool expDigits = false;
    while (i < end && s[i] >= '0' && s[i] <= '9') n += s[i++], expDigits = true;
    if (!expDigits) return false;
  }
  // Trailing blanks were already cut, so any other leftover character means the shape did not
  // match.
  if (i != end) return false;
  const char* first = n.data();
  if (*first == '+') ++first;  // from_chars takes no plus sign
  Extended v = 0;
  auto [ptr, ec] = std::from_chars(first, n.data() + n.size(), v);
  if (ptr != n.data() + n.size()) return false;
  // The out-of-range result is decided from the rebuilt text: a negative exponent ("1e-5000")
  // gives 0, any other ("1e5000") gives infinity, and a leading '-' in n flips the sign.
  if (ec == std::errc::result_out_of_range) {
    // Overflow gives infinity and underflow zero, as the platform's conversion does.
    v = (n.find("e-") != std::string::npos) ? 0.0L : HUGE_VALL;
    if (n[0] == '-') v = -v;
  } else if (ec != std::errc()) {
    return false;
  }
  value = v;
  return true;
}

Extended StrToFloat(std::string_view s) {
  Extended v = 0;
  if (!TextToFloat(s, v))
    throw EConvertError(
        Format("'%.*s' is not a valid floating point value", static_cast<int>(s.size()), s.data()));
  return v;
}

std::string FloatToStr(Extended value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";
  // 15 significant digits in scientific form, then choose the notation.
  char buf[64];
  // Example: 1.5 prints as "1.50000000000000e+00", giving digits "150000000000000" and exponent 0.
  std::snprintf(buf, sizeof buf, "%.14Le", value);
  std::string text(buf);
  const bool negative = text[0] == '-';
  const size_t epos = text.find('e');
  const int exponent = std::atoi(text.c_str() + epos + 1);
  std::string digits;
  for (size_t k = negative ? 1 : 0; k < epos; ++k)
    if (text[k] >= '0' && text[k] <= '9') digits += text[k];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const char sep = FormatSettings().DecimalSeparator;
  std::string out = negative ? "-" : "";
  // The exponent picks the notation. 1.5 has one integer digit and prints "1" separator "5".
  // 0.00012 has exponent -4 and prints "0" separator "000" then "12". 1.2e-6 has exponent -6 and
  // prints "1.2E-6" with a '.' separator.
  if (exponent >= 15 || exponent < -5) {
    out += digits[0];
    if (digits.size() > 1) out += sep + digits.substr(1);
    out += 'E' + std::to_string(exponent);
  } else if (exponent < 0) {
    out += '0';
    out += sep;
    out += std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  } else {
    const size_t intDigits = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= intDigits) {
      out += digits + std::string(intDigits - digits.size(), '0');
    } else {
      out += digits.substr(0, intDigits);
      out += sep;
      out += digits.substr(intDigits);
    }
  }
  return out;
}

// --- date and time --------------------------------------------------------

namespace {

// Days from 1970-01-01 of a civil date (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counting years from March puts the leap day at a year's end; January and February belong to
  // the previous year here.
  y -= m <= 2;
  // Floors the division for negative years so each 400-year era is whole.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Traced for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 +
  // 135080 - 719468 gives 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil: a day count from 1970-01-01 back to year, month and day, with y and m
// adjusted out of the March-based year at the end.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp + (mp < 10 ? 3 : -9);
  y += m <= 2;
}

constexpr int64_t kUnixEpochDays = 25569;  // 1970-01-01 as a date-time number

}  // namespace

// No field is range-checked. Before the base date the fraction is subtracted, so its magnitude
// stays the time of day: 1899-12-29 12:00 gives days -1 and -1 - 0.5 = -1.5.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
  const int64_t days =
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
      kUnixEpochDays;
  const double time = (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / 86400000.0;
  return static_cast<double>(days) + (days < 0 ? -time : time);
}

TDateTime Now() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::tm lt{};
  const time_t secs = tv.tv_sec;
  // localtime_r gives the local calendar fields; microseconds are truncated to whole milliseconds.
  localtime_r(&secs, &lt);
  return EncodeDateTime(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min,
                        lt.tm_sec, static_cast<int>(tv.tv_usec / 1000));
}

std::string DateTimeToStr(TDateTime value) {
  // NaN, infinity and magnitudes above 3e6 days print as plain numbers instead of going through
  // the calendar.
  if (!std::isfinite(value) || std::fabs(value) > 3e6) return FloatToStr(value);
  const double whole = std::trunc(value);
  // trunc plus fabs mirrors EncodeDateTime's sign rule: -1.5 gives day -1 and half a day.
  const double frac = std::fabs(value - whole);
  int64_t y;
  unsigned m, d;
  CivilFromDays(static_cast<int64_t>(whole) - kUnixEpochDays, y, m, d);
  auto ms = static_cast<int64_t>(std::llround(frac * 86400000.0));
  // Rounding a fraction just below 1 can reach a full day; clamping keeps the time on the same
  // date.
  if (ms >= 86400000) ms = 86399999;
  std::tm t{};
  t.tm_year = static_cast<int>(y - 1900);
  t.tm_mon = static_cast<int>(m) - 1;
  t.tm_mday = static_cast<int>(d);
  t.tm_hour = static_cast<int>(ms / 3600000);
  t.tm_min = static_cast<int>(ms / 60000 % 60);
  t.tm_sec = static_cast<int>(ms / 1000 % 60);
  char buf[128];
  std::string out;
  // The locale's own short date, whatever its year digits.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-y2k"
  if (std::strftime(buf, sizeof buf, "%x", &t)) out = buf;
#pragma GCC diagnostic pop
  // The time is added only when it reaches at least one whole second, so a value 8 ms past
  // midnight shows the date alone.
  if (ms / 1000 != 0 && std::strftime(buf, sizeof buf, "%X", &t)) out += std::string(" ") + buf;
  return out;
}

// --- text helpers ---------------------------------------------------------

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// Folds a to z onto A to Z and compares bytes, so '_' (0x5F) sorts after every letter; when one
// string is a prefix of the other, the shorter is less.
int CompareText(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    auto ca = static_cast<unsigned char>(a[i]);
    auto cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'a' && ca <= 'z') ca = static_cast<unsigned char>(ca - 32);
    if (cb >= 'a' && cb <= 'z') cb = static_cast<unsigned char>(cb - 32);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool SameText(std::string_view a, std::string_view b) {
  // Comparing sizes first skips the character loop for texts of different length.
  return a.size() == b.size() && CompareText(a, b) == 0;
}

// Strips bytes 0 to 32 from both ends; text made only of such bytes becomes empty.
std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

// --- UTF-8 and UTF-16 ---------------------------------------------------------
void AppendUtf8(std::string& out, char32_t cp) {
  // The byte count follows the size of cp alone; surrogates and values above 0x10FFFF are not
  // checked here.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // A high surrogate pairs only with a following low one: D83D DE00 gives 0x10000 + (0x3D << 10)
    // + 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A high surrogate without a low one after it, or a lone low surrogate, becomes U+FFFD.
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

size_t DecodeUtf8(std::string_view s, size_t i, char32_t& cp) {
  // b reads without bounds checks, so i must be below s.size(); later bytes are covered by the
  // length test.
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c = b(i);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  size_t n = 0;
  char32_t min = 0;
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    min = 0x10000;
  } else {
    // A continuation byte (0x80 to 0xBF) or a byte from 0xF8 up cannot start a sequence.
    return 0;
  }
  if (i + n > s.size()) return 0;
  // Keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
  char32_t v = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    v = (v << 6) | (b(i + k) & 0x3F);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values past 0x10FFFF and encoded
  // surrogates.
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  cp = v;
  return n;
}

size_t Utf8SequenceLength(std::string_view s, size_t i) {
  char32_t cp = 0;
  return DecodeUtf8(s, i, cp);
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    const size_t n = DecodeUtf8(s, i, cp);
    // Moves on by one byte only, so a broken three-byte sequence yields one U+FFFD per byte before
    // decoding resumes.
    if (n == 0) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      // Splits as the reverse of the pairing in Utf16ToUtf8: 0x1F600 becomes D83D DE00.
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += n;
  }
  return out;
}

bool IsUtf8(std::string_view s) {
  // Empty text counts as UTF-8.
  for (size_t i = 0; i < s.size();) {
    const size_t n = Utf8SequenceLength(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace morvik
