// Opening a web link in the user's browser.
//
//   OpenURL("http://www.example.org/");   // false, and nothing opened, for other schemes
#pragma once

#include <string>

namespace morvik {

// Opens an http or https address with the desktop's browser; any other address (a file, a
// program, another scheme) is ignored. True when the desktop accepted the request.
bool OpenURL(const std::string& url);

}  // namespace morvik
