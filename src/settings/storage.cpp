// How one setting is written to and read back from the registry.
//
// Value location: a setting with a Name is the value Name in the key K its
// container hands it; one without is stored under K\seg1\...\segN-1 as the
// value segN of its bound property path.
//
// Registry form by kind (Encrypted false):
//
//   kind            type        bytes
//   pvkEmpty        -           nothing written; an older value stays
//   pvkString       REG_SZ      the text
//   pvkInteger      REG_DWORD   the integer
//   pvkFloat        REG_BINARY  kind word 3, extended (14 bytes)
//   pvkBoolean      REG_BINARY  kind word 4, byte 0/1 (5 bytes)
//   pvkDateTime     REG_BINARY  kind word 5, extended (14 bytes)
//   pvkVariant      REG_BINARY  kind word 6, string (8 + n bytes)
//   pvkStrings      REG_BINARY  kind word 7, string of the comma text (8 + n)
//   pvkHidden       REG_BINARY  kind word 8, the defined property's own bytes
//   pvkCollection   REG_BINARY  kind word 9, 0x0E, items, 0x00
//
// Value stream primitives, little-endian: kind word and int = 4 bytes signed;
// byte = 1; extended = 10 bytes x87 double-extended; string = 4-byte length n,
// then n bytes, no terminator (a NUL inside ends the text when read).
//
// Scrambled form (Encrypted true): one REG_BINARY of N + 1 bytes. The plain
// stream P (N bytes) is: string "PSetV" (the signature, 9 bytes), kind word,
// payload (Boolean 1 byte, integer 4, float/date-time 10, texts 4 + n,
// hidden/collection as above, empty nothing). With U = UniqueName (L bytes)
// and a random lead byte r:
//
//   out[0] = r;  s = r;  for j: s = (s + P[j]) mod 256;  out[j+1] = s xor U[j mod L]
//
// and back: t = out[j+1] xor U[j mod L]; P[j] = (t - prev) mod 256; prev = t.
// Example: U = "A" (0x41), P = 01 02, r = 0x10 gives 10 50 53.
// The modulus 256 is the one for which every byte value round-trips.
#include <chrono>
#include <cstring>
#include <random>

#include "platform/core/streaming/filer.h"
#include "platform/registry/registry.h"
#include "settings/hiddenprops.h"
#include "settings/pregistry.h"
#include "settings/psetting.h"

