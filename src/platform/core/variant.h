// Variant: a value of one of a few kinds, as the platform's variants hold them.
//
//   Variant v = 42;  VarToStr(v) == "42";
//   Variant n = Variant::Null();  VarToStr(n);  // raises EVariantError
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace morvik {

class Variant {
 public:
  enum class Kind { Empty, Null, Integer, Double, Boolean, Text, Array };

  Variant() = default;
  Variant(int32_t v) : v_(v) {}                   // NOLINT(google-explicit-constructor)
  Variant(double v) : v_(v) {}                    // NOLINT(google-explicit-constructor)
  Variant(bool v) : v_(v) {}                      // NOLINT(google-explicit-constructor)
  Variant(std::string v) : v_(std::move(v)) {}    // NOLINT(google-explicit-constructor)
  Variant(const char* v) : v_(std::string(v)) {}  // NOLINT(google-explicit-constructor)
  static Variant Null();
  static Variant Array(std::vector<Variant> items);

  Kind GetKind() const { return static_cast<Kind>(v_.index()); }
  bool IsEmpty() const { return GetKind() == Kind::Empty; }
  bool IsNull() const { return GetKind() == Kind::Null; }
  bool IsArray() const { return GetKind() == Kind::Array; }
  int32_t AsInteger() const { return std::get<int32_t>(v_); }
  double AsDouble() const { return std::get<double>(v_); }
  bool AsBoolean() const { return std::get<bool>(v_); }
  const std::string& AsText() const { return std::get<std::string>(v_); }
  const std::vector<Variant>& Items() const { return std::get<std::vector<Variant>>(v_); }

  friend bool operator==(const Variant&, const Variant&) = default;

 private:
  struct NullTag {
    friend bool operator==(NullTag, NullTag) { return true; }
  };
  std::variant<std::monostate, NullTag, int32_t, double, bool, std::string, std::vector<Variant>>
      v_;
};

// The platform's variant-to-text conversion: empty gives "", Booleans "True" or
// "False", numbers their decimal text (floats by FloatToStr); null and arrays
// raise EVariantError "Invalid variant type conversion".
std::string VarToStr(const Variant& v);
bool VarIsArray(const Variant& v);

}  // namespace morvik
