// Run-time type information: published properties and methods by name.
//
// Every class that streams or binds publishes its properties in one table,
// built once from a short registration function, one line per property:
//
//   MORVIK_IMPLEMENT_CLASS(TMenuItem, TComponent) {
//     c.Property("Caption", &TMenuItem::GetCaption, &TMenuItem::SetCaption);
//     c.Property("Checked", &TMenuItem::GetChecked, &TMenuItem::SetChecked).Default(false);
//     c.Event("OnClick", &TMenuItem::OnClick);
//   }
//
// The property's type kind follows from the C++ type of its getter:
//   int8..int32, uint8..uint16     tkInteger     bool            tkEnumeration (Boolean)
//   char                           tkChar        char16_t        tkWChar
//   an enum with MORVIK_ENUM_TYPE  tkEnumeration TSet<E>         tkSet
//   float, double, long double     tkFloat
//   std::string                    tkLString     std::u16string  tkWString
//   TShortString                   tkString      Variant         tkVariant
//   T* with T derived from TObject tkClass       TEvent<...>     tkMethod
//   int64_t                        tkInt64 (listed, never bound or streamed)
// Lookups by name ignore case and walk the class chain, most derived first.
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "platform/core/sysutils.h"
#include "platform/core/variant.h"

namespace morvik {

class TObject;
class TComponent;
class TCollection;
struct TClassInfo;

enum class TTypeKind {
  tkUnknown,
  tkInteger,
  tkChar,
  tkEnumeration,
  tkFloat,
  tkString,  // short string
  tkSet,
  tkClass,
  tkMethod,
  tkWChar,
  tkLString,
  tkWString,
  tkVariant,
  tkArray,
  tkRecord,
  tkInterface,
  tkInt64,
};

enum class TFloatType { ftSingle, ftDouble, ftExtended, ftDateTime };

// Type information of one type. Enumerations keep their element names
// (ordinals 0..n-1); a set refers to its element type; a class type to its
// class table.
struct TTypeInfo {
  TTypeKind Kind = TTypeKind::tkUnknown;
  std::string Name;
  std::vector<std::string> EnumNames;   // tkEnumeration
  const TTypeInfo* CompType = nullptr;  // tkSet: the element type
  TFloatType FloatType = TFloatType::ftDouble;
  const TClassInfo* (*ClassTypeFn)() = nullptr;  // tkClass

  const TClassInfo* ClassType() const { return ClassTypeFn ? ClassTypeFn() : nullptr; }
  int MinValue() const { return 0; }
  int MaxValue() const { return static_cast<int>(EnumNames.size()) - 1; }
};

// A set of enumeration elements with ordinals up to 31, held as a bit mask.
template <class E>
class TSet {
 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> elements) {
    for (E e : elements) Include(e);
  }
  static constexpr TSet FromMask(uint32_t mask) {
    TSet s;
    s.mask_ = mask;
    return s;
  }
  constexpr uint32_t Mask() const { return mask_; }
  constexpr bool Contains(E e) const { return Bit(e) && (mask_ & Bit(e)); }
  constexpr void Include(E e) { mask_ |= Bit(e); }
  constexpr void Exclude(E e) { mask_ &= ~Bit(e); }
  constexpr bool Empty() const { return mask_ == 0; }
  friend constexpr bool operator==(TSet a, TSet b) { return a.mask_ == b.mask_; }
  friend constexpr TSet operator+(TSet a, TSet b) { return FromMask(a.mask_ | b.mask_); }
  friend constexpr TSet operator-(TSet a, TSet b) { return FromMask(a.mask_ & ~b.mask_); }
  friend constexpr TSet operator*(TSet a, TSet b) { return FromMask(a.mask_ & b.mask_); }

 private:
  static constexpr uint32_t Bit(E e) {
    auto o = static_cast<uint32_t>(e);
    return o <= 31 ? (uint32_t{1} << o) : 0;
  }
  uint32_t mask_ = 0;
};

// A short string (at most 255 characters when streamed); listed for
// completeness of the type kinds.
struct TShortString {
  std::string Value;
  friend bool operator==(const TShortString&, const TShortString&) = default;
};

// The class table of a class with MORVIK_CLASS.
template <class T>
const TClassInfo* StaticClassOf() {
  return &T::StaticClass();
}

// Type information of a C++ type; specialised for enumerations by
// MORVIK_ENUM_TYPE and defined for the other supported types below.
template <class T, class = void>
struct TypeInfoTraits;  // undefined: the type cannot be published

