// Reverse character search, the way the ad and proxy code cut texts at their
// last separator (the last "." of a version, the last ":" of a proxy text).
//
//   RPos('.', "1.0.0.39") == 6;   RPos(':', "proxy") == 0;
//   std::string build = s.substr(RPos('.', s));      // "39": everything after it
#pragma once

#include <string_view>

namespace morvik {

// 1-based position of the last occurrence of c in s; 0 when s holds none.
inline int RPos(char c, std::string_view s) {
  const size_t i = s.rfind(c);
  return i == std::string_view::npos ? 0 : static_cast<int>(i) + 1;
}

}  // namespace morvik
