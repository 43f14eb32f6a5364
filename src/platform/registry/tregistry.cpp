/*
 * Wraps the registry calls (RegOpenKeyEx, RegCreateKeyEx, RegSetValueEx and the rest) in an object
 * that holds a root key, an optional open current key with its path, and the access mask used to
 * open keys. A name with a leading backslash resolves from the root, and any other name resolves
 * from the current key. Every result code passes through CheckResult. Writes go through PutData,
 * which sets writeFailed_ when it fails. batch_ is committed by Commit() or by the destructor, but
 * the destructor skips it when a write failed or an exception is unwinding. Reads get the type and
 * size from GetDataInfo, fetch through GetData, and throw ERegistryException when the stored type
 * does not match.
 */
#include "platform/registry/registry.h"

#include <cstdio>
#include <cstring>

namespace morvik {
namespace {

// Any other stored type code, such as REG_NONE, is reported as rdUnknown.
TRegDataType DataTypeToRegData(DWORD type) {
  switch (type) {
    case REG_SZ:
      return rdString;
    case REG_EXPAND_SZ:
      return rdExpandString;
    case REG_DWORD:
      return rdInteger;
    case REG_BINARY:
      return rdBinary;
    default:
      return rdUnknown;
  }
}

std::string Quoted(std::string_view name) {
  return "'" + std::string(name) + "'";
}

// The Read* methods call this when the stored type does not match what they read, and it always
// throws.
[[noreturn]] void ReadError(std::string_view name) {
  throw ERegistryException("Invalid data type for " + Quoted(name));
}

}  // namespace

MORVIK_IMPLEMENT_CLASS(TRegistry, TObject) {}

TRegistry::TRegistry() = default;

TRegistry::TRegistry(REGSAM access) : access_(access) {}

TRegistry::~TRegistry() {
  CloseKey();
  // The commit is skipped when a write failed since the last Commit(), or when more exceptions are
  // in flight than uncaught_ records, so the object is dying during unwinding.
  if (writeFailed_ || std::uncaught_exceptions() > uncaught_) return;  // batch_ undoes them
  if (const LONG rc = batch_.Commit(); rc != ERROR_SUCCESS) {
    // A destructor has no one to report to; say it where someone may look.
    std::fprintf(stderr, "registry: writes were lost: %s\n", RegErrorText(rc).c_str());
  }
}

void TRegistry::Commit() {
  // Clearing the flag before committing means the destructor will try to commit again later, even
  // if this commit throws, unless another write fails first.
  writeFailed_ = false;
  if (const LONG rc = CheckResult(batch_.Commit()); rc != ERROR_SUCCESS) {
    throw ERegistryException("Failed to save the registry: " + RegErrorText(rc));
  }
}

// Only one backslash is removed, so "\Software" becomes "Software" resolved from the root. Any
// other name stays relative.
bool TRegistry::IsRelative(std::string_view& key) {
  if (!key.empty() && key.front() == '\\') {
    key.remove_prefix(1);
    return false;
  }
  return true;
}

void TRegistry::SetRootKey(HKEY value) {
  if (rootKey_ == value) return;
  rootKey_ = value;
  CloseKey();
}

HKEY TRegistry::GetBaseKey(bool relative) const {
  // With no key open, even a relative name resolves against the root.
  return currentKey_ == nullptr || !relative ? rootKey_ : currentKey_;
}

void TRegistry::ChangeKey(HKEY value, std::string_view path) {
  // CloseKey must come first because it nulls currentKey_ and clears currentPath_. Doing it after
  // the assignments would wipe the new handle.
  CloseKey();
  currentKey_ = value;
  currentPath_ = path;
}

void TRegistry::CloseKey() {
  if (currentKey_ == nullptr) return;
  RegCloseKey(currentKey_);
  currentKey_ = nullptr;
  currentPath_.clear();
}

// The caller owns the returned handle and must close it with RegCloseKey. A failure returns null.
HKEY TRegistry::GetKey(std::string_view key) {
  const bool relative = IsRelative(key);
  HKEY result = nullptr;
  if (CheckResult(RegOpenKeyEx(GetBaseKey(relative), key, access_, result)) != ERROR_SUCCESS) {
    return nullptr;
  }
  return result;
}

bool TRegistry::OpenKey(std::string_view key, bool canCreate) {
  const bool relative = IsRelative(key);
  HKEY opened = nullptr;
  // An empty name is always opened, never created, even when canCreate is set, which gives a fresh
  // handle on the base key itself.
  const LONG rc = !canCreate || key.empty()
                      ? RegOpenKeyEx(GetBaseKey(relative), key, access_, opened)
                      : RegCreateKeyEx(GetBaseKey(relative), key, access_, opened);
  if (CheckResult(rc) != ERROR_SUCCESS) return false;
  std::string path(key);
  // A relative name extends the current path, so "Software" plus "App" gives "Software\App". An
  // absolute name replaces it.
  if (currentKey_ != nullptr && relative) path = currentPath_ + "\\" + path;
  ChangeKey(opened, path);
  return true;
}

bool TRegistry::OpenKeyReadOnly(std::string_view key) {
  const bool relative = IsRelative(key);
  HKEY opened = nullptr;
  if (CheckResult(RegOpenKeyEx(GetBaseKey(relative), key, KEY_READ, opened)) != ERROR_SUCCESS) {
    return false;
  }
  // access_ is lowered only after the open succeeds, and it stays KEY_READ for later opens.
  access_ = KEY_READ;
  std::string path(key);
  if (currentKey_ != nullptr && relative) path = currentPath_ + "\\" + path;
  ChangeKey(opened, path);
  return true;
}

bool TRegistry::KeyExists(std::string_view key) {
  const REGSAM saved = access_;
  // The probe needs only read rights, so a key the object could not open for writing still counts
  // as existing. access_ is restored before the result is checked.
  access_ = STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS;
  HKEY found = GetKey(key);
  access_ = saved;
  if (found == nullptr) return false;
  RegCloseKey(found);
  return true;
}

bool TRegistry::DeleteKey(std::string_view key) {
  const bool relative = IsRelative(key);
  const HKEY base = GetBaseKey(relative);
  // Nothing removes a whole root ("" with no key open, "\").
  if (key.find_first_not_of('\\') == std::string_view::npos &&
      (base == HKEY_CURRENT_USER || base == HKEY_LOCAL_MACHINE)) {
    // The refusal goes through CheckResult like any real failure.
    CheckResult(ERROR_ACCESS_DENIED);
    return false;
  }
  // A named key is removed together with everything below it.
  if (!key.empty()) return CheckResult(RegDeleteTree(base, key)) == ERROR_SUCCESS;
  // The base key itself: everything below it, then the key.
  if (CheckResult(RegDeleteTree(base, "")) != ERROR_SUCCESS) return false;
  // When base is the current key, currentKey_ stays open here and still names the deleted key
  // until it is closed or replaced.
  return CheckResult(RegDeleteKey(base, "")) == ERROR_SUCCESS;
}

bool TRegistry::ValueExists(std::string_view name) {
  TRegDataInfo info;
  return GetDataInfo(name, info);
}

bool TRegistry::DeleteValue(std::string_view name) {
  return CheckResult(RegDeleteValue(currentKey_, name)) == ERROR_SUCCESS;
}

bool TRegistry::GetDataInfo(std::string_view name, TRegDataInfo& info) {
  // info is reset first, so a failed query leaves it at its defaults. The query passes a null
  // buffer to get only the type and size.
  info = TRegDataInfo{};
  DWORD type = REG_NONE;
  DWORD size = 0;
  if (CheckResult(RegQueryValueEx(currentKey_, name, &type, nullptr, &size)) != ERROR_SUCCESS) {
    return false;
  }
  info.RegData = DataTypeToRegData(type);
  info.DataSize = static_cast<int>(size);
  return true;
}

int TRegistry::GetDataSize(std::string_view name) {
  TRegDataInfo info;
  // -1 means the value could not be queried, while 0 is a real empty value.
  return GetDataInfo(name, info) ? info.DataSize : -1;
}

TRegDataType TRegistry::GetDataType(std::string_view name) {
  TRegDataInfo info;
  return GetDataInfo(name, info) ? info.RegData : rdUnknown;
}

bool TRegistry::GetKeyInfo(TRegKeyInfo& info) {
  return CheckResult(RegQueryInfoKey(currentKey_, info)) == ERROR_SUCCESS;
}

bool TRegistry::HasSubKeys() {
  TRegKeyInfo info;
  return GetKeyInfo(info) && info.NumSubKeys > 0;
}

void TRegistry::GetKeyNames(TStrings& strings) {
  strings.Clear();
  TRegKeyInfo info;
  // The enumeration stops at the first non-success code, which covers both the end of the list and
  // any error part-way.
  if (!GetKeyInfo(info)) return;
  std::string name;
  for (DWORD i = 0; RegEnumKeyEx(currentKey_, i, name) == ERROR_SUCCESS; ++i) strings.Add(name);
}

void TRegistry::GetValueNames(TStrings& strings) {
  strings.Clear();
  TRegKeyInfo info;
  if (!GetKeyInfo(info)) return;
  std::string name;
  for (DWORD i = 0; RegEnumValue(currentKey_, i, name) == ERROR_SUCCESS; ++i) strings.Add(name);
}

void TRegistry::PutData(std::string_view name, const void* buffer, int bufSize, DWORD type) {
  // A negative size is refused before any call. Any failure sets writeFailed_, so the destructor
  // will not commit the batch.
  const LONG rc = bufSize < 0
                      ? ERROR_INVALID_PARAMETER
                      : RegSetValueEx(currentKey_, name, type, static_cast<const BYTE*>(buffer),
                                      static_cast<DWORD>(bufSize));
  if (CheckResult(rc) != ERROR_SUCCESS) {
    writeFailed_ = true;
    throw ERegistryException("Failed to set data for " + Quoted(name));
  }
}

int TRegistry::GetData(std::string_view name, void* buffer, int bufSize, TRegDataType& regData) {
  DWORD type = REG_NONE;
  // size goes in as the buffer's capacity, with a negative bufSize taken as 0, and comes back as
  // the byte count the call reports.
  auto size = static_cast<DWORD>(std::max(bufSize, 0));
  if (CheckResult(RegQueryValueEx(currentKey_, name, &type, static_cast<BYTE*>(buffer), &size)) !=
      ERROR_SUCCESS) {
    throw ERegistryException("Failed to get data for " + Quoted(name));
  }
  regData = DataTypeToRegData(type);
  return static_cast<int>(size);
}

void TRegistry::WriteString(std::string_view name, std::string_view value) {
  std::string data(value);
  // The terminator is stored too, so "abc" takes 4 bytes.
  PutData(name, data.c_str(), static_cast<int>(data.size() + 1), REG_SZ);  // with its NUL
}

void TRegistry::WriteExpandString(std::string_view name, std::string_view value) {
  std::string data(value);
  PutData(name, data.c_str(), static_cast<int>(data.size() + 1), REG_EXPAND_SZ);
}

void TRegistry::WriteInteger(std::string_view name, int32_t value) {
  // The bytes are stored little-endian whatever the host order, so 0x01020304 is stored as 04 03
  // 02 01.
  const auto v = static_cast<uint32_t>(value);
  const BYTE bytes[4] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8),
                         static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 24)};
  PutData(name, bytes, 4, REG_DWORD);
}

