// Any bytes taken as a program file whose version block is looked up through
// its ELF section headers, and as a version block on their own: a block or
// EVersionInfoError, never a crash, a hang or a read outside the input.
// corpus/ holds a bare block and small ELF files (32 and 64 bits, both byte
// orders) that carry one.
#include <cstdint>
#include <span>

#include "platform/shell/versionblock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  try {
    (void)morvik::ReadVersionBlock(morvik::TMemoryByteSource(bytes), "input");
  } catch (const morvik::EVersionInfoError&) {
  }
  try {
    (void)morvik::ParseVersionBlock(bytes, "input");
  } catch (const morvik::EVersionInfoError&) {
  }
  return 0;
}
