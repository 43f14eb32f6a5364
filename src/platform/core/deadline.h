// Bounded waits: what is left of a deadline, in whole milliseconds, as poll() and Qt's timers
// take it.
//
//   const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
//   while (!done && MsLeft(deadline) > 0) ::poll(&p, 1, MsLeft(deadline));
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>

namespace morvik {

// 0 once the deadline has passed; never more than an int holds.
inline int MsLeft(std::chrono::steady_clock::time_point deadline) {
  const int64_t left = std::chrono::duration_cast<std::chrono::milliseconds>(
                           deadline - std::chrono::steady_clock::now())
                           .count();
  if (left <= 0) return 0;
  return left > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                : static_cast<int>(left);
}

}  // namespace morvik
