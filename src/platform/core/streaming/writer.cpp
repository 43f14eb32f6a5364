// TWriter: values and components into the component stream (tags in filer.h).
//
// What a component's published properties become:
//   ordinal (integer, char, enum, set)  unless HasDefault and equal to the default
//   float                               unless 0
//   string, wide string                 unless empty
//   variant                             unless empty
//   class: component                    its name as an identifier ("Owner.Name"
//                                       for another root's component), when settable
//   class: collection                   0x0E and the items, unless it has none
//   class: other persistent             its own properties under "Prop." (Font.Name,
//                                       Items.Strings)
//   event                               the method's name, when bound to the root
// Read-only properties are not written, except class properties (their
// object is filled in place when read). Then the defined properties follow.
#include "platform/core/streaming/filer.h"

#include <bit>
#include <limits>
#include <utility>

#include "platform/core/streaming/filer_p.h"

namespace morvik {

using streaming_detail::kMaxDepth;

MORVIK_IMPLEMENT_CLASS(TWriter, TFiler) {}

namespace {

class Nesting {
 public:
  explicit Nesting(int& depth) : depth_(depth) {
    if (++depth_ > kMaxDepth) {
      --depth_;
      throw EWriteError("Objects nested too deeply to be written");
    }
  }
  ~Nesting() { --depth_; }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;

