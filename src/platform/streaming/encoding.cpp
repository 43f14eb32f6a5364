// Value encodings of the component stream that do not depend on a stream:
// the 10-byte extended float and UTF-16 <-> UTF-8.
//
// x87 double-extended, as stored (little-endian):
//
//   bytes 0..7   significand, 64 bits, bit 63 the explicit integer bit
//   bytes 8..9   bit 15 sign, bits 0..14 biased exponent (bias 16383)
//
//   exponent 0       zero or denormal: value = significand * 2^(1 - 16383 - 63)
//   exponent 1..7FFE value = significand * 2^(exponent - 16383 - 63)
//   exponent 7FFF    infinity (fraction bits 0) or NaN
//
// Example: 1.0 is 00 00 00 00 00 00 00 80 FF 3F.
//
// The conversion goes through frexp/ldexp arithmetic, never through the
// memory of a long double, so it is the same on any machine; where long
// double is the x87 format it is exact for every value.
#include "platform/streaming/filer.h"

#include <cmath>
#include <limits>

#include "platform/streaming/filer_p.h"

namespace morvik {

namespace {

constexpr int kBias = 16383;
constexpr int kMantBits = 63;  // bits below the integer bit
constexpr uint16_t kMaxExp = 0x7FFF;

void Store(uint64_t mant, uint16_t signExp, uint8_t out[10]) {
  streaming_detail::StoreLE(mant, out, 8);
  streaming_detail::StoreLE(signExp, out + 8, 2);
}

}  // namespace

void ExtendedToBytes(Extended value, uint8_t out[10]) {
  const uint16_t sign = std::signbit(value) ? 0x8000 : 0;
  if (std::isnan(value)) {
    Store(0xC000000000000000ULL, sign | kMaxExp, out);  // the quiet NaN
    return;
  }
  if (std::isinf(value)) {
    Store(0x8000000000000000ULL, sign | kMaxExp, out);
    return;
  }
  if (value == 0) {
    Store(0, sign, out);
    return;
  }
  const Extended mag = std::fabs(value);
  int e = 0;
  const Extended frac = std::frexp(mag, &e);  // mag = frac * 2^e, frac in [0.5, 1)
  // The stored significand/2^63 lies in [1, 2): exponent e - 1.
  int biased = e - 1 + kBias;
  if (biased >= kMaxExp) {  // only where long double is wider than x87
    Store(0x8000000000000000ULL, sign | kMaxExp, out);
    return;
  }
  uint64_t mant = 0;
  if (biased <= 0) {
    // Denormal: value = significand * 2^(1 - bias - 63).
    biased = 0;
    mant = static_cast<uint64_t>(std::ldexp(mag, kBias - 1 + kMantBits));
  } else {
    mant = static_cast<uint64_t>(std::ldexp(frac, kMantBits + 1));
  }
  Store(mant, static_cast<uint16_t>(sign | biased), out);
}

Extended BytesToExtended(const uint8_t in[10]) {
  const uint64_t mant = streaming_detail::LoadLE(in, 8);
  const auto signExp = static_cast<uint16_t>(streaming_detail::LoadLE(in + 8, 2));
  const bool negative = (signExp & 0x8000) != 0;
  const int exp = signExp & kMaxExp;
  Extended v;
  if (exp == kMaxExp) {
    v = (mant << 1) == 0 ? std::numeric_limits<Extended>::infinity()
                         : std::numeric_limits<Extended>::quiet_NaN();
  } else {
    // Denormals and pseudo-denormals use the smallest exponent; unnormals
    // (integer bit clear) come out normalised by the arithmetic.
    const int e = (exp == 0 ? 1 : exp) - kBias - kMantBits;
    v = std::ldexp(static_cast<Extended>(mant), e);
  }
  return std::copysign(v, negative ? Extended(-1) : Extended(1));
}

// --- UTF-16 <-> UTF-8 ---------------------------------------------------------

namespace streaming_detail {

void AppendUtf8(std::string& out, char32_t cp) {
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
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

size_t Utf8SequenceLength(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t c = b(i);
  if (c < 0x80) return 1;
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
    return 0;
  }
  if (i + n > s.size()) return 0;
  char32_t cp = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const size_t n = Utf8SequenceLength(s, i);
    if (n == 0) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    char32_t cp = static_cast<uint8_t>(s[i]) & (n == 1 ? 0x7F : (0x7F >> n));
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += n;
  }
  return out;
}

}  // namespace streaming_detail

}  // namespace morvik
