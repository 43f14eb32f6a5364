// Exceptions, text conversions and date-time helpers of the component platform.
//
//   int n = StrToInt(" $1F");                 // 31; raises EConvertError on bad text
//   if (!TryStrToInt("12x", n)) { ... }       // non-raising form
//   std::string s = FloatToStr(1.5);          // "1,5" under a French locale
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace morvik {

// Base of every exception the platform and the libraries raise; carries the
// message the design gives, as text.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const { return message_; }

 private:
  std::string message_;
};

#define MORVIK_EXCEPTION(Name, Base) \
  class Name : public Base {         \
   public:                           \
    using Base::Base;                \
  }

MORVIK_EXCEPTION(EConvertError, Exception);
MORVIK_EXCEPTION(EAbstractError, Exception);
MORVIK_EXCEPTION(EVariantError, Exception);
MORVIK_EXCEPTION(EListError, Exception);
MORVIK_EXCEPTION(EComponentError, Exception);
MORVIK_EXCEPTION(EStreamError, Exception);
MORVIK_EXCEPTION(EFilerError, EStreamError);
MORVIK_EXCEPTION(EReadError, EFilerError);
MORVIK_EXCEPTION(EWriteError, EFilerError);
MORVIK_EXCEPTION(EClassNotFound, EFilerError);

// Raises EAbstractError with the platform's message; what an abstract virtual
// operation does when called.
[[noreturn]] void AbstractError();

// printf-style formatting into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// --- integers -------------------------------------------------------------
// The platform's text-to-integer rule: leading blanks (code 1 to 32) skipped,
// then one sign, or a "$", "x", "X", "0x", "0X" prefix for hexadecimal digits;
// empty text, any other character (a trailing blank too) and values beyond 32
// bits fail.
bool TryStrToInt(std::string_view s, int32_t& value);
int32_t StrToInt(std::string_view s);  // raises EConvertError
std::string IntToStr(int64_t value);

// --- floats ---------------------------------------------------------------
using Extended = long double;  // x87 double-extended on the machines we build for

// Locale-dependent formatting values, taken from the C library's current
// locale by GetFormatSettings() (the program calls setlocale at start).
struct TFormatSettings {
  char DecimalSeparator = '.';
};
TFormatSettings& FormatSettings();
// Re-reads the separators from the process's current C locale.
void GetFormatSettings();

// Text to float with the locale's decimal separator: blanks around, an optional
// sign, digits with at most one separator, an optional exponent (E or e, sign,
// digits). Anything else fails. The "." is accepted only when it is the separator.
bool TextToFloat(std::string_view s, Extended& value);
Extended StrToFloat(std::string_view s);  // raises EConvertError
// General format, at most 15 significant digits, the locale's separator:
// fixed notation unless the exponent is 15 or more or the value is below
// 0.00001, then "1,5E-6" / "1E20" style.
std::string FloatToStr(Extended value);

// --- date and time --------------------------------------------------------
// Days since 30 December 1899; the fraction is the time of day.
using TDateTime = double;
TDateTime Now();
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);
// The locale's short date, then (unless the time is midnight) a blank and the
// locale's time.
std::string DateTimeToStr(TDateTime value);

// --- text helpers ---------------------------------------------------------
// Upper-casing of ASCII letters only: the rule for component, property and
// class names, which are identifiers.
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);
int CompareText(std::string_view a, std::string_view b);
std::string Trim(std::string_view s);  // removes characters of code 0 to 32 at both ends

// --- UTF-8 and UTF-16 -----------------------------------------------------
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s);
// UTF-8 to UTF-16; every byte that does not start a well-formed sequence
// becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view s);
// Appends the UTF-8 form of a code point (at most 0x10FFFF, no surrogate).
void AppendUtf8(std::string& out, char32_t cp);
// Length of the well-formed UTF-8 sequence at s[i], or 0.
size_t Utf8SequenceLength(std::string_view s, size_t i);
// The same, also giving the sequence's code point (left alone when 0).
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& cp);
// Every byte belongs to a well-formed UTF-8 sequence.
bool IsUtf8(std::string_view s);

}  // namespace morvik
