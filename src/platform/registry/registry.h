// The registry: a tree of keys whose names ignore case, each key holding typed
// values; one store per root key (an SQLite file under the XDG configuration
// directories, see store.cpp), a handle-level API shaped like the system's,
// and TRegistry, the platform class the settings library builds on.
//
//   TRegistry reg;                                   // HKEY_CURRENT_USER, full access
//   if (reg.OpenKey("Software\\Velmarin\\Tool", true)) reg.WriteInteger("Runs", 3);
//   // ...the writes are committed when reg is freed
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/classes.h"
#include "platform/core/strings.h"
#include "platform/core/sysutils.h"

namespace morvik {

using BYTE = uint8_t;
using DWORD = uint32_t;
using LONG = int32_t;
using REGSAM = uint32_t;

// Opaque key handle. Never dereferenced: the value names an entry of the
// process-wide handle table, or one of the predefined root keys.
struct HKEY__;
using HKEY = HKEY__*;

inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t{0x80000001});
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t{0x80000002});

// --- result codes (the system's numbers) ------------------------------------
inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_OUTOFMEMORY = 14;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_DISK_FULL = 112;
inline constexpr LONG ERROR_BAD_PATHNAME = 161;
inline constexpr LONG ERROR_BUSY = 170;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;
inline constexpr LONG ERROR_BADDB = 1009;  // the store file is damaged or not ours
inline constexpr LONG ERROR_REGISTRY_IO_FAILED = 1016;
inline constexpr LONG ERROR_KEY_DELETED = 1018;

// A short English text for a result code, for tools and logs.
std::string RegErrorText(LONG code);

// --- value types -----------------------------------------------------------
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

// --- access rights -----------------------------------------------------------
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_DELETE = 0x00010000;  // the standard DELETE right
inline constexpr REGSAM STANDARD_RIGHTS_READ = 0x00020000;
inline constexpr REGSAM KEY_READ = 0x00020019;
inline constexpr REGSAM KEY_WRITE = 0x00020006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Name limits, in UTF-16 code units as the system counts them.
inline constexpr size_t kMaxKeyNameLength = 255;  // one path component
inline constexpr size_t kMaxValueNameLength = 16383;
// Levels of keys below a root, as the system allows; deeper keys are not made.
inline constexpr int kMaxKeyDepth = 512;

// --- handle-level API --------------------------------------------------------
// Sub-key paths are components separated by "\"; one trailing "\" is accepted,
// an empty path names the base key itself, an empty component fails with
// ERROR_BAD_PATHNAME. Names are UTF-8 and compare ignoring case (FoldName).
// Handles may be used on any thread; each thread reads and writes through its
// own connection to the store, so a transaction open on one thread is not seen
// by another until it commits (see RegBatch).
//
// Rights checked on the handle: KEY_QUERY_VALUE to read values and key
// information, KEY_ENUMERATE_SUB_KEYS to list sub-keys, KEY_SET_VALUE to set or
// delete values, KEY_CREATE_SUB_KEY on the base of RegCreateKeyEx, any write
// right (set value, create sub-key or KEY_DELETE) on the base of RegDeleteKey
// and RegDeleteTree. Write rights are granted on a store that cannot be written;
// the write itself then fails with ERROR_ACCESS_DENIED.

LONG RegOpenKeyEx(HKEY key, std::string_view subKey, REGSAM access, HKEY& result);
// Opens the key, creating it and every missing key on its path.
LONG RegCreateKeyEx(HKEY key, std::string_view subKey, REGSAM access, HKEY& result,
                    DWORD* disposition = nullptr);
// Closing a predefined root key succeeds and does nothing.
LONG RegCloseKey(HKEY key);

// As the system's: with data null, only *type and *dataSize are filled; with a
// buffer smaller than the value, *dataSize receives the size needed and the
// result is ERROR_MORE_DATA.
LONG RegQueryValueEx(HKEY key, std::string_view valueName, DWORD* type, BYTE* data,
                     DWORD* dataSize);
// The whole value at once.
LONG RegQueryValueData(HKEY key, std::string_view valueName, DWORD& type, std::vector<BYTE>& data);
// Creates or replaces the value; a replaced value keeps its name's case and its
// place in the enumeration order.
LONG RegSetValueEx(HKEY key, std::string_view valueName, DWORD type, const BYTE* data,
                   DWORD dataSize);
