// The X display (Xvfb with openbox) that the forms' X11 tests share, started by their main().
#pragma once

#include "support/xsession.h"

namespace morvik::testing {

XSession& Session();

}  // namespace morvik::testing
