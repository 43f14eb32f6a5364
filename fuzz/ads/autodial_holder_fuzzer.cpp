// A holder name as the store gives it back (any bytes another program may have written there):
// it names a running process only when it is the exact form AutodialHolderName writes. Checks
// that nothing crashes, and that a name that is ours plus anything more names no process.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "ads/autodial.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  morvik::AutodialHolderAlive(name);
  static const std::string ours = morvik::AutodialHolderName(::getpid(), 1).value_or("");
  Check(!ours.empty() && morvik::AutodialHolderAlive(ours));
  if (!name.empty() && name.find_first_not_of(" \t\n\v\f\r") != std::string::npos)
    Check(!morvik::AutodialHolderAlive(ours + " " + name));
  return 0;
}