LONG RegDeleteValue(HKEY key, std::string_view valueName);
// Deletes a key that has no sub-keys (ERROR_ACCESS_DENIED otherwise), with its
// values. An empty path deletes the key itself; a root key cannot be deleted.
LONG RegDeleteKey(HKEY key, std::string_view subKey);
// Deletes the key and everything below it in one step; with an empty path,
// everything below the key (its sub-keys and values) but not the key itself.
LONG RegDeleteTree(HKEY key, std::string_view subKey);

// Sub-keys enumerate in the order of their upper-cased names, values in the
// order they were created. ERROR_NO_MORE_ITEMS past the end.
LONG RegEnumKeyEx(HKEY key, DWORD index, std::string& name);
LONG RegEnumValue(HKEY key, DWORD index, std::string& name, DWORD* type = nullptr,
                  std::vector<BYTE>* data = nullptr);

// Counts and the longest names (in UTF-16 code units) and data (bytes).
struct TRegKeyInfo {
  int NumSubKeys = 0;
  int MaxSubKeyLen = 0;
  int NumValues = 0;
  int MaxValueLen = 0;
  int MaxDataLen = 0;
};
LONG RegQueryInfoKey(HKEY key, TRegKeyInfo& info);

// The folded form under which key and value names compare: a per-code-point
// upper-casing independent of the locale (ASCII, Latin-1, Latin Extended-A,
// Greek, Cyrillic). Bytes that are not UTF-8 are kept as they are.
std::string FoldName(std::string_view name);

// The store files for the current environment: the user's under
// $XDG_CONFIG_HOME (else ~/.config), the machine's under the first entry of
// $XDG_CONFIG_DIRS (else /etc/xdg), each as brelvane/registry.db.
std::string UserStorePath();
std::string MachineStorePath();

// ERROR_SUCCESS when the root's store can be read and written (or does not exist yet and can be
// created); else the error code, with a one-line English reason in *reason.
// It opens and recognises the file as any other call does (damaged, not ours, a
// symbolic link, no permission, read-only) and writes nothing.
LONG RegCheckStore(HKEY root, std::string* reason);

// One write transaction per batch. While a batch is alive on a thread, the
// writes made on that thread through the handle API go into one transaction per
// store, begun at the first write. The writes are kept only when the batch is
// told so (Commit); a batch that ends without it undoes them. Batches nest: the
// oldest live batch of the thread owns the transaction and its Commit is the one
// that writes to the file; a younger batch's Commit only keeps its writes in
// that transaction, and a younger batch that ends without one undoes only its
// own writes. So a caller that opens a batch around several saves, each made
// through its own registry object, gets one transaction (one set of flushes)
// for all of them. Without a batch each write commits at once. Create and free
// a batch on the same thread.
//
//   RegBatch batch;
//   RegSetValueEx(k, "a", ...); RegSetValueEx(k, "b", ...);
//   if (batch.Commit() != ERROR_SUCCESS) ...;  // one commit, or nothing kept
class RegBatch {
 public:
  RegBatch();
  ~RegBatch();  // undoes what was written since the last Commit
  // Keeps what was written through this batch. For the oldest batch: commits,
  // waiting for readers up to the busy time-out a few times; on failure (still
  // busy, disk full) nothing is kept and the error is returned.
  LONG Commit();
  RegBatch(const RegBatch&) = delete;
  RegBatch& operator=(const RegBatch&) = delete;
};

// --- TRegistry ---------------------------------------------------------------

MORVIK_EXCEPTION(ERegistryException, Exception);

enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

struct TRegDataInfo {
  TRegDataType RegData = rdUnknown;
  int DataSize = 0;
};

// The platform's registry object: a root key, at most one open key and its
// path. Every value operation acts on the open key; with none open, reads find
// nothing and writes raise "Failed to set data for '%s'". The object's writes
// form one transaction (it holds a RegBatch). Commit keeps them and raises when
// that fails; an object freed without it keeps them too, unless one of its
// writes raised or it is freed by an exception unwinding past it: then nothing
// of them is kept. A commit failure in the destructor can only be written to
// stderr, so a caller that must know calls Commit. Use an object on one thread
// only; another thread uses its own.
//
//   TRegistry reg(KEY_READ);
//   reg.SetRootKey(HKEY_LOCAL_MACHINE);
//   if (reg.OpenKey("Software\\Velmarin", false) && reg.ValueExists("Path")) s =
//   reg.ReadString("Path");
class TRegistry : public TObject {
  MORVIK_CLASS(TRegistry, TObject)
 public:
  TRegistry();  // access KEY_ALL_ACCESS
  explicit TRegistry(REGSAM access);
  ~TRegistry() override;