void TRegistry::WriteBinaryData(std::string_view name, const void* buffer, int bufSize) {
  PutData(name, buffer, bufSize, REG_BINARY);
}

std::string TRegistry::ReadString(std::string_view name) {
  const int len = GetDataSize(name);
  // A missing or empty value returns "" without any type check.
  if (len <= 0) return "";
  std::string buffer(static_cast<size_t>(len), '\0');
  TRegDataType regData;
  GetData(name, buffer.data(), len, regData);
  if (regData != rdString && regData != rdExpandString) ReadError(name);
  // The string is cut at the first NUL, which drops the stored terminator and anything after an
  // embedded NUL.
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

int32_t TRegistry::ReadInteger(std::string_view name) {
  BYTE bytes[4] = {0, 0, 0, 0};
  TRegDataType regData;
  GetData(name, bytes, 4, regData);
  if (regData != rdInteger) ReadError(name);
  return static_cast<int32_t>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                              (static_cast<uint32_t>(bytes[3]) << 24));
}

int TRegistry::ReadBinaryData(std::string_view name, void* buffer, int bufSize) {
  TRegDataInfo info;
  // A missing value returns 0 instead of throwing.
  if (!GetDataInfo(name, info)) return 0;
  // rdUnknown is accepted along with binary, so values of other types can be read raw. A value
  // larger than the buffer throws before any bytes are read.
  if ((info.RegData != rdBinary && info.RegData != rdUnknown) || info.DataSize > bufSize) {
    ReadError(name);
  }
  TRegDataType regData;
  return GetData(name, buffer, info.DataSize, regData);
}

}  // namespace morvik
