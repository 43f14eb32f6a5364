// TReader: the component stream, back into values and live components.
//
// Error policy: everything read comes from outside (form designs, stored
// settings), so every malformed byte sequence ends in EReadError, never in an
// assertion. Lengths are checked against the bytes left in the stream before
// anything is allocated, and nesting is bounded (kMaxDepth). Errors raised by
// the components themselves while a design is applied (a duplicate name, a
// setter that refuses a value) are turned into EReadError too, so a caller
// has one thing to catch when a design cannot be loaded.
//
// Reading a design (ReadRootComponent):
//   1. every component read gets csLoading and csReading, and once named is
//      set into the root's published field of that name (if there is one);
//   2. component references are kept as fixups and set when the whole design
//      has been read, so a reference may name a component further down;
//   3. then csReading is cleared everywhere and Loaded runs on the root and
//      every component read, in stream order (csLoading cleared after each);
//   4. on an error nothing of 2 and 3 happens: the flags are cleared, the
//      components already created stay owned by the root (which can be
//      destroyed as usual), and the error propagates.
#include "platform/core/streaming/filer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "platform/core/streaming/filer_p.h"

namespace morvik {

using streaming_detail::kMaxDepth;

MORVIK_IMPLEMENT_CLASS(TReader, TFiler) {}

namespace {

// Counts one level of nesting for as long as it lives.
class Nesting {
 public:
  explicit Nesting(int& depth) : depth_(depth) {
    if (++depth_ > kMaxDepth) {
      --depth_;
      throw EReadError("Stream nested too deeply");
    }
  }
  ~Nesting() { --depth_; }
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;

 private:
  int& depth_;
};

template <class T>
class Restore {
 public:
  explicit Restore(T& var) : var_(var), saved_(var) {}
  ~Restore() { var_ = std::move(saved_); }
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;

