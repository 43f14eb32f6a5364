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
#include "platform/core/streaming/filer.h"

#include <cmath>
#include <limits>

#include "platform/core/streaming/filer_p.h"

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

}  // namespace morvik
