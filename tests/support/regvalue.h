// One value of the current user's registry store, read and written whole through the handle API,
// as another program sees it.
//
//   test::PutRegValue(key, "EnableAutodial", {REG_DWORD, {1, 0, 0, 0}});
//   EXPECT_EQ(test::GetRegValue(key, "EnableAutodial"), (test::TRegValue{REG_BINARY, {0, 0, 0,
//   0}}));
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace morvik::test {

struct TRegValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
  bool operator==(const TRegValue&) const = default;
};

inline void PrintTo(const TRegValue& v, std::ostream* os) {
  *os << (v.type == REG_DWORD ? "dword" : v.type == REG_BINARY ? "binary" : "type") << ":";
  for (const BYTE b : v.data) *os << " " << static_cast<int>(b);
}

// Creates the key when needed; false when the store refuses.
inline bool PutRegValue(const std::string& key, const std::string& name, const TRegValue& value) {
  HKEY k = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, key, KEY_ALL_ACCESS, k) != ERROR_SUCCESS) return false;
  const LONG rc =
      RegSetValueEx(k, name, value.type, value.data.data(), static_cast<DWORD>(value.data.size()));
  RegCloseKey(k);
  return rc == ERROR_SUCCESS;
}

// Nothing when the key or the value is missing.
inline std::optional<TRegValue> GetRegValue(const std::string& key, const std::string& name) {
  HKEY k = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, key, KEY_READ, k) != ERROR_SUCCESS) return std::nullopt;
  TRegValue v;
  const LONG rc = RegQueryValueData(k, name, v.type, v.data);
  RegCloseKey(k);
  if (rc != ERROR_SUCCESS) return std::nullopt;
  return v;
}

}  // namespace morvik::test
