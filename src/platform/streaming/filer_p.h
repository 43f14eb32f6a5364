// Internals shared by the reader, the writer and the text converter: byte
// order, UTF-16 conversion, the nesting bound.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace morvik::streaming_detail {

// Lists, collections, components and nested objects may nest this deep; a
// design never comes near it, a hostile stream must not exhaust the stack.
inline constexpr int kMaxDepth = 64;

inline uint64_t LoadLE(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

inline void StoreLE(uint64_t v, uint8_t* p, int n) {
  for (int i = 0; i < n; ++i) {
    p[i] = static_cast<uint8_t>(v & 0xFF);
    v >>= 8;
  }
}

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s);
// UTF-8 to UTF-16; every byte that does not start a well-formed sequence
// becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view s);
// Appends the UTF-8 form of a code point (at most 0x10FFFF, no surrogate).
void AppendUtf8(std::string& out, char32_t cp);
// Length of the well-formed UTF-8 sequence at s[i], or 0.
size_t Utf8SequenceLength(std::string_view s, size_t i);

}  // namespace morvik::streaming_detail