namespace morvik {

// --- TPRegistry -------------------------------------------------------------------

MORVIK_IMPLEMENT_CLASS(TPRegistry, TRegistry) {}

TPRegistry::TPRegistry() = default;

bool TPRegistry::OpenKey(std::string_view key, bool canCreate) {
  const bool relative = key.empty() || key[0] != '\\';
  if (!relative) key.remove_prefix(1);
  // The machine root is opened without the right to create links, as the
  // system requires there; this system always counts as the NT family.
  const REGSAM access = RootKey() == HKEY_LOCAL_MACHINE ? 0xF001F : 0xF003F;
  HKEY base = (relative && CurrentKey()) ? CurrentKey() : RootKey();
  HKEY handle = nullptr;
  const LONG result = (canCreate && !key.empty())
                          ? CheckResult(RegCreateKeyEx(base, key, access, handle))
                          : CheckResult(RegOpenKeyEx(base, key, access, handle));
  if (result != ERROR_SUCCESS) return false;
  const std::string path =
      (CurrentKey() && relative) ? CurrentPath() + "\\" + std::string(key) : std::string(key);
  ChangeKey(handle, path);
  return true;
}

// --- value stream ----------------------------------------------------------------

namespace {

constexpr char kSignature[] = "PSetV";  // five characters, the same for every setting

void WriteInt32(TStream& s, int32_t v) {
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  s.WriteBuffer(b, 4);
}

void WriteByte(TStream& s, uint8_t v) {
  s.WriteBuffer(&v, 1);
}

void WriteExtended(TStream& s, Extended v) {
  uint8_t b[10];
  ExtendedToBytes(v, b);
  s.WriteBuffer(b, 10);
}

void WriteString(TStream& s, const std::string& text) {
  WriteInt32(s, static_cast<int32_t>(text.size()));
  s.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

bool ReadInt32(TStream& s, int32_t& v) {
  uint8_t b[4];
  if (s.Read(b, 4) != 4) return false;
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(b[i]) << (8 * i);
  v = static_cast<int32_t>(u);
  return true;
}

bool ReadByte(TStream& s, uint8_t& v) {
  return s.Read(&v, 1) == 1;
}

bool ReadExtended(TStream& s, Extended& v) {
  uint8_t b[10];
  if (s.Read(b, 10) != 10) return false;
  v = BytesToExtended(b);
  return true;
}

// A negative length, a length beyond what the stream holds, or a short read
// is a failure; nothing is allocated from an unchecked length.
bool ReadString(TStream& s, std::string& text) {
  int32_t n = 0;
  if (!ReadInt32(s, n) || n < 0) return false;
  if (n == 0) {
    text.clear();
    return true;
  }
  if (n > s.Size() - s.Position()) return false;
  std::string buf(static_cast<size_t>(n), '\0');
  if (s.Read(buf.data(), n) != n) return false;
  buf.resize(std::strlen(buf.c_str()));
  text = std::move(buf);
  return true;
}

uint8_t RandomLeadByte() {
  // Reseeded from the clock before every scrambling.
  std::mt19937 rng(
      static_cast<uint32_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
  return static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(rng));
}

}  // namespace

// --- framed values ------------------------------------------------------------------

void TPSetting::WriteFramedValue(TStream& stream) {
  WriteInt32(stream, Value.Kind);
  switch (Value.Kind) {
    case pvkBoolean:
      WriteByte(stream, Value.BoolValue);
      break;
    case pvkInteger:
      WriteInt32(stream, Value.Integer);
      break;
    case pvkFloat:
    case pvkDateTime:
      WriteExtended(stream, Value.FloatValue);
      break;
    case pvkString:
    case pvkVariant:
    case pvkStrings:
      WriteString(stream, Value.Text);
      break;
    case pvkHidden:
    case pvkCollection:
      WriteObjectPayload(stream);
      break;
    case pvkEmpty:
      break;
  }
}

void TPSetting::ReadFramedPayload(uint8_t kind, TStream& stream) {
  // A primitive that fails ends the read; the value keeps what it had.
  switch (kind) {
    case pvkBoolean: {
      uint8_t b;
      if (ReadByte(stream, b)) SetAsBoolean(b != 0);
      break;
    }
    case pvkInteger: {
      int32_t v;
      if (ReadInt32(stream, v)) SetAsInteger(v);
      break;
    }
    case pvkFloat: {
      Extended v;
      if (ReadExtended(stream, v)) SetAsFloat(v);
      break;
    }
    case pvkDateTime: {
      Extended v;
      if (ReadExtended(stream, v)) SetAsDateTime(static_cast<double>(v));
      break;
    }
    case pvkString: {
      std::string text;
      if (ReadString(stream, text)) SetAsString(text);
      break;
    }
    case pvkVariant: {
      std::string text;
      if (ReadString(stream, text)) SetAsVariant(Variant(text));
      break;
    }
    case pvkStrings: {
      std::string text;
      if (ReadString(stream, text)) {
        Value.Clear();
        Value.Text = std::move(text);
        Value.Kind = pvkStrings;
      }
      break;
    }
    case pvkHidden:
    case pvkCollection:
      ReadObjectPayload(static_cast<TPValueKind>(kind), stream);
      break;
    default:
      break;  // empty, or no kind of ours
  }
}

// --- storing ---------------------------------------------------------------------

std::pair<std::string, std::string> TPSetting::GetValueLocation(const std::string& key) const {
  if (!Name.empty()) return {key, Name};
  const std::vector<std::string> segments = SplitPropertyPath(BoundProperty);
  std::string path = key;
  for (size_t i = 0; i + 1 < segments.size(); ++i) path += "\\" + segments[i];
  return {path, segments.back()};
}

void TPSetting::WriteObjectPayload(TStream& stream) {
  if (Value.Kind == pvkHidden) {
    TPHiddenPropsUse filer;
    if (auto* persistent = dynamic_cast<TPersistent*>(Value.Object)) {
      persistent->DefineProperties(filer);
      filer.WriteDefinedProperty(HiddenPropertyName(), stream, Value.Object);
    }
  } else if (Value.Kind == pvkCollection) {
    if (auto* collection = dynamic_cast<TCollection*>(Value.Object)) {
      TWriter writer(stream, 1024);
      writer.WriteCollection(*collection);
      writer.FlushBuffer();
    }
  }
}

void TPSetting::ReadObjectPayload(TPValueKind kind, TStream& stream) {
  if (kind == pvkCollection) {
    uint8_t tag = 0;
    if (!ReadByte(stream, tag)) return;  // the collection tag
  }
  ReadBoundProperty();  // Value now refers to the live object
  if (kind == pvkHidden && Value.Kind == pvkHidden) {
    TPHiddenPropsUse filer;
    if (auto* persistent = dynamic_cast<TPersistent*>(Value.Object)) {
      persistent->DefineProperties(filer);
      filer.ReadDefinedProperty(HiddenPropertyName(), stream, Value.Object);
    }
  } else if (kind == pvkCollection && Value.Kind == pvkCollection) {
    auto* collection = dynamic_cast<TCollection*>(Value.Object);
    if (!collection) return;
    // The tag is consumed already: read the items up to the end tag.
    TReader reader(stream, 1024);
    collection->BeginUpdate();
    try {
      if (!reader.EndOfList()) collection->Clear();
      while (!reader.EndOfList()) {
        const TValueType next = reader.NextValue();
        if (next == TValueType::vaInt8 || next == TValueType::vaInt16 ||
            next == TValueType::vaInt32)
          reader.ReadInteger();  // an item index
        TCollectionItem* item = collection->Add();
        reader.ReadListBegin();
        while (!reader.EndOfList()) reader.ReadProperty(item);
        reader.ReadListEnd();
      }
      reader.ReadListEnd();
    } catch (...) {
      collection->EndUpdate();
      throw;
    }
    collection->EndUpdate();
  }
}

void TPSetting::SaveToRegistry(TPRegistry& registry, const std::string& key, bool saveAll) {
  if (!RelAppSetting.empty()) return;
  ReadBoundProperty();
  const auto [path, valueName] = GetValueLocation(key);

  if (DiffersFromDefault() || saveAll) {
    registry.OpenKey(path, true);  // a failure shows in the write that follows
    if (Encrypted) {
      std::vector<uint8_t> buffer(static_cast<size_t>(ScrambledSize()), 0);
      Scramble(buffer.data());
      registry.WriteBinaryData(valueName, buffer.data(), static_cast<int>(buffer.size()));
    } else {
      switch (Value.Kind) {
        case pvkEmpty:
          break;
        case pvkString:
          registry.WriteString(valueName, Value.Text);
          break;
        case pvkInteger:
          registry.WriteInteger(valueName, Value.Integer);
          break;
        default: {
          TMemoryStream stream;
          WriteFramedValue(stream);
          registry.WriteBinaryData(valueName, stream.Bytes().data(),
                                   static_cast<int>(stream.Bytes().size()));
        }
      }
    }
    registry.CloseKey();
    return;
  }

  // Equal to the designed value: remove what an earlier save left.
  if (registry.OpenKey(path, false)) {
    if (registry.ValueExists(valueName)) registry.DeleteValue(valueName);
    TRegKeyInfo info;
    if (registry.GetKeyInfo(info) && info.NumValues == 0 && info.NumSubKeys == 0) {
      registry.CloseKey();
      HKEY root = registry.RootKey();
      RegDeleteKey(root, path);
    }
  }
  registry.CloseKey();
}

// --- restoring -------------------------------------------------------------------

void TPSetting::LoadFromRegistry(TPRegistry& registry, const std::string& key) {
  if (!RelAppSetting.empty()) return;
  const auto [path, valueName] = GetValueLocation(key);
  if (!registry.OpenKey(path, false)) return;

  if (registry.ValueExists(valueName)) {
    try {
      const int size = registry.GetDataSize(valueName);
      const TRegDataType type = registry.GetDataType(valueName);
      if (Encrypted) {
        std::vector<uint8_t> data(static_cast<size_t>(std::max(size, 0)), 0);
        if (size > 0) registry.ReadBinaryData(valueName, data.data(), size);
        Unscramble(data.data(), size);
      } else if (type == rdString) {
        // Only a plain REG_SZ is a text value; an expandable text is ignored.
        SetAsString(registry.ReadString(valueName));
      } else if (type == rdInteger) {
        SetAsInteger(registry.ReadInteger(valueName));
      } else if (type == rdBinary) {
        std::vector<uint8_t> data(static_cast<size_t>(std::max(size, 0)), 0);
        if (size > 0) registry.ReadBinaryData(valueName, data.data(), size);
        TMemoryStream stream(
            std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
        int32_t kindWord = 0;
        if (ReadInt32(stream, kindWord)) {
          // Texts and integers have registry types of their own: the writer never frames them.
          const auto kind = static_cast<uint8_t>(kindWord);
          if (kind != pvkString && kind != pvkInteger) ReadFramedPayload(kind, stream);
        }
      }
    } catch (const std::exception&) {
      // Unreadable or unsuitable data: the value keeps what the last completed step left.
    }
    try {
      WriteBoundProperty();
    } catch (const std::exception&) {
      // A property that refuses the value keeps its own.
    }
  }
  registry.CloseKey();
}

// --- scrambled form -------------------------------------------------------------

namespace {

// The plain stream of the scrambled form: the signature, then the framed value.
void WritePlain(TPSetting& setting, TStream& out) {
  WriteString(out, kSignature);
  setting.WriteFramedValue(out);
}

}  // namespace

int32_t TPSetting::ScrambledSize() {
  TMemoryStream plain;
  WritePlain(*this, plain);
  return static_cast<int32_t>(plain.Size()) + 1;
}

void TPSetting::Scramble(uint8_t* buffer) {
  TMemoryStream plain;
  WritePlain(*this, plain);
  const std::string key = UniqueName();
  const std::vector<uint8_t>& p = plain.Bytes();
  const uint8_t r = RandomLeadByte();
  buffer[0] = r;
  uint8_t s = r;
  for (size_t j = 0; j < p.size(); ++j) {
    s = static_cast<uint8_t>(s + p[j]);  // mod 256
    const auto u = key.empty() ? uint8_t{0} : static_cast<uint8_t>(key[j % key.size()]);
    buffer[j + 1] = static_cast<uint8_t>(s ^ u);
  }
}

void TPSetting::Unscramble(const uint8_t* data, int32_t size) {
  if (size <= 0) return;
  const std::string key = UniqueName();
  std::string plain(static_cast<size_t>(size - 1), '\0');
  uint8_t prev = data[0];
  for (size_t j = 0; j < plain.size(); ++j) {
    const auto u = key.empty() ? uint8_t{0} : static_cast<uint8_t>(key[j % key.size()]);
    const auto t = static_cast<uint8_t>(data[j + 1] ^ u);
    plain[j] = static_cast<char>(static_cast<uint8_t>(t - prev));
    prev = t;
  }
  ClearValue();
  TMemoryStream stream(plain);
  std::string signature;
  if (!ReadString(stream, signature) || signature != kSignature) return;
  int32_t kindWord = 0;
  if (!ReadInt32(stream, kindWord)) return;
  ClearValue();
  ReadFramedPayload(static_cast<uint8_t>(kindWord), stream);
}

}  // namespace morvik
