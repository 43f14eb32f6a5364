// Form designs in text from untrusted bytes: the parser raises EParserError
// or gives a binary design; that binary turns into text that gives the very
// same binary again, and reading it into components raises at most EReadError.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/streaming/filer.h"
#include "platform/core/streaming/stream_fixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morvik;
  static const bool registered = (RegisterStreamTestClasses(), true);
  (void)registered;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  TMemoryStream binary;
  try {
    ObjectTextToBinary(text, binary);
  } catch (const EParserError&) {
    return 0;
  }
  binary.SetPosition(0);
  const std::string canonical = ObjectBinaryToText(binary);
  TMemoryStream again;
  ObjectTextToBinary(canonical, again);
  if (again.Bytes() != binary.Bytes()) __builtin_trap();

  LoadLog().clear();
  binary.SetPosition(0);
  auto root = std::make_unique<TStComponent>(nullptr);
  try {
    TReader(binary).ReadRootComponent(root.get());
  } catch (const EReadError&) {
  }
  return 0;
}