template <class T>
const TTypeInfo& TypeInfoOf() {
  return TypeInfoTraits<T>::Get();
}

// Declares the type information of an enumeration whose elements have the
// ordinals 0, 1, 2, ... in the order their names are given.
#define MORVIK_ENUM_TYPE(EnumType, ...)                                       \
  template <>                                                                 \
  struct TypeInfoTraits<EnumType> {                                           \
    static const TTypeInfo& Get() {                                           \
      static const TTypeInfo ti = MakeEnumTypeInfo(#EnumType, {__VA_ARGS__}); \
      return ti;                                                              \
    }                                                                         \
  }

TTypeInfo MakeEnumTypeInfo(std::string name, std::vector<std::string> names);

// --- methods and events ---------------------------------------------------

// One published method of a class: its name and a type-erased invoker
// `std::function<void(TObject*, Args...)>` kept with its signature.
struct TMethodEntry {
  std::string Name;
  std::type_index Signature = typeid(void);
  std::any Invoker;
};

// A method reference: code and the object it is called on. Code is null for
// an event assigned directly from C++ (a lambda), which has no name.
struct TMethod {
  const TMethodEntry* Code = nullptr;
  TObject* Data = nullptr;
  bool Assigned() const { return Code != nullptr; }
};

// An event: a callable bound to an object, called only when assigned.
//   TEvent<TObject*> OnClick;  OnClick = [&](TObject* sender) { ... };  OnClick(this);
template <class... Args>
class TEvent {
 public:
  using Signature = void(Args...);
  TEvent() = default;
  template <class F, class = std::enable_if_t<std::is_invocable_v<F&, Args...> &&
                                              !std::is_same_v<std::decay_t<F>, TEvent>>>
  TEvent(F f) : fn_(std::move(f)) {}  // NOLINT(google-explicit-constructor)

  explicit operator bool() const { return static_cast<bool>(fn_); }
  bool Assigned() const { return static_cast<bool>(fn_); }
  void operator()(Args... args) const {
    if (fn_) fn_(std::forward<Args>(args)...);
  }
  const TMethod& Method() const { return method_; }

  // Binds a published method to an object; false when the signatures differ.
  bool Bind(const TMethod& m) {
    if (!m.Code) {
      *this = TEvent();
      return true;
    }
    if (m.Code->Signature != std::type_index(typeid(Signature))) return false;
    auto invoker = std::any_cast<std::function<void(TObject*, Args...)>>(m.Code->Invoker);
    TObject* data = m.Data;
    fn_ = [invoker, data](Args... args) { invoker(data, std::forward<Args>(args)...); };
    method_ = m;
    return true;
  }

 private:
  std::function<void(Args...)> fn_;
  TMethod method_;
};

using TNotifyEvent = TEvent<TObject*>;

// --- properties -----------------------------------------------------------

// One published property: name, type, and accessors by type kind. Ordinal
// kinds (integer, character, enumeration, set, Boolean) go through int64
// ordinals; the class kind through TObject pointers.
struct TPropInfo {
  std::string Name;
  const TTypeInfo* PropType = nullptr;
  std::function<int64_t(const TObject*)> GetOrd;
  std::function<void(TObject*, int64_t)> SetOrd;
  std::function<Extended(const TObject*)> GetFloat;
  std::function<void(TObject*, Extended)> SetFloat;
  std::function<std::string(const TObject*)> GetStr;
  std::function<void(TObject*, const std::string&)> SetStr;
  std::function<std::u16string(const TObject*)> GetWStr;
  std::function<void(TObject*, const std::u16string&)> SetWStr;
  std::function<TObject*(const TObject*)> GetObj;
  std::function<void(TObject*, TObject*)> SetObj;
  std::function<Variant(const TObject*)> GetVar;
  std::function<void(TObject*, const Variant&)> SetVar;
  std::function<TMethod(const TObject*)> GetMeth;
  std::function<bool(TObject*, const TMethod&)> SetMeth;  // false: wrong signature
  // Streaming: an ordinal property equal to its default is not written; a
  // property without a default always is.
  bool HasDefault = false;
  int64_t DefaultOrd = 0;

  TTypeKind Kind() const { return PropType ? PropType->Kind : TTypeKind::tkUnknown; }
  bool Writable() const;
};

// A published field: a member of a form that refers to one of its
// components by the component's name, set when a design creates it.
struct TFieldEntry {
  std::string Name;
  const TClassInfo* (*ClassTypeFn)() = nullptr;  // the component class the field holds
  std::function<bool(TObject* self, TObject* component)> Assign;  // false: wrong class
};

// Properties and methods of one class, with its parent and factories.
struct TClassInfo {
  std::string ClassName;
  const TClassInfo* Parent = nullptr;
  std::vector<std::unique_ptr<TPropInfo>> Props;
  std::vector<std::unique_ptr<TMethodEntry>> Methods;
  std::vector<std::unique_ptr<TFieldEntry>> Fields;
  // Creates an instance with an owner (components) or a collection
  // (collection items); null when the class cannot be created so.
  std::function<TComponent*(TComponent* owner)> CreateComponent;
  std::function<TObject*(TCollection* collection)> CreateItem;

  bool InheritsFrom(const TClassInfo& other) const;
  // Own and inherited properties, most derived class first, by name ignoring case.
  const TPropInfo* FindProp(std::string_view name) const;
  const TMethodEntry* FindMethod(std::string_view name) const;
  const TFieldEntry* FindField(std::string_view name) const;
  // Own and inherited properties in declaration order, base class first
  // (the order the writer streams them in).
  std::vector<const TPropInfo*> AllProps() const;
};

// Fills a TClassInfo for class T; handed to a class's registration function.
template <class T>
class TClassBuilder {
 public:
  explicit TClassBuilder(TClassInfo& info) : info_(info) {}

  // A property read through getter (a const member function, or a data
  // member) and written through setter (a member function taking the value;
  // for a data member, omitted: the member is assigned). Pass nullptr as the
  // setter of a read-only property.
  template <class G, class S = std::nullptr_t>
  TClassBuilder& Property(std::string name, G getter, S setter = nullptr) {
    using V = std::remove_cvref_t<std::invoke_result_t<G, const T*>>;
    auto get = [getter](const TObject* o) -> V {
      return std::invoke(getter, static_cast<const T*>(o));
    };
    std::function<void(TObject*, const V&)> set;
    if constexpr (!std::is_null_pointer_v<S>) {
      set = [setter](TObject* o, const V& v) { std::invoke(setter, static_cast<T*>(o), v); };
    } else if constexpr (std::is_member_object_pointer_v<G>) {
      if (!readOnlyNext_)
        set = [getter](TObject* o, const V& v) { std::invoke(getter, static_cast<T*>(o)) = v; };
    }
    readOnlyNext_ = false;
    Add<V>(std::move(name), get, set);
    return *this;
  }
  // A data member published read-only.
  template <class G>
  TClassBuilder& ReadOnly(std::string name, G getter) {
    readOnlyNext_ = true;
    return Property(std::move(name), getter);
  }
  // An event property held as a TEvent data member.
  template <class... A, class U>
  TClassBuilder& Event(std::string name, TEvent<A...> U::*field) {
    static_assert(std::is_base_of_v<U, T>);
    auto p = NewProp(std::move(name), EventTypeInfo());
    p->GetMeth = [field](const TObject* o) { return (static_cast<const T*>(o)->*field).Method(); };
    p->SetMeth = [field](TObject* o, const TMethod& m) {
      return (static_cast<T*>(o)->*field).Bind(m);
    };
    return *this;
  }
  // A published method, found by name when a design binds an event to it.
  template <class... A, class U>
  TClassBuilder& Method(std::string name, void (U::*method)(A...)) {
    static_assert(std::is_base_of_v<U, T>);
    auto e = std::make_unique<TMethodEntry>();
    e->Name = std::move(name);
    e->Signature = typeid(void(A...));
    e->Invoker = std::function<void(TObject*, A...)>([method](TObject* o, A... args) {
      (static_cast<T*>(o)->*method)(std::forward<A>(args)...);
    });
    info_.Methods.push_back(std::move(e));
    return *this;
  }
  // A published field: `TListView* lvwMain;` of a form, set to the component
  // of that name when the form's design creates it.
  template <class C, class U>
  TClassBuilder& Field(std::string name, C* U::*field) {
    static_assert(std::is_base_of_v<U, T>);
    auto e = std::make_unique<TFieldEntry>();
    e->Name = std::move(name);
    e->ClassTypeFn = &StaticClassOf<C>;
    e->Assign = [field](TObject* self, TObject* component) {
      C* typed = dynamic_cast<C*>(component);
      if (component && !typed) return false;
      static_cast<T*>(self)->*field = typed;
      return true;
    };
    info_.Fields.push_back(std::move(e));
    return *this;
  }
  // The last added property's default ordinal value (not streamed when equal).
  template <class V>
  TClassBuilder& Default(V value) {
    info_.Props.back()->HasDefault = true;
    info_.Props.back()->DefaultOrd = ToOrd(value);
    return *this;
  }

 private:
  static const TTypeInfo& EventTypeInfo();

  template <class V>
  static int64_t ToOrd(const V& v) {
    if constexpr (requires { v.Mask(); })
      return static_cast<int64_t>(v.Mask());
    else
      return static_cast<int64_t>(v);
  }
  template <class V>
  static V FromOrd(int64_t o) {
    if constexpr (requires { V::FromMask(0u); })
      return V::FromMask(static_cast<uint32_t>(o));
    else
      return static_cast<V>(o);
  }

  TPropInfo* NewProp(std::string name, const TTypeInfo& type) {
    auto p = std::make_unique<TPropInfo>();
    p->Name = std::move(name);
    p->PropType = &type;
    info_.Props.push_back(std::move(p));
    return info_.Props.back().get();
  }

  template <class V, class G, class S>
  void Add(std::string name, G get, S set) {
    TPropInfo* p = NewProp(std::move(name), TypeInfoOf<V>());
    const TTypeKind k = p->PropType->Kind;
    if constexpr (std::is_pointer_v<V>) {
      p->GetObj = [get](const TObject* o) -> TObject* { return get(o); };
      if (set)
        p->SetObj = [set](TObject* o, TObject* v) {
          using Pointee = std::remove_pointer_t<V>;
          set(o, dynamic_cast<Pointee*>(v));
        };
    } else if constexpr (std::is_same_v<V, std::string>) {
      p->GetStr = get;
      if (set) p->SetStr = set;
    } else if constexpr (std::is_same_v<V, TShortString>) {
      p->GetStr = [get](const TObject* o) { return get(o).Value; };
      if (set) p->SetStr = [set](TObject* o, const std::string& s) { set(o, TShortString{s}); };
    } else if constexpr (std::is_same_v<V, std::u16string>) {
      p->GetWStr = get;
      if (set) p->SetWStr = set;
    } else if constexpr (std::is_same_v<V, Variant>) {
      p->GetVar = get;
      if (set) p->SetVar = set;
    } else if constexpr (std::is_floating_point_v<V>) {
      p->GetFloat = [get](const TObject* o) { return static_cast<Extended>(get(o)); };
      if (set) p->SetFloat = [set](TObject* o, Extended v) { set(o, static_cast<V>(v)); };
    } else {
      (void)k;
      p->GetOrd = [get](const TObject* o) { return ToOrd(get(o)); };
      if (set) p->SetOrd = [set](TObject* o, int64_t v) { set(o, FromOrd<V>(v)); };
    }
  }

  TClassInfo& info_;
  bool readOnlyNext_ = false;
};

// Declares the class table of a class inside its body:
//   class TMenuItem : public TComponent { MORVIK_CLASS(TMenuItem, TComponent) ... };
#define MORVIK_CLASS(Self, Parent)                                  \
 public:                                                            \
  using inherited = Parent;                                         \
  static const ::morvik::TClassInfo& StaticClass();                 \
  const ::morvik::TClassInfo& ClassInfo() const override {          \
    return Self::StaticClass();                                     \
  }                                                                 \
  static void RegisterProperties(::morvik::TClassBuilder<Self>& c); \
                                                                    \
 private:

// Defines the class table; the block that follows is the registration
// function, with the builder `c`.
#define MORVIK_IMPLEMENT_CLASS(Self, Parent)                           \
  const ::morvik::TClassInfo& Self::StaticClass() {                    \
    static const ::morvik::TClassInfo& info =                          \
        ::morvik::BuildClassInfo<Self>(#Self, &Parent::StaticClass()); \
    return info;                                                       \
  }                                                                    \
  void Self::RegisterProperties([[maybe_unused]] ::morvik::TClassBuilder<Self>& c)

template <class T>
const TClassInfo& BuildClassInfo(const char* name, const TClassInfo* parent) {
  static TClassInfo info;
  info.ClassName = name;
  info.Parent = parent;
  if constexpr (std::is_constructible_v<T, TComponent*> && !std::is_abstract_v<T>) {
    info.CreateComponent = [](TComponent* owner) -> TComponent* { return new T(owner); };
  }
  if constexpr (std::is_constructible_v<T, TCollection*> && !std::is_abstract_v<T>) {
    info.CreateItem = [](TCollection* c) -> TObject* { return new T(c); };
  }
  TClassBuilder<T> builder(info);
  T::RegisterProperties(builder);
  return info;
}

// --- type information of the basic types ----------------------------------

const TTypeInfo& IntegerTypeInfo();
const TTypeInfo& Int64TypeInfo();
const TTypeInfo& CharTypeInfo();
const TTypeInfo& WideCharTypeInfo();
const TTypeInfo& BooleanTypeInfo();
const TTypeInfo& FloatTypeInfo(TFloatType t);
const TTypeInfo& ShortStringTypeInfo();
const TTypeInfo& StringTypeInfo();
const TTypeInfo& WideStringTypeInfo();
const TTypeInfo& VariantTypeInfo();
const TTypeInfo& MethodTypeInfo();

template <class T>
struct TypeInfoTraits<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                          !std::is_same_v<T, char> &&
                                          !std::is_same_v<T, char16_t> && (sizeof(T) <= 4)>> {
  static const TTypeInfo& Get() { return IntegerTypeInfo(); }
};
template <>
struct TypeInfoTraits<int64_t> {
  static const TTypeInfo& Get() { return Int64TypeInfo(); }
};
template <>
struct TypeInfoTraits<bool> {
  static const TTypeInfo& Get() { return BooleanTypeInfo(); }
};
template <>
struct TypeInfoTraits<char> {
  static const TTypeInfo& Get() { return CharTypeInfo(); }
};
template <>
struct TypeInfoTraits<char16_t> {
  static const TTypeInfo& Get() { return WideCharTypeInfo(); }
};
template <>
struct TypeInfoTraits<float> {
  static const TTypeInfo& Get() { return FloatTypeInfo(TFloatType::ftSingle); }
};
template <>
struct TypeInfoTraits<double> {
  static const TTypeInfo& Get() { return FloatTypeInfo(TFloatType::ftDouble); }
};
template <>
struct TypeInfoTraits<long double> {
  static const TTypeInfo& Get() { return FloatTypeInfo(TFloatType::ftExtended); }
};
template <>
struct TypeInfoTraits<std::string> {
  static const TTypeInfo& Get() { return StringTypeInfo(); }
};
template <>
struct TypeInfoTraits<TShortString> {
  static const TTypeInfo& Get() { return ShortStringTypeInfo(); }
};
template <>
struct TypeInfoTraits<std::u16string> {
  static const TTypeInfo& Get() { return WideStringTypeInfo(); }
};
template <>
struct TypeInfoTraits<Variant> {
  static const TTypeInfo& Get() { return VariantTypeInfo(); }
};
template <class E>
struct TypeInfoTraits<TSet<E>> {
  static const TTypeInfo& Get() {
    static const TTypeInfo ti = [] {
      TTypeInfo t;
      t.Kind = TTypeKind::tkSet;
      t.Name = "set of " + TypeInfoOf<E>().Name;
      t.CompType = &TypeInfoOf<E>();
      return t;
    }();
    return ti;
  }
};
template <class C>
struct TypeInfoTraits<C*, std::enable_if_t<std::is_base_of_v<TObject, C>>> {
  static const TTypeInfo& Get() {
    static const TTypeInfo ti = [] {
      TTypeInfo t;
      t.Kind = TTypeKind::tkClass;
      t.ClassTypeFn = &StaticClassOf<C>;
      return t;
    }();
    return ti;
  }
};

template <class T>
const TTypeInfo& TClassBuilder<T>::EventTypeInfo() {
  return MethodTypeInfo();
}

// --- access by property name (the platform's TypInfo routines) -------------

const TPropInfo* GetPropInfo(const TObject* instance, std::string_view name);

// Named integer constants a design may give an integer property (colours,
// cursors): each layer registers its own lookup once.
using TIdentToInt = bool (*)(std::string_view ident, int32_t& value);
void RegisterIntegerIdents(TIdentToInt lookup);
bool IdentToInteger(std::string_view ident, int32_t& value);
std::string GetEnumName(const TTypeInfo& type, int64_t ordinal);
// The ordinal of the element named, ignoring case; -1 when none has the name.
int64_t GetEnumValue(const TTypeInfo& type, std::string_view name);
// "a,b" for a set of the two elements a and b (no brackets, no blanks).
std::string SetToString(const TTypeInfo& setType, uint32_t mask);
// Names separated by ","; matched ignoring case, untrimmed, unknown ones ignored.
uint32_t StringToSet(const TTypeInfo& setType, std::string_view text);

}  // namespace morvik
