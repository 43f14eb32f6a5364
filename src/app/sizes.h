// Size texts and the rules of the size list: the six standard sizes, the text "800x600" read
// as a width and a height, the mark of custom entries, the drag cursor of a size, what the
// custom-size dialog's edit fields accept, and when a typed size may join the custom list.
// Plain logic: no widgets.
//
//   TParsedSize s = ParseSize("800x600", w);     // w = 800, s = {800, 600, crSize800}
//   StandardSizeIndex("1024x768") == 2;          // -1 for a custom text
//   CanAddCustomSize(lstCustom->GetItems(), "0800x600");   // texts, not numbers, compared
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/core/strings.h"
#include "platform/forms/graphics.h"

namespace morvik {

// Data of every list item that is a custom size; standard items carry 0.
inline constexpr intptr_t kSizeTag = 0x0B001002;

// The six standard sizes in list order; item i shows image i and drags with cursor 5 + i.
inline constexpr std::array<std::string_view, 6> kStandardSizes = {
    "640x480", "800x600", "1024x768", "1152x864", "1280x1024", "1600x1200"};

// Drag cursors, registered under these numbers at start-up.
inline constexpr TCursor crSize640 = 5;
inline constexpr TCursor crSizeCustom = 11;
// Image of custom items in ilstIcons.
inline constexpr int32_t kCustomImageIndex = 6;

// 0 to 5 for a standard text (exact, with case), else -1.
int StandardSizeIndex(std::string_view text);

struct TParsedSize {
  int32_t Width = 0;
  int32_t Height = 0;
  TCursor Cursor = crDefault;
};

// Splits text at its first "x" and converts both sides with the platform's StrToInt; raises
// EConvertError when a side does not convert. The width is written to width as soon as it
// converts, before the height is tried: a caller's field may change although the call fails.
TParsedSize ParseSize(std::string_view text, int32_t& width);

// The custom-size fields' key filter: true when the character may be typed (Ctrl+C, Backspace,
// Ctrl+X, a digit); otherwise the caller drops it and beeps.
bool SizeKeyAllowed(char key);

// The right or bottom edge of a rectangle from `from` of `size`: stopped at the end of the
// coordinates rather than wrapped (a typed size can be as large as an int holds).
int32_t SizeEdge(int32_t from, int32_t size);

// A typed size may join the custom list when no entry equals it ignoring letter case and it
// is not exactly one of the standard texts.
bool CanAddCustomSize(const TStrings& customList, std::string_view text);

}  // namespace morvik
