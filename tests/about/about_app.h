// The application object and the class registrations that the about box and
// the notice need, made once per test program, as the program's start-up does.
#pragma once

#include <functional>

#include "support/qt_wait.h"

namespace morvik::testing {

void EnsureAboutApp();

}  // namespace morvik::testing
