/*
 * Makes null and array variants, which no constructor yields, and converts a variant to text where
 * its kind has one.
 */
#include "platform/core/variant.h"

#include "platform/core/sysutils.h"

namespace morvik {

Variant Variant::Null() {
  Variant v;
  // NullTag, not the default monostate, makes GetKind report Null rather than Empty.
  v.v_ = NullTag{};
  return v;
}

Variant Variant::Array(std::vector<Variant> items) {
  Variant v;
  v.v_ = std::move(items);
  return v;
}

std::string VarToStr(const Variant& v) {
  switch (v.GetKind()) {
    case Variant::Kind::Empty:
      return {};
    case Variant::Kind::Integer:
      return IntToStr(v.AsInteger());
    case Variant::Kind::Double:
      return FloatToStr(v.AsDouble());
    case Variant::Kind::Boolean:
      return v.AsBoolean() ? "True" : "False";
    case Variant::Kind::Text:
      return v.AsText();
    case Variant::Kind::Null:
    // Null and Array have no text form, so they reach the throw.
    case Variant::Kind::Array:
      break;
  }
  throw EVariantError("Invalid variant type conversion");
}

bool VarIsArray(const Variant& v) {
  return v.IsArray();
}

}  // namespace morvik
