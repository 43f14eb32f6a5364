// brelvane-fetch's reader of the program's request (platform/net/fetchwire.h). Checks that an
// accepted request keeps its fields within their caps and writes back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/net/fetchwire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morvik;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const TFetchRequestDecode d = DecodeFetchRequest(bytes);
  if (!d.request) {
    if (d.error.empty()) std::abort();
    return 0;
  }
  const THttpRequest& r = *d.request;
  if (r.url.size() > kFetchMaxUrl || r.proxyHost.size() > kFetchMaxProxyText ||
      r.proxyPort.size() > kFetchMaxProxyText || r.timeoutMs < 0 || r.maxRedirects < 0)
    std::abort();
  if (EncodeFetchRequest(r, d.flags) != bytes) std::abort();
  return 0;
}
