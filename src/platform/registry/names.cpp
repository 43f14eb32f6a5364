// Name folding and measuring: the registry compares names by a simple
// per-character upper-casing that does not depend on the locale, and limits
// them in UTF-16 code units.
#include "platform/registry/names_p.h"

#include "platform/registry/registry.h"

namespace morvik {
namespace {

char32_t UpperCodePoint(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c < 0xE0) return c;
  // Latin-1: à..þ except the division sign; ÿ goes to Latin Extended-A.
  if (c <= 0xFE) return c == 0xF7 ? c : c - 0x20;
  if (c == 0xFF) return 0x178;
  // Latin Extended-A: pairs of capital then small letter, shifted by one at ĸ and ŉ.
  if (c == 0x131) return 'I';  // dotless i
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return (c & 1) ? c - 1 : c;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
  // Greek.
  if (c == 0x3C2) return 0x3A3;  // final sigma
  if ((c >= 0x3B1 && c <= 0x3C1) || (c >= 0x3C3 && c <= 0x3CB)) return c - 0x20;
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
  // Cyrillic.
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

}  // namespace

std::string FoldName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    char32_t cp;
    const size_t len = DecodeUtf8(name, i, cp);
    if (len == 0) {
      out += name[i++];
      continue;
    }
    if (cp < 0x80) {
      out += static_cast<char>(UpperCodePoint(cp));
    } else {
      AppendUtf8(out, UpperCodePoint(cp));
    }
    i += len;
  }
  return out;
}

size_t Utf16Length(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    const size_t len = DecodeUtf8(s, i, cp);
    if (len == 0) {
      ++n, ++i;
      continue;
    }
    n += cp >= 0x10000 ? 2 : 1;
    i += len;
  }
  return n;
}

}  // namespace morvik