  // Keeps the writes made so far (see the class comment); raises
  // ERegistryException "Failed to save the registry: <reason>" when the store
  // cannot take them, and then none of them is kept.
  void Commit();

  HKEY RootKey() const { return rootKey_; }
  // Closes the open key when the root changes.
  void SetRootKey(HKEY value);
  HKEY CurrentKey() const { return currentKey_; }
  const std::string& CurrentPath() const { return currentPath_; }
  REGSAM Access() const { return access_; }
  void SetAccess(REGSAM value) { access_ = value; }
  // Result code of the last handle call that failed or succeeded.
  LONG LastError() const { return lastError_; }

  // Opens Key with Access() and makes it the open key. A key starting with "\"
  // is taken from the root, any other from the open key (the root when none is
  // open). With canCreate, the key and the keys on its path are created. On
  // failure the open key stays as it was.
  virtual bool OpenKey(std::string_view key, bool canCreate);
  // Opens with KEY_READ, which becomes Access() on success.
  bool OpenKeyReadOnly(std::string_view key);
  void CloseKey();
  bool KeyExists(std::string_view key);
  // Deletes the key with all its sub-keys and values.
  bool DeleteKey(std::string_view key);

  bool ValueExists(std::string_view name);
  bool DeleteValue(std::string_view name);
  bool GetDataInfo(std::string_view name, TRegDataInfo& info);
  int GetDataSize(std::string_view name);           // -1 when there is no such value
  TRegDataType GetDataType(std::string_view name);  // rdUnknown when there is none
  bool GetKeyInfo(TRegKeyInfo& info);
  bool HasSubKeys();
  void GetKeyNames(TStrings& strings);
  void GetValueNames(TStrings& strings);

  void WriteString(std::string_view name, std::string_view value);               // REG_SZ
  void WriteExpandString(std::string_view name, std::string_view value);         // REG_EXPAND_SZ
  void WriteInteger(std::string_view name, int32_t value);                       // REG_DWORD
  void WriteBinaryData(std::string_view name, const void* buffer, int bufSize);  // REG_BINARY
  // REG_SZ or REG_EXPAND_SZ up to its first NUL; "" when the value is missing
  // or empty; another type raises "Invalid data type for '%s'".
  std::string ReadString(std::string_view name);
  // REG_DWORD only: "Failed to get data for '%s'" when missing or longer than
  // four bytes, "Invalid data type for '%s'" for another type.
  int32_t ReadInteger(std::string_view name);
  // REG_BINARY or any type that is neither string nor integer, as raw bytes;
  // returns the size, 0 when the value is missing; a string or integer value or
  // a buffer that is too small raises "Invalid data type for '%s'".
  int ReadBinaryData(std::string_view name, void* buffer, int bufSize);

 protected:
  // Closes the open key and makes value, whose path is path, the open key.
  void ChangeKey(HKEY value, std::string_view path);
  // The open key for a relative path, else the root.
  HKEY GetBaseKey(bool relative) const;
  // Replaces the open key's handle without closing the previous one.
  void SetCurrentKey(HKEY value) { currentKey_ = value; }
  // Opens key (relative or absolute, as OpenKey) with Access(); null on failure.
  HKEY GetKey(std::string_view key);
  // Records the result of a handle call and returns it.
  LONG CheckResult(LONG result) {
    lastError_ = result;
    return result;
  }
  // Raw value access on the open key; raise the platform's messages.
  void PutData(std::string_view name, const void* buffer, int bufSize, DWORD type);
  int GetData(std::string_view name, void* buffer, int bufSize, TRegDataType& regData);

 private:
  static bool IsRelative(std::string_view& key);  // strips the leading "\"

  RegBatch batch_;                             // this object's write transaction
  int uncaught_ = std::uncaught_exceptions();  // at construction: unwinding if more at the end
  bool writeFailed_ = false;                   // a write raised since the last Commit
  HKEY rootKey_ = HKEY_CURRENT_USER;
  HKEY currentKey_ = nullptr;  // the open key, null when none
  std::string currentPath_;    // its path from the root, without a leading "\"
  REGSAM access_ = KEY_ALL_ACCESS;
  LONG lastError_ = ERROR_SUCCESS;
};

}  // namespace morvik
