// The download itself, made with libcurl in the process that calls it: the helper
// brelvane-fetch calls it; the program never does (it calls HttpGet, which starts the helper).
// The request bytes, the proxy, the redirect rule, the caps and the failures are those that
// httpget.h describes, with the request's own maxRedirects and maxBody.
//
//   CurlHttpInit();                      // loads libcurl by its soname, once
//   THttpResult r = CurlHttpGet(request);
//
// libcurl is loaded at the first call (curl_p.h), not linked: a system without it gives
// transport Transfer and says why in `error`.
#pragma once

#include <string>

#include "platform/net/httpget.h"

namespace morvik {

// Loads and initialises libcurl once per process; later calls do nothing.
void CurlHttpInit();
// Why libcurl could not be loaded or initialised; empty when it was.
const std::string& CurlHttpInitError();

// Blocks until the final response is complete, the transport failed or the time-out ran out.
// Never throws for network reasons.
THttpResult CurlHttpGet(const THttpRequest& request);

}  // namespace morvik
