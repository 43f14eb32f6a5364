// The program's cleaning of what a helper writes on its standard error
// (platform/core/helperprogram.h): the download helper is the process a hostile server may have
// taken over. The first input byte picks the cap and the size of the pieces the bytes arrive in.
// Checks that the text shown is within its bounds, holds no control character but line breaks,
// no ESC and no C1 control, is valid UTF-8, and is left as it is when cleaned again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/core/helperprogram.h"

namespace {

using namespace morvik;

void Check(bool ok) {
  if (!ok) std::abort();
}

// Valid UTF-8 holding no control character but '\n' and no C1 control.
bool Shown(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\n') || c == 0x7F) return false;
      ++i;
      continue;
    }
    const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (len == 0 || c > 0xF4 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    if (c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0) return false;  // C1
    i += len;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned control = data[0];
  const std::string_view raw(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t cap = (control & 0x1F) * 13u;
  const std::size_t piece = (control >> 5) * 3u + 1u;

  const std::string clean = CleanHelperText(raw, cap);
  Check(clean.size() <= cap + 1);
  Check(clean.empty() || clean.back() == '\n');
  Check(Shown(clean));
  Check(CleanHelperText(clean, cap + 1) == clean);

  THelperErrorText text(cap);
  for (std::size_t i = 0; i < raw.size(); i += piece) text.Feed(raw.substr(i, piece));
  const std::string shown = text.Text();
  Check(Shown(shown));
  Check(shown.size() <= cap + 1 + 48);
  Check(shown.substr(0, CleanHelperText(raw.substr(0, cap), cap).size()) ==
        CleanHelperText(raw.substr(0, cap), cap));
  return 0;
}
