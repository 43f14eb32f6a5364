// An ini file's content looked up with the system's rules: any bytes, no crash;
// the first line of the input names the section and the key ("section=key").
#include <cstdint>
#include <string_view>

#include "platform/shell/inifile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const size_t eol = text.find('\n');
  const std::string_view query = text.substr(0, eol);
  const size_t eq = query.find('=');
  const std::string_view section = query.substr(0, eq);
  const std::string_view key = eq == std::string_view::npos ? "" : query.substr(eq + 1);
  const std::string_view content = eol == std::string_view::npos ? "" : text.substr(eol + 1);
  (void)morvik::FindProfileString(content, section, key);
  return 0;
}
