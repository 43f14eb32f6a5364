// The binary component stream from untrusted bytes. The first byte picks
// what is read from the rest: a whole design into a root of a class with a
// property of every kind (then written back, which must read again), or a
// run of plain values. Anything but EReadError escaping is a finding.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/core/streaming/filer.h"
#include "platform/core/streaming/stream_fixtures.h"
#include "platform/core/strings.h"

namespace {

using namespace morvik;

void ReadDesign(std::string_view bytes) {
  TMemoryStream in(bytes);
  auto root = std::make_unique<TStComponent>(nullptr);
  try {
    TReader(in).ReadRootComponent(root.get());
  } catch (const EReadError&) {
    return;  // and the half-read root is freed below
  }
  // What was read can be written, turned into text, and read again.
  TMemoryStream out;
  TWriter(out).WriteRootComponent(root.get());
  out.SetPosition(0);
  (void)ObjectBinaryToText(out);
  out.SetPosition(0);
  TStComponent again(nullptr);
  TReader(out).ReadRootComponent(&again);
}

void ReadValues(std::string_view bytes) {
  TMemoryStream in(bytes);
  TReader r(in);
  TStringList list;
  TCollection items(TStItem::StaticClass());
  try {
    for (int i = 0; i < 64; ++i) {
      switch (r.NextValue()) {
        case TValueType::vaInt8:
        case TValueType::vaInt16:
        case TValueType::vaInt32:
          r.ReadInteger();
          break;
        case TValueType::vaExtended:
        case TValueType::vaCurrency:
          r.ReadFloat();
          break;
        case TValueType::vaSingle:
          r.ReadSingle();
          break;
        case TValueType::vaDate:
          r.ReadDate();
          break;
        case TValueType::vaString:
        case TValueType::vaLString:
        case TValueType::vaWString:
          r.ReadString();
          break;
        case TValueType::vaSet:
          r.ReadSet(TypeInfoOf<TStColors>());
          break;
        case TValueType::vaBinary:
          r.ReadBinary();
          break;
        case TValueType::vaList:
          if (i % 2)
            list.ReadData(r);
          else
            r.SkipValue();
          break;
        case TValueType::vaCollection:
          r.ReadCollection(items);
          break;
        default:
          r.ReadIdent();
      }
    }
  } catch (const EReadError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = (RegisterStreamTestClasses(), true);
  (void)registered;
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  LoadLog().clear();
  if (data[0] & 1)
    ReadValues(rest);
  else
    ReadDesign(rest);
  return 0;
}
