/*
 * Reads size texts such as "800x600" into a width, a height and a drag cursor, and holds the
 * checks that the size list and the custom-size dialog make on keys, edges and new entries.
 */
#include "app/sizes.h"

#include <algorithm>
#include <cstdint>

#include "platform/core/sysutils.h"

namespace morvik {

int StandardSizeIndex(std::string_view text) {
  for (size_t i = 0; i < kStandardSizes.size(); ++i)
    if (kStandardSizes[i] == text) return static_cast<int>(i);
  return -1;
}

TParsedSize ParseSize(std::string_view text, int32_t& width) {
  TParsedSize result;
  const size_t p = text.find('x');
  // No "x": the width side is empty (it fails) and the height would be the whole text.
  const std::string_view before =
      p == std::string_view::npos ? std::string_view() : text.substr(0, p);
  width = StrToInt(before);
  result.Width = width;
  const std::string_view after = p == std::string_view::npos ? text : text.substr(p + 1);
  result.Height = StrToInt(after);
  const int index = StandardSizeIndex(text);
  // The lookup uses the whole text. For example, "1024x768" is index 2 and gets cursor 7, while
  // "1024x0768" converts to the same numbers but gets crSizeCustom.
  result.Cursor = index >= 0 ? crSize640 + index : crSizeCustom;
  return result;
}

bool SizeKeyAllowed(char key) {
  return key == 3 || key == 8 || key == 24 || (key >= '0' && key <= '9');
}

int32_t SizeEdge(int32_t from, int32_t size) {
  // The sum is done in 64 bits, so 2000000000 + 500000000 gives INT32_MAX instead of a negative
  // edge; only the upper end is capped.
  return static_cast<int32_t>(std::min<int64_t>(int64_t{from} + size, INT32_MAX));
}

bool CanAddCustomSize(const TStrings& customList, std::string_view text) {
  return customList.IndexOf(text) == -1 && StandardSizeIndex(text) == -1;
}

}  // namespace morvik
