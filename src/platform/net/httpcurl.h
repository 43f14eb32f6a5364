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

#include <cstdint>
#include <string>
#include <vector>

#include "platform/net/httpget.h"

namespace morvik {

// Loads and initialises libcurl once per process; later calls do nothing.
void CurlHttpInit();
// Why libcurl could not be loaded or initialised; empty when it was.
const std::string& CurlHttpInitError();

// For a helper whose sandbox will refuse every open (Landlock missing): reads now what the
// transfer would otherwise read from files during it. The CA certificates of libcurl's own
// bundle go into memory (CURLOPT_CAINFO_BLOB; the certificate folder is not used); the
// request's host and its proxy are looked up once, which loads the resolver's configuration
// and modules, and their addresses are given to libcurl (CURLOPT_RESOLVE) so that entries of
// /etc/hosts still count for them. Hosts met later (redirects) are asked of DNS only. Every
// later CurlHttpGet opens no file.
void CurlHttpReadFilesNow(const THttpRequest& request);

// Redirects: once a hop has reached a public address (AddressScope in httpurl.h), a later hop
// may not reach a local one. The address checked is the one libcurl connects to (its
// open-socket callback), so a name that resolves to a local address is caught too. Through a
// proxy the proxy resolves names: the URL's host is judged instead (HostScope), so a redirect
// to a local address or "localhost" is refused, a name the proxy resolves to a local address
// is not. Refused: transport Connect, "redirect from a public address to a local one refused".

// Where a download stands when it is carried on by more than one helper. A helper whose
// sandbox lets it connect to some TCP ports only cannot follow a Location to another port: it
// stops there and hands the rest of the download to a new helper (HttpGet starts it), which
// carries on from the new URL with the redirects and time left.
struct THttpChain {
  // In: the ports a direct connection may go to; empty: any. Out: unchanged.
  std::vector<std::uint16_t> tcpPorts{};
  // In: an earlier helper of the download reached a public address. Out: this one or an
  // earlier one did.
  bool reachedPublic = false;
  // Out: result.finalUrl is a Location on a port outside tcpPorts, counted in
  // result.redirects; status is the redirecting response's, the body empty.
  bool handOff = false;
};

// Blocks until the final response is complete, the transport failed or the time-out ran out.
// Never throws for network reasons.
THttpResult CurlHttpGet(const THttpRequest& request, THttpChain* chain = nullptr);

}  // namespace morvik
