// The application object and the class registrations that the about box and
// the notice need, made once per test program, as the program's start-up does.
#pragma once

#include <functional>

namespace morvik::testing {

void EnsureAboutApp();

// Runs the event loop until pred holds or timeoutMs ran out; true when it holds.
bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);

}  // namespace morvik::testing