 private:
  T& var_;
  T saved_;
};

bool IsIntegerTag(TValueType t) {
  return t == TValueType::vaInt8 || t == TValueType::vaInt16 || t == TValueType::vaInt32;
}

const TTypeInfo* SetElementType(const TTypeInfo& setType) {
  if (setType.Kind == TTypeKind::tkSet) return setType.CompType;
  if (setType.Kind == TTypeKind::tkEnumeration) return &setType;
  return nullptr;
}

}  // namespace

TReader::TReader(TStream& stream, int /*bufSize: reads go straight to the stream*/)
    : stream_(stream) {}

TReader::~TReader() = default;

void TReader::Error(const std::string& message) {
  throw EReadError(message);
}

int64_t TReader::Position() {
  return stream_.Position();
}

int64_t TReader::Remaining() {
  return std::max<int64_t>(0, stream_.Size() - stream_.Position());
}

void TReader::Read(void* buffer, int64_t count) {
  if (count < 0) Error("Stream read error");
  if (count == 0) return;
  if (stream_.Read(buffer, count) != count) Error("Stream read error");
}

uint64_t TReader::ReadLE(int size) {
  uint8_t b[8];
  Read(b, size);
  return streaming_detail::LoadLE(b, size);
}

void TReader::SkipBytes(int64_t count) {
  if (count < 0 || count > Remaining()) Error("Stream read error");
  stream_.Seek(count, TSeekOrigin::soCurrent);
}

uint32_t TReader::ReadLength(int64_t unitSize) {
  const auto n = static_cast<uint32_t>(ReadLE(4));
  if (static_cast<int64_t>(n) * unitSize > Remaining())
    Error(Format("Length %u exceeds the rest of the stream", n));
  return n;
}

// --- values -------------------------------------------------------------------

TValueType TReader::ReadValue() {
  uint8_t b = 0;
  Read(&b, 1);
  if (b > static_cast<uint8_t>(TValueType::vaWString))
    Error(Format("Invalid value tag %02X", static_cast<unsigned>(b)));
  return static_cast<TValueType>(b);
}

TValueType TReader::NextValue() {
  const TValueType t = ReadValue();
  stream_.Seek(-1, TSeekOrigin::soCurrent);
  return t;
}

bool TReader::EndOfList() {
  // A raw peek: between components the next byte may be a prefix (0xF0 | flags),
  // which is no tag.
  uint8_t b = 0;
  Read(&b, 1);
  stream_.Seek(-1, TSeekOrigin::soCurrent);
  return b == 0;
}

void TReader::CheckValue(TValueType expected) {
  if (ReadValue() != expected) Error("Invalid property value");
}

void TReader::ReadListBegin() {
  CheckValue(TValueType::vaList);
}

void TReader::ReadListEnd() {
  CheckValue(TValueType::vaNull);
}

int32_t TReader::ReadInteger() {
  switch (ReadValue()) {
    case TValueType::vaInt8:
      return static_cast<int8_t>(ReadLE(1));
    case TValueType::vaInt16:
      return static_cast<int16_t>(ReadLE(2));
    case TValueType::vaInt32:
      return static_cast<int32_t>(ReadLE(4));
    default:
      Error("Invalid property value: integer expected");
  }
}

bool TReader::ReadBoolean() {
  const TValueType t = ReadValue();
  if (t != TValueType::vaFalse && t != TValueType::vaTrue)
    Error("Invalid property value: Boolean expected");
  return t == TValueType::vaTrue;
}

Extended TReader::ReadFloat() {
  const TValueType t = NextValue();
  if (IsIntegerTag(t)) return ReadInteger();
  ReadValue();
  switch (t) {
    case TValueType::vaExtended: {
      uint8_t b[10];
      Read(b, 10);
      return BytesToExtended(b);
    }
    case TValueType::vaSingle:
      return std::bit_cast<float>(static_cast<uint32_t>(ReadLE(4)));
    case TValueType::vaDate:
      return std::bit_cast<double>(ReadLE(8));
    case TValueType::vaCurrency:
      return static_cast<Extended>(static_cast<int64_t>(ReadLE(8))) / 10000;
    default:
      Error("Invalid property value: number expected");
  }
}

double TReader::ReadSingle() {
  if (IsIntegerTag(NextValue())) return ReadInteger();
  CheckValue(TValueType::vaSingle);
  return std::bit_cast<float>(static_cast<uint32_t>(ReadLE(4)));
}

double TReader::ReadDate() {
  if (IsIntegerTag(NextValue())) return ReadInteger();
  CheckValue(TValueType::vaDate);
  return std::bit_cast<double>(ReadLE(8));
}

std::string TReader::ReadString() {
  uint32_t n = 0;
  switch (ReadValue()) {
    case TValueType::vaString:
      n = static_cast<uint32_t>(ReadLE(1));
      break;
    case TValueType::vaLString:
      n = ReadLength(1);
      break;
    case TValueType::vaWString: {
      n = ReadLength(2);
      std::u16string w(n, u'\0');
      for (auto& c : w) c = static_cast<char16_t>(ReadLE(2));
      return streaming_detail::Utf16ToUtf8(w);
    }
    default:
      Error("Invalid property value: string expected");
  }
  std::string s(n, '\0');
  Read(s.data(), n);
  return s;
}

// A wide string value as its UTF-16 code units: exactly what was written
// when the tag is 0x12, else the UTF-8 text decoded.
std::u16string TReader::ReadWideText() {
  if (NextValue() != TValueType::vaWString) return streaming_detail::Utf8ToUtf16(ReadString());
  ReadValue();
  const uint32_t n = ReadLength(2);
  std::u16string w(n, u'\0');
  for (auto& c : w) c = static_cast<char16_t>(ReadLE(2));
  return w;
}

std::string TReader::ReadIdent() {
  switch (ReadValue()) {
    case TValueType::vaIdent:
      return ReadStr();
    case TValueType::vaFalse:
      return "False";
    case TValueType::vaTrue:
      return "True";
    case TValueType::vaNil:
      return "nil";
    case TValueType::vaNull:
      return "Null";
    default:
      Error("Invalid property value: identifier expected");
  }
}

std::string TReader::ReadStr() {
  const auto n = static_cast<size_t>(ReadLE(1));
  std::string s(n, '\0');
  Read(s.data(), static_cast<int64_t>(n));
  return s;
}

char TReader::ReadChar() {
  const TValueType t = NextValue();
  if (t != TValueType::vaString && t != TValueType::vaLString)
    Error("Invalid property value: character expected");
  const std::string s = ReadString();
  if (s.size() != 1) Error("Invalid property value: one character expected");
  return s[0];
}

uint32_t TReader::ReadSet(const TTypeInfo& setType) {
  CheckValue(TValueType::vaSet);
  const TTypeInfo* elem = SetElementType(setType);
  uint32_t mask = 0;
  for (;;) {
    const std::string name = ReadStr();
    if (name.empty()) break;
    const int64_t v = elem ? GetEnumValue(*elem, name) : -1;
    if (v >= 0 && v <= 31) mask |= uint32_t{1} << v;
  }
  return mask;
}

std::vector<uint8_t> TReader::ReadBinary() {
  CheckValue(TValueType::vaBinary);
  const uint32_t n = ReadLength(1);
  std::vector<uint8_t> bytes(n);
  Read(bytes.data(), n);
  return bytes;
}

void TReader::SkipValue() {
  switch (ReadValue()) {
    case TValueType::vaNull:
    case TValueType::vaFalse:
    case TValueType::vaTrue:
    case TValueType::vaNil:
      break;
    case TValueType::vaList: {
      Nesting nest(depth_);
      while (!EndOfList()) SkipValue();
      ReadListEnd();
      break;
    }
    case TValueType::vaInt8:
      SkipBytes(1);
      break;
    case TValueType::vaInt16:
      SkipBytes(2);
      break;
    case TValueType::vaInt32:
    case TValueType::vaSingle:
      SkipBytes(4);
      break;
    case TValueType::vaCurrency:
    case TValueType::vaDate:
      SkipBytes(8);
      break;
    case TValueType::vaExtended:
      SkipBytes(10);
      break;
    case TValueType::vaString:
    case TValueType::vaIdent:
      SkipBytes(static_cast<int64_t>(ReadLE(1)));
      break;
    case TValueType::vaBinary:
    case TValueType::vaLString:
      SkipBytes(ReadLength(1));
      break;
    case TValueType::vaWString:
      SkipBytes(int64_t{2} * ReadLength(2));
      break;
    case TValueType::vaSet:
      while (!ReadStr().empty()) {
      }
      break;
    case TValueType::vaCollection: {
      Nesting nest(depth_);
      while (!EndOfList()) {
        if (IsIntegerTag(NextValue())) ReadInteger();
        ReadListBegin();
        while (!EndOfList()) {
          ReadStr();
          SkipValue();
        }
        ReadListEnd();
      }
      ReadListEnd();
      break;
    }
  }
}

Variant TReader::ReadVariant() {
  const TValueType t = NextValue();
  if (IsIntegerTag(t)) return Variant(ReadInteger());
  switch (t) {
    case TValueType::vaNil:
      ReadValue();
      return Variant();
    case TValueType::vaNull:
      ReadValue();
      return Variant::Null();
    case TValueType::vaFalse:
    case TValueType::vaTrue:
      return Variant(ReadBoolean());
    case TValueType::vaExtended:
    case TValueType::vaSingle:
    case TValueType::vaDate:
    case TValueType::vaCurrency:
      return Variant(static_cast<double>(ReadFloat()));
    case TValueType::vaString:
    case TValueType::vaLString:
    case TValueType::vaWString:
      return Variant(ReadString());
    case TValueType::vaList: {
      Nesting nest(depth_);
      ReadListBegin();
      std::vector<Variant> items;
      while (!EndOfList()) items.push_back(ReadVariant());
      ReadListEnd();
      return Variant::Array(std::move(items));
    }
    default:
      Error("Invalid property value: variant expected");
  }
}

void TReader::ReadCollection(TCollection& collection) {
  // The collection tag itself is usually consumed by whoever recognised the
  // value as a collection; it is accepted here too.
  if (NextValue() == TValueType::vaCollection) ReadValue();
  Nesting nest(depth_);
  collection.BeginUpdate();
  const size_t outer = collections_.size();
  try {
    // An empty stored collection leaves the live items alone.
    if (!EndOfList()) {
      DropFixupsWithin(collection);
      collection.Clear();
    }
    collections_.push_back(&collection);
    while (!EndOfList()) {
      if (IsIntegerTag(NextValue())) ReadInteger();  // the item's index: order is enough
      TCollectionItem* item = nullptr;
      try {
        item = collection.Add();
      } catch (const EReadError&) {
        throw;
      } catch (const Exception& e) {
        Error(e.what());
      }
      ReadListBegin();
      while (!EndOfList()) ReadProperty(item);
      ReadListEnd();
    }
    ReadListEnd();
  } catch (...) {
    collections_.resize(outer);
    collection.EndUpdate();
    throw;
  }
  collections_.resize(outer);
  collection.EndUpdate();
}

void TReader::ReadSignature() {
  char sig[4];
  Read(sig, 4);
  if (std::memcmp(sig, "TPF0", 4) != 0) Error("Invalid stream format");
}

// --- properties -----------------------------------------------------------------

void TReader::ReadProperties(TPersistent* instance) {
  while (!EndOfList()) ReadProperty(instance);
  ReadListEnd();
}

void TReader::ReadProperty(TPersistent* instance) {
  const std::string path = ReadStr();
  try {
    ReadPropertyPath(instance, path);
  } catch (const EReadError&) {
    throw;
  } catch (const Exception& e) {
    Error(Format("Error reading %s: %s", path.c_str(), e.what()));
  }
}

void TReader::ReadPropertyPath(TPersistent* instance, const std::string& path) {
  // "Font.Name": every segment but the last names a class property holding a
  // persistent object (never another component) to walk into.
  TPersistent* obj = instance;
  size_t start = 0;
  for (size_t dot; (dot = path.find('.', start)) != std::string::npos; start = dot + 1) {
    const std::string_view seg(path.data() + start, dot - start);
    const TPropInfo* p = obj->ClassInfo().FindProp(seg);
    if (!p || p->Kind() != TTypeKind::tkClass || !p->GetObj)
      Error(Format("Property %s does not exist", path.c_str()));
    auto* sub = dynamic_cast<TPersistent*>(p->GetObj(obj));
    if (!sub || dynamic_cast<TComponent*>(sub))
      Error(Format("Property %s cannot be read: %.*s holds no object", path.c_str(),
                   static_cast<int>(seg.size()), seg.data()));
    obj = sub;
  }
  const std::string last = path.substr(start);
  if (const TPropInfo* p = obj->ClassInfo().FindProp(last)) {
    ReadPropValue(obj, *p);
    return;
  }
  // Not published: one of the object's defined properties, or nothing.
  bool found = false;
  {
    Restore<std::string> keepName(propName_);
    Restore<bool> keepFound(propFound_);
    propName_ = last;
    propFound_ = false;
    obj->DefineProperties(*this);
    found = propFound_;
  }
  if (!found) Error(Format("Property %s does not exist", path.c_str()));
}

void TReader::ReadPropValue(TPersistent* instance, const TPropInfo& prop) {
  const char* name = prop.Name.c_str();
  const TTypeKind kind = prop.Kind();
  const bool collectionValue =
      kind == TTypeKind::tkClass && NextValue() == TValueType::vaCollection;
  if (!collectionValue && !prop.Writable()) Error(Format("Property %s is read-only", name));

  switch (kind) {
    case TTypeKind::tkInteger:
      if (NextValue() == TValueType::vaIdent) {
        // Named constants such as clBtnFace or crHandPoint.
        const std::string ident = ReadIdent();
        int32_t v = 0;
        if (!IdentToInteger(ident, v))
          Error(Format("Invalid value %s for property %s", ident.c_str(), name));
        prop.SetOrd(instance, v);
      } else {
        prop.SetOrd(instance, ReadInteger());
      }
      break;
    case TTypeKind::tkChar:
      prop.SetOrd(instance, static_cast<int64_t>(ReadChar()));
      break;
    case TTypeKind::tkWChar: {
      const std::u16string w = ReadWideText();
      if (w.size() != 1) Error(Format("Invalid value for property %s", name));
      prop.SetOrd(instance, static_cast<int64_t>(w[0]));
      break;
    }
    case TTypeKind::tkEnumeration: {
      const std::string ident = ReadIdent();
      const int64_t v = GetEnumValue(*prop.PropType, ident);
      if (v < 0) Error(Format("Invalid value %s for property %s", ident.c_str(), name));
      prop.SetOrd(instance, v);
      break;
    }
    case TTypeKind::tkSet:
      prop.SetOrd(instance, static_cast<int64_t>(ReadSet(*prop.PropType)));
      break;
    case TTypeKind::tkFloat:
      prop.SetFloat(instance, ReadFloat());
      break;
    case TTypeKind::tkString:
    case TTypeKind::tkLString:
      prop.SetStr(instance, ReadString());
      break;
    case TTypeKind::tkWString:
      prop.SetWStr(instance, ReadWideText());
      break;
    case TTypeKind::tkVariant:
      prop.SetVar(instance, ReadVariant());
      break;
    case TTypeKind::tkClass: {
      const TValueType t = NextValue();
      if (t == TValueType::vaNil) {
        ReadValue();
        prop.SetObj(instance, nullptr);
      } else if (t == TValueType::vaCollection) {
        auto* collection =
            dynamic_cast<TCollection*>(prop.GetObj ? prop.GetObj(instance) : nullptr);
        if (!collection) Error(Format("Property %s holds no collection", name));
        ReadCollection(*collection);
      } else if (t == TValueType::vaIdent) {
        const TClassInfo* cls = prop.PropType->ClassType();
        if (!cls || !cls->InheritsFrom(TComponent::StaticClass()))
          Error(Format("Invalid value for property %s", name));
        std::string target = ReadIdent();
        // Outside a design there is nothing to look names up in.
        if (canHandleExcepts_)
          fixups_.push_back({instance, &prop, std::move(target), collections_});
      } else {
        Error(Format("Invalid value for property %s", name));
      }
      break;
    }
    case TTypeKind::tkMethod: {
      const std::string method = ReadIdent();
      if (method == "nil") {
        prop.SetMeth(instance, TMethod{});
        break;
      }
      const TMethodEntry* entry = root_ ? root_->ClassInfo().FindMethod(method) : nullptr;
      if (!entry) Error(Format("Method %s for property %s not found", method.c_str(), name));
      if (!prop.SetMeth(instance, TMethod{entry, root_}))
        Error(Format("Method %s does not fit property %s", method.c_str(), name));
      break;
    }
    default:
      Error(Format("Property %s cannot be streamed", name));
  }
}

void TReader::DefineProperty(const std::string& name, TReaderProc readData, TWriterProc, bool) {
  if (propFound_ || !readData || !SameText(name, propName_)) return;
  propFound_ = true;
  readData(*this);
}

void TReader::DefineBinaryProperty(const std::string& name, TStreamProc readData, TStreamProc,
                                   bool) {
  if (propFound_ || !readData || !SameText(name, propName_)) return;
  propFound_ = true;
  // The procedure gets exactly the stored bytes, never the rest of our stream.
  const std::vector<uint8_t> bytes = ReadBinary();
  TMemoryStream data(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  readData(data);
}

// --- components -------------------------------------------------------------------

void TReader::DropFixupsWithin(const TCollection& collection) {
  std::erase_if(fixups_, [&](const Fixup& f) {
    return std::find(f.within.begin(), f.within.end(), &collection) != f.within.end();
  });
}

void TReader::ResolveFixups() {
  std::vector<Fixup> fixups = std::move(fixups_);
  fixups_.clear();
  for (const Fixup& f : fixups) {
    TComponent* target = nullptr;
    std::string_view name = f.name;
    const size_t dot = name.find('.');
    if (dot != std::string_view::npos && SameText(name.substr(0, dot), root_->GetName()))
      name.remove_prefix(dot + 1);
    if (!root_->GetName().empty() && SameText(name, root_->GetName()))
      target = root_;
    else
      target = root_->FindComponent(name);
    // A name this design does not hold (another form's component, say)
    // leaves the property as it was.
    if (!target) continue;
    const TClassInfo* want = f.prop->PropType->ClassType();
    if (want && !target->InheritsFrom(*want))
      Error(Format("%s is not a valid value for property %s", target->GetName().c_str(),
                   f.prop->Name.c_str()));
    try {
      f.prop->SetObj(f.instance, target);
    } catch (const EReadError&) {
      throw;
    } catch (const Exception& e) {
      Error(Format("Error reading %s: %s", f.prop->Name.c_str(), e.what()));
    }
  }
}

void TReader::ReadPrefix() {
  // A class name never starts with a length of 240 or more: such a byte is
  // the prefix 0xF0 | flags (inherited 1, child position 2, inline 4).
  uint8_t b = 0;
  Read(&b, 1);
  if ((b & 0xF0) != 0xF0) {
    stream_.Seek(-1, TSeekOrigin::soCurrent);
    return;
  }
  if (b & 0x02) ReadInteger();  // the child position: stream order is the order
}

TComponent* TReader::CreateComponent(const std::string& className, const std::string& name) {
  if (root_ && !name.empty()) {
    if (TComponent* existing = root_->FindComponent(name)) {
      const auto it = std::find(preexisting_.begin(), preexisting_.end(), existing);
      if (it == preexisting_.end() || !SameText(existing->ClassName(), className))
        Error(Format("A component named %s already exists", name.c_str()));
      preexisting_.erase(it);
      return existing;
    }
  }
  const TClassInfo* cls = GetClass(className);
  if (!cls) Error(Format("Class %s not found", className.c_str()));
  if (!cls->CreateComponent || !cls->InheritsFrom(TComponent::StaticClass()))
    Error(Format("Class %s is not a component class", className.c_str()));
  TComponent* owner = owner_ ? owner_ : root_;
  TComponent* c = nullptr;
  try {
    c = cls->CreateComponent(owner);
  } catch (const EReadError&) {
    throw;
  } catch (const Exception& e) {
    Error(Format("Error creating %s: %s", className.c_str(), e.what()));
  }
  if (!c) Error(Format("Class %s is not a component class", className.c_str()));
  // Without a root (or owner) nobody would free it on an error: it becomes the root.
  if (!root_) root_ = c;
  return c;
}

TComponent* TReader::ReadComponent(TComponent* component) {
  Nesting nest(depth_);
  ReadPrefix();
  const std::string className = ReadStr();
  const std::string name = ReadStr();
  // Created without a root, the component becomes the root, and is ours to
  // free if it cannot be read.
  const bool newRoot = !component && !root_;
  if (!component) component = CreateComponent(className, name);
  try {
    if (std::find(loaded_.begin(), loaded_.end(), component) == loaded_.end())
      loaded_.push_back(component);
    component->SetComponentStateItem(TComponentStateItem::csLoading, true);
    component->SetComponentStateItem(TComponentStateItem::csReading, true);
    try {
      if (!name.empty() && component->GetName() != name) component->SetName(name);
      // The root's published field of that name refers to the component from
      // now on, before anything of it is read or loaded.
      if (component != root_ && !name.empty())
        if (const TFieldEntry* field = root_->ClassInfo().FindField(name))
          if (!field->Assign(root_, component))
            Error(Format("Field %s has not the class of component %s", name.c_str(),
                         component->ClassName().c_str()));
      if (parent_ && component != root_) component->SetParentComponent(parent_);
      component->ReadState(*this);
    } catch (const EReadError&) {
      throw;
    } catch (const Exception& e) {
      Error(Format("Error reading %s: %s", name.c_str(), e.what()));
    }
    ReadProperties(component);
    Restore<TComponent*> keepParent(parent_);
    parent_ = component;
    while (!EndOfList()) ReadComponent(nullptr);
    ReadListEnd();
  } catch (...) {
    if (newRoot) {
      loaded_.clear();
      fixups_.clear();
      root_ = nullptr;
      delete component;
    }
    throw;
  }
  return component;
}

TComponent* TReader::ReadRootComponent(TComponent* root) {
  root_ = root;
  owner_ = root;
  canHandleExcepts_ = true;
  loaded_.clear();
  fixups_.clear();
  preexisting_ = root ? root->ComponentList() : std::vector<TComponent*>{};
  auto clearFlags = [this] {
    for (TComponent* c : loaded_) {
      c->SetComponentStateItem(TComponentStateItem::csReading, false);
      c->SetComponentStateItem(TComponentStateItem::csLoading, false);
    }
  };
  try {
    ReadSignature();
    ReadComponent(root);
    ResolveFixups();
  } catch (...) {
    clearFlags();
    loaded_.clear();
    fixups_.clear();
    canHandleExcepts_ = false;
    if (!root) {
      delete root_;  // created here: nobody else knows it
      root_ = nullptr;
    }
    throw;
  }
  canHandleExcepts_ = false;
  std::vector<TComponent*> loaded = std::move(loaded_);
  loaded_.clear();
  for (TComponent* c : loaded) c->SetComponentStateItem(TComponentStateItem::csReading, false);
  size_t done = 0;
  try {
    for (; done < loaded.size(); ++done) {
      loaded[done]->Loaded();
      loaded[done]->SetComponentStateItem(TComponentStateItem::csLoading, false);
    }
  } catch (...) {
    for (; done < loaded.size(); ++done)
      loaded[done]->SetComponentStateItem(TComponentStateItem::csLoading, false);
    throw;
  }
  return root_;
}

}  // namespace morvik
