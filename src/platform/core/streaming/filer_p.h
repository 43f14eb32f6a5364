// Internals shared by the reader, the writer and the text converter: byte
// order, UTF-16 conversion, the nesting bound.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/sysutils.h"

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

using morvik::AppendUtf8;
using morvik::Utf16ToUtf8;
using morvik::Utf8SequenceLength;
using morvik::Utf8ToUtf16;

}  // namespace morvik::streaming_detail
