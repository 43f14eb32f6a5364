// Feeds arbitrary bytes to the .reg reader: parse, apply the entries to a real
// store, then export what is there in both formats and read each export back,
// which must parse. The store lives on a memory file system and starts empty
// for every input.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry/regfile.h"
#include "platform/registry/registry.h"
#include "support/temp_xdg.h"

using namespace morvik;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool memoryTmp = [] { return ::setenv("TMPDIR", "/dev/shm", 1) == 0; }();
  (void)memoryTmp;
  test::TempXdg xdg;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<RegFileEntry> entries;
  std::string error;
  if (!ParseRegFile(text, entries, error)) return 0;
  ApplyRegFile(entries, error);
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    for (RegFileFormat format : {RegFileFormat::kRegedit4, RegFileFormat::kVersion5Utf16}) {
      std::string exported;
      if (ExportRegFile(root, "", exported, format) != ERROR_SUCCESS) continue;
      std::vector<RegFileEntry> again;
      if (!ParseRegFile(exported, again, error)) std::abort();  // an export that cannot be read
    }
  }
  return 0;
}