 private:
  int& depth_;
};

int32_t CheckedLength(size_t n) {
  if (n > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw EWriteError("Value too long to be written");
  return static_cast<int32_t>(n);
}

}  // namespace

TWriter::TWriter(TStream& stream, int /*bufSize: writes go straight to the stream*/)
    : stream_(stream) {}

TWriter::~TWriter() = default;

// Every byte of output passes through here straight to the stream, with no buffering, so any
// failure of WriteBuffer surfaces at the call that wrote the value.
void TWriter::Write(const void* buffer, int64_t count) {
  stream_.WriteBuffer(buffer, count);
}

// Stores the low size bytes of value, low byte first, into a local buffer and writes them; size
// must be 1 to 8. For example, value 200 with size 2 writes C8 00.
void TWriter::WriteLE(uint64_t value, int size) {
  uint8_t b[8];
  streaming_detail::StoreLE(value, b, size);
  Write(b, size);
}

void TWriter::WriteValue(TValueType v) {
  WriteLE(static_cast<uint8_t>(v), 1);
}

void TWriter::WriteListBegin() {
  WriteValue(TValueType::vaList);
}

void TWriter::WriteListEnd() {
  WriteValue(TValueType::vaNull);
}

// Picks the smallest of three encodings that holds the value: 100 becomes vaInt8 64, 200 becomes
// vaInt16 C8 00, and 70000 becomes vaInt32 with four bytes. Negative values keep their
// two's-complement bytes, so -1 is vaInt8 FF.
void TWriter::WriteInteger(int32_t value) {
  if (value >= -128 && value <= 127) {
    WriteValue(TValueType::vaInt8);
    WriteLE(static_cast<uint8_t>(value), 1);
  } else if (value >= -32768 && value <= 32767) {
    WriteValue(TValueType::vaInt16);
    WriteLE(static_cast<uint16_t>(value), 2);
  } else {
    WriteValue(TValueType::vaInt32);
    WriteLE(static_cast<uint32_t>(value), 4);
  }
}

void TWriter::WriteBoolean(bool value) {
  WriteValue(value ? TValueType::vaTrue : TValueType::vaFalse);
}

// The vaExtended tag is followed by exactly the 10 bytes that ExtendedToBytes fills in.
void TWriter::WriteFloat(Extended value) {
  uint8_t b[10];
  ExtendedToBytes(value, b);
  WriteValue(TValueType::vaExtended);
  Write(b, 10);
}

void TWriter::WriteSingle(float value) {
  WriteValue(TValueType::vaSingle);
  WriteLE(std::bit_cast<uint32_t>(value), 4);
}

void TWriter::WriteDate(double value) {
  WriteValue(TValueType::vaDate);
  WriteLE(std::bit_cast<uint64_t>(value), 8);
}

// Strings of up to 255 bytes get a one-byte length after vaString. Longer ones get vaLString and a
// four-byte length, so a 300-byte string is written with length 2C 01 00 00. CheckedLength throws
// above the int32 range.
void TWriter::WriteString(std::string_view value) {
  if (value.size() <= 255) {
    WriteValue(TValueType::vaString);
    WriteLE(value.size(), 1);
  } else {
    WriteValue(TValueType::vaLString);
    WriteLE(static_cast<uint32_t>(CheckedLength(value.size())), 4);
  }
  Write(value.data(), static_cast<int64_t>(value.size()));
}

// Wide strings always use a four-byte count of UTF-16 units, then two bytes per unit. The count is
// in units, not bytes.
void TWriter::WriteWideString(std::u16string_view value) {
  WriteValue(TValueType::vaWString);
  WriteLE(static_cast<uint32_t>(CheckedLength(value.size())), 4);
  for (char16_t c : value) WriteLE(c, 2);
}

// The four words are matched without regard to case and become their own value tags, so "true" and
// "TRUE" both write vaTrue. Any other identifier is written as vaIdent followed by a short string.
void TWriter::WriteIdent(std::string_view ident) {
  if (SameText(ident, "False"))
    WriteValue(TValueType::vaFalse);
  else if (SameText(ident, "True"))
    WriteValue(TValueType::vaTrue);
  else if (SameText(ident, "nil"))
    WriteValue(TValueType::vaNil);
  else if (SameText(ident, "Null"))
    WriteValue(TValueType::vaNull);
  else {
    WriteValue(TValueType::vaIdent);
    WriteStr(ident);
  }
}

// Writes a short string, a length byte and then the bytes, with no tag. Anything over 255 bytes
// throws, and only the first 40 characters are quoted in the message.
void TWriter::WriteStr(std::string_view value) {
  if (value.size() > 255)
    throw EWriteError(Format("Name too long to be written: %.40s...", std::string(value).c_str()));
  WriteLE(value.size(), 1);
  Write(value.data(), static_cast<int64_t>(value.size()));
}

void TWriter::WriteChar(char c) {
  WriteString(std::string_view(&c, 1));
}

// A set type is written by the names of its element enumeration; any other type is taken to be
// that enumeration itself. Bit i of mask selects name i, and only bits 0 to 31 are examined. The
// empty name at the end marks the end of the set, so a null element type writes vaSet and the
// terminator only.
void TWriter::WriteSet(const TTypeInfo& setType, uint32_t mask) {
  const TTypeInfo* elem = setType.Kind == TTypeKind::tkSet ? setType.CompType : &setType;
  WriteValue(TValueType::vaSet);
  if (elem)
    for (size_t i = 0; i < elem->EnumNames.size() && i <= 31; ++i)
      if (mask & (uint32_t{1} << i)) WriteStr(elem->EnumNames[i]);
  WriteStr("");
}

// Negative sizes are rejected before anything is written, so the stream never holds a tag without
// its data.
void TWriter::WriteBinary(const void* data, int32_t size) {
  if (size < 0) throw EWriteError("Invalid binary size");
  WriteValue(TValueType::vaBinary);
  WriteLE(static_cast<uint32_t>(size), 4);
  Write(data, size);
}

// The property path is cleared while items are written, so an item's properties carry their own
// names without the outer prefix; it is put back afterwards. Each item is a list of properties
// ended by vaNull, and one more vaNull ends the collection.
void TWriter::WriteCollection(const TCollection& collection) {
  Nesting nest(depth_);
  const std::string outerPath = std::exchange(propPath_, std::string());
  WriteValue(TValueType::vaCollection);
  for (int i = 0; i < collection.Count(); ++i) {
    WriteListBegin();
    WriteProperties(collection.Items(i));
    WriteListEnd();
  }
  WriteListEnd();
  propPath_ = outerPath;
}

void TWriter::WriteSignature() {
  // The four-byte signature is written once, ahead of the root component.
  Write("TPF0", 4);
}

// An Empty variant becomes vaNil and a Null one becomes vaNull. Arrays recurse item by item, and
// each level counts towards the nesting limit.
void TWriter::WriteVariant(const Variant& value) {
  switch (value.GetKind()) {
    case Variant::Kind::Empty:
      WriteValue(TValueType::vaNil);
      break;
    case Variant::Kind::Null:
      WriteValue(TValueType::vaNull);
      break;
    case Variant::Kind::Integer:
      WriteInteger(value.AsInteger());
      break;
    case Variant::Kind::Double:
      WriteFloat(value.AsDouble());
      break;
    case Variant::Kind::Boolean:
      WriteBoolean(value.AsBoolean());
      break;
    case Variant::Kind::Text:
      WriteString(value.AsText());
      break;
    case Variant::Kind::Array: {
      Nesting nest(depth_);
      WriteListBegin();
      for (const Variant& item : value.Items()) {
        // Its tag is the end of the list.
        if (item.IsNull()) throw EWriteError("A Null variant cannot be an item of a list");
        WriteVariant(item);
      }
      WriteListEnd();
      break;
    }
  }
}

// --- properties -------------------------------------------------------------------

void TWriter::WritePropName(std::string_view name) {
  // The current path is prepended, so property Name under Font becomes "Font.Name" in the stream.
  WriteStr(propPath_ + std::string(name));
}

// Published properties come first, in the order AllProps gives them, and the properties the object
// defines come after them.
void TWriter::WriteProperties(const TPersistent* instance) {
  // A component's name travels in its header, not as a property.
  const bool isComponent = dynamic_cast<const TComponent*>(instance) != nullptr;
  for (const TPropInfo* p : instance->ClassInfo().AllProps()) {
    if (isComponent && SameText(p->Name, "Name")) continue;
    WriteProperty(instance, *p);
  }
  // Listing defined properties changes nothing in the object.
  const_cast<TPersistent*>(instance)->DefineProperties(*this);
}

void TWriter::WriteProperty(const TPersistent* instance, const TPropInfo& prop) {
  const TTypeKind kind = prop.Kind();
  if (kind == TTypeKind::tkClass) {
    WriteClassProperty(instance, prop);
    return;
  }
  // Class properties were handled above before this check, so only non-class properties are
  // skipped when they cannot be set.
  if (!prop.Writable()) return;  // could not be read back
  switch (kind) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkChar:
    case TTypeKind::tkWChar:
    case TTypeKind::tkEnumeration:
    case TTypeKind::tkSet: {
      const int64_t v = prop.GetOrd(instance);
      // A value equal to its declared default is left out, because reading assumes the default.
      // Without HasDefault even 0 is written.
      if (prop.HasDefault && v == prop.DefaultOrd) return;
      WritePropName(prop.Name);
      if (kind == TTypeKind::tkInteger)
        WriteInteger(static_cast<int32_t>(v));
      else if (kind == TTypeKind::tkChar)
        WriteChar(static_cast<char>(v));
      else if (kind == TTypeKind::tkWChar)
        WriteWideString(std::u16string(1, static_cast<char16_t>(v)));
      else if (kind == TTypeKind::tkSet)
        WriteSet(*prop.PropType, static_cast<uint32_t>(v));
      else if (prop.PropType == &BooleanTypeInfo())
        WriteBoolean(v != 0);
      else
        WriteIdent(GetEnumName(*prop.PropType, v));
      break;
    }
    case TTypeKind::tkFloat: {
      const Extended v = prop.GetFloat(instance);
      // A value of exactly 0 is omitted, whatever the float type.
      if (v == 0) return;
      WritePropName(prop.Name);
      // Single and date-time properties keep their narrower encodings (4 and 8 bytes); every other
      // float type is written as 10-byte extended.
      switch (prop.PropType->FloatType) {
        case TFloatType::ftSingle:
          WriteSingle(static_cast<float>(v));
          break;
        case TFloatType::ftDateTime:
          WriteDate(static_cast<double>(v));
          break;
        default:
          WriteFloat(v);
      }
      break;
    }
    case TTypeKind::tkString:
    case TTypeKind::tkLString: {
      const std::string s = prop.GetStr(instance);
      if (s.empty()) return;
      WritePropName(prop.Name);
      WriteString(s);
      break;
    }
    case TTypeKind::tkWString: {
      const std::u16string s = prop.GetWStr(instance);
      if (s.empty()) return;
      WritePropName(prop.Name);
      WriteWideString(s);
      break;
    }
    case TTypeKind::tkVariant: {
      const Variant v = prop.GetVar(instance);
      if (v.IsEmpty()) return;
      WritePropName(prop.Name);
      WriteVariant(v);
      break;
    }
    case TTypeKind::tkMethod: {
      const TMethod m = prop.GetMeth(instance);
      // Only a method of the root can be found again by name when read.
      if (!m.Code || m.Code->Name.empty() || (root_ && m.Data != root_)) return;
      WritePropName(prop.Name);
      WriteIdent(m.Code->Name);
      break;
    }
    default:
      break;  // 64-bit integers and the like are not streamed
  }
}

void TWriter::WriteClassProperty(const TPersistent* instance, const TPropInfo& prop) {
  // Properties without a getter, or whose object is null, write nothing.
  if (!prop.GetObj) return;
  TObject* obj = prop.GetObj(instance);
  if (!obj) return;
  if (const auto* component = dynamic_cast<const TComponent*>(obj)) {
    // A reference is written only if it can be assigned back on reading and has a name to be
    // looked up by. For example, Button1 owned by a named non-root Form2 is written as
    // "Form2.Button1".
    if (!prop.SetObj || component->GetName().empty()) return;
    std::string ref = component->GetName();
    const TComponent* owner = component->Owner();
    if (component != root_ && owner && owner != root_ && !owner->GetName().empty())
      ref = owner->GetName() + "." + ref;
    WritePropName(prop.Name);
    WriteIdent(ref);
  } else if (const auto* collection = dynamic_cast<const TCollection*>(obj)) {
    // Empty collections are omitted entirely, name included.
    if (collection->Count() == 0) return;
    WritePropName(prop.Name);
    WriteCollection(*collection);
  } else if (const auto* persistent = dynamic_cast<const TPersistent*>(obj)) {
    // A nested persistent object writes no value of its own; its properties are appended under
    // "Prop.", so paths stack, as in "Title.Font.Name".
    Nesting nest(depth_);
    const std::string outerPath = propPath_;
    propPath_ += prop.Name + ".";
    WriteProperties(persistent);
    propPath_ = outerPath;
  }
}

void TWriter::DefineProperty(const std::string& name, TReaderProc, TWriterProc writeData,
                             bool hasData) {
  // When hasData is false, not even the name is written, so the reader sees no such property.
  if (!hasData || !writeData) return;
  WritePropName(name);
  writeData(*this);
}

void TWriter::DefineBinaryProperty(const std::string& name, TStreamProc, TStreamProc writeData,
                                   bool hasData) {
  if (!hasData || !writeData) return;
  // The data is collected in memory first, because its length must precede it in the stream. The
  // name is written only after writeData returns.
  TMemoryStream data;
  writeData(data);
  WritePropName(name);
  WriteBinary(data.Bytes().data(), CheckedLength(data.Bytes().size()));
}

// --- components -------------------------------------------------------------------

void TWriter::WriteComponent(TComponent* component) {
  // The writing state is restored to its earlier value, not cleared, so a component already marked
  // as writing stays marked. The catch block restores the path and this state before rethrowing.
  Nesting nest(depth_);
  const bool wasWriting = component->ComponentState().Contains(TComponentStateItem::csWriting);
  component->SetComponentStateItem(TComponentStateItem::csWriting, true);
  const std::string outerPath = std::exchange(propPath_, std::string());
  try {
    // A length byte of 0xF0 or more would read as the prefix.
    if (component->ClassName().size() >= 0xF0) throw EWriteError("Class name too long");
    WriteStr(component->ClassName());
    WriteStr(component->GetName());
    // The header (class name, then name) comes first, then WriteState, then the properties, ended
    // by vaNull. Children follow, each written recursively, and a second vaNull ends them.
    component->WriteState(*this);
    WriteProperties(component);
    WriteListEnd();
    // Each child that GetChildren reports is written in full, with its own header and its own
    // nesting level.
    component->GetChildren([this](TComponent* child) { WriteComponent(child); }, root_);
    WriteListEnd();
  } catch (...) {
    propPath_ = outerPath;
    component->SetComponentStateItem(TComponentStateItem::csWriting, wasWriting);
    throw;
  }
  propPath_ = outerPath;
  component->SetComponentStateItem(TComponentStateItem::csWriting, wasWriting);
}

void TWriter::WriteRootComponent(TComponent* root) {
  // root_ is set before anything is written, because component references and method checks
  // compare against it.
  root_ = root;
  WriteSignature();
  WriteComponent(root);
}

}  // namespace morvik
