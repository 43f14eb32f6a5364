/*
 * Holds the lazily built type information of the basic types, the by-name lookups of TClassInfo,
 * and conversions between ordinals, enumeration names and set masks. Each type-info getter returns
 * a function-local static, so every call gives the same object and callers may keep pointers to
 * it, as TPropInfo::PropType does. Class lookups walk the Parent chain from the class itself
 * toward the root, matching names with SameText, so the most derived declaration of a name is
 * found first. Integer identifiers come from lookup functions that other code registers;
 * IdentToInteger tries them in registration order.
 */
#include "platform/core/typinfo.h"

#include <algorithm>

#include "platform/core/classes.h"

namespace morvik {

TTypeInfo MakeEnumTypeInfo(std::string name, std::vector<std::string> names) {
  TTypeInfo t;
  t.Kind = TTypeKind::tkEnumeration;
  t.Name = std::move(name);
  t.EnumNames = std::move(names);
  return t;
}

namespace {

TTypeInfo Simple(TTypeKind kind, const char* name) {
  TTypeInfo t;
  t.Kind = kind;
  t.Name = name;
  return t;
}

}  // namespace

const TTypeInfo& IntegerTypeInfo() {
  static const TTypeInfo t = Simple(TTypeKind::tkInteger, "Integer");
  return t;
}
const TTypeInfo& Int64TypeInfo() {
  static const TTypeInfo t = Simple(TTypeKind::tkInt64, "Int64");
  return t;
}
const TTypeInfo& CharTypeInfo() {
  static const TTypeInfo t = Simple(TTypeKind::tkChar, "Char");
  return t;
}
const TTypeInfo& WideCharTypeInfo() {
  static const TTypeInfo t = Simple(TTypeKind::tkWChar, "WideChar");
  return t;
}
const TTypeInfo& BooleanTypeInfo() {
  static const TTypeInfo t = MakeEnumTypeInfo("Boolean", {"False", "True"});
  return t;
}
const TTypeInfo& FloatTypeInfo(TFloatType ft) {
  // The array order must match TFloatType, since ft is used directly as the index: ftSingle 0,
  // ftDouble 1, ftExtended 2, ftDateTime 3.
  static const TTypeInfo types[] = {
      [] {
        auto t = Simple(TTypeKind::tkFloat, "Single");
        t.FloatType = TFloatType::ftSingle;
        return t;
      }(),
      [] {
        auto t = Simple(TTypeKind::tkFloat, "Double");
        t.FloatType = TFloatType::ftDouble;
        return t;
      }(),
      [] {
        auto t = Simple(TTypeKind::tkFloat, "Extended");
        t.FloatType = TFloatType::ftExtended;
        return t;
      }(),
      [] {
        auto t = Simple(TTypeKind::tkFloat, "TDateTime");
        t.FloatType = TFloatType::ftDateTime;
        return t;
      }(),
  };
  return types[static_cast<int>(ft)];
}
const TTypeInfo& ShortStringTypeInfo() {
  static const TTypeInfo t = Simple(TTypeKind::tkString, "ShortString");
  return t;
}
const TTypeInfo& StringTypeInfo() {
  static const TTypeInfo t = Simple(TTypeKind::tkLString, "String");
  return t;
}
const TTypeInfo& WideStringTypeInfo() {
  static const TTypeInfo t = Simple(TTypeKind::tkWString, "WideString");
  return t;
}
const TTypeInfo& VariantTypeInfo() {
  static const TTypeInfo t = Simple(TTypeKind::tkVariant, "Variant");
  return t;
}
const TTypeInfo& MethodTypeInfo() {
  static const TTypeInfo t = Simple(TTypeKind::tkMethod, "TMethod");
  return t;
}

bool TPropInfo::Writable() const {
  // The kind picks which setter field counts; tkString and tkLString share SetStr, and every
  // ordinal kind, along with tkInt64 and tkUnknown, falls to SetOrd.
  switch (Kind()) {
    case TTypeKind::tkFloat:
      return static_cast<bool>(SetFloat);
    case TTypeKind::tkString:
    case TTypeKind::tkLString:
      return static_cast<bool>(SetStr);
    case TTypeKind::tkWString:
      return static_cast<bool>(SetWStr);
    case TTypeKind::tkClass:
      return static_cast<bool>(SetObj);
    case TTypeKind::tkVariant:
      return static_cast<bool>(SetVar);
    case TTypeKind::tkMethod:
      return static_cast<bool>(SetMeth);
    default:
      return static_cast<bool>(SetOrd);
  }
}

bool TClassInfo::InheritsFrom(const TClassInfo& other) const {
  // Starts at this, so a class inherits from itself.
  for (const TClassInfo* c = this; c; c = c->Parent)
    if (c == &other) return true;
  return false;
}

const TPropInfo* TClassInfo::FindProp(std::string_view name) const {
  // The first match in the most derived class wins, so a redeclared name hides the ancestor's
  // entry.
  for (const TClassInfo* c = this; c; c = c->Parent)
    for (const auto& p : c->Props)
      if (SameText(p->Name, name)) return p.get();
  return nullptr;
}

const TMethodEntry* TClassInfo::FindMethod(std::string_view name) const {
  for (const TClassInfo* c = this; c; c = c->Parent)
    for (const auto& m : c->Methods)
      if (SameText(m->Name, name)) return m.get();
  return nullptr;
}

const TFieldEntry* TClassInfo::FindField(std::string_view name) const {
  for (const TClassInfo* c = this; c; c = c->Parent)
    for (const auto& f : c->Fields)
      if (SameText(f->Name, name)) return f.get();
  return nullptr;
}

std::vector<const TPropInfo*> TClassInfo::AllProps() const {
  std::vector<const TClassInfo*> chain;
  // The chain is gathered most derived first and walked in reverse below, so base-class properties
  // come first.
  for (const TClassInfo* c = this; c; c = c->Parent) chain.push_back(c);
  std::vector<const TPropInfo*> out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    for (const auto& p : (*it)->Props) {
      // A descendant may republish a property under the same name; the most
      // derived declaration wins and keeps the ancestor's place.
      bool replaced = false;
      // Example: the base publishes A and B and a descendant republishes "a"; the result is the
      // descendant's a, then B. The linear search makes this quadratic in the number of
      // properties.
      for (auto& q : out)
        if (SameText(q->Name, p->Name)) q = p.get(), replaced = true;
      if (!replaced) out.push_back(p.get());
    }
  return out;
}

namespace {

std::vector<TIdentToInt>& IdentLookups() {
  // A function-local static, so lookups registered from other static initialisers find the list
  // already built.
  static std::vector<TIdentToInt> lookups;
  return lookups;
}

}  // namespace

void RegisterIntegerIdents(TIdentToInt lookup) {
  auto& all = IdentLookups();
  // Registering the same function twice keeps one entry.
  if (std::find(all.begin(), all.end(), lookup) == all.end()) all.push_back(lookup);
}

bool IdentToInteger(std::string_view ident, int32_t& value) {
  for (TIdentToInt lookup : IdentLookups())
    if (lookup(ident, value)) return true;
  return false;
}

const TPropInfo* GetPropInfo(const TObject* instance, std::string_view name) {
  return instance ? instance->ClassInfo().FindProp(name) : nullptr;
}

std::string GetEnumName(const TTypeInfo& type, int64_t ordinal) {
  // A negative or too-large ordinal, or a type with no names, gives an empty string.
  if (ordinal < 0 || ordinal >= static_cast<int64_t>(type.EnumNames.size())) return {};
  return type.EnumNames[static_cast<size_t>(ordinal)];
}

int64_t GetEnumValue(const TTypeInfo& type, std::string_view name) {
  for (size_t i = 0; i < type.EnumNames.size(); ++i)
    if (SameText(type.EnumNames[i], name)) return static_cast<int64_t>(i);
  return -1;
}

std::string SetToString(const TTypeInfo& setType, uint32_t mask) {
  std::string out;
  const TTypeInfo* elem = setType.CompType;
  if (!elem) return out;
  // Names come in ordinal order, not mask order, and ordinals above 31 have no bit: mask 5 over
  // names a, b, c gives "a,c".
  for (size_t i = 0; i < elem->EnumNames.size() && i <= 31; ++i)
    if (mask & (uint32_t{1} << i)) {
      if (!out.empty()) out += ',';
      out += elem->EnumNames[i];
    }
  return out;
}

uint32_t StringToSet(const TTypeInfo& setType, std::string_view text) {
  std::vector<std::string> names;
  size_t start = 0;
  for (;;) {
    // Pieces are split on ',' with no trimming, so "a, b" yields the names "a" and " b".
    const size_t comma = text.find(',', start);
    names.emplace_back(
        text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  uint32_t mask = 0;
  const TTypeInfo* elem = setType.CompType;
  if (!elem) return mask;
  for (size_t i = 0; i < elem->EnumNames.size(); ++i)
    for (auto it = names.begin(); it != names.end(); ++it)
      if (SameText(*it, elem->EnumNames[i])) {
        // An element past ordinal 31 is still matched and consumes its name, but adds no bit.
        if (i <= 31) mask |= uint32_t{1} << i;
        // Erasing the matched name stops it from matching another element whose name differs only
        // by case; the break is required because erase invalidates it.
        names.erase(it);
        break;
      }
  return mask;
}

}  // namespace morvik
