// A browser's preferences file read for its proxy: any bytes, no crash, and
// success exactly when both a host and a port were found.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ads/proxysearch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const morvik::TNetscapeProxy proxy =
      morvik::ParseNetscapeProxy(std::string_view(reinterpret_cast<const char*>(data), size));
  if (proxy.success != (proxy.host != "none" && proxy.port != -1)) std::abort();
  return 0;
}
