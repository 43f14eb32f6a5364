// The handle-level API: a process-wide table of open key handles, and per
// thread one store connection per root plus the stack of live batches that own
// that thread's write transactions.
//
// Why one connection per root per thread: a thread's reads see its own
// uncommitted writes (a settings pass reads back what it wrote), while another
// thread, on its own connection, reads the last committed state without
// waiting, since reads take the shared lock only for one statement (store.cpp,
// invariant 3). A writer on another thread waits for the open transaction up to
// the busy time-out. So the GUI thread and a download thread never deadlock on
// each other, and a batch's writes appear to others all at once at its commit.
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/registry/names_p.h"
#include "platform/registry/registry.h"
#include "platform/registry/store_p.h"

namespace morvik {
namespace {

using regstore::kRootId;
using regstore::Store;

constexpr uintptr_t kUserRoot = 0x80000001;
constexpr uintptr_t kMachineRoot = 0x80000002;

struct KeyRef {
  bool machine = false;  // which store
  int64_t id = 0;        // key id in that store
  REGSAM access = 0;     // rights the handle was opened with
};

// Open handles of the whole process; handle values are never reused.
class HandleTable {
 public:
  HKEY Add(const KeyRef& ref) {
    std::lock_guard lock(mutex_);
    const uintptr_t h = next_;
    next_ += 4;
    if (next_ >= kUserRoot && next_ <= kMachineRoot + 4) next_ = kMachineRoot + 8;
    open_.emplace(h, ref);
    return reinterpret_cast<HKEY>(h);
  }
  bool Find(HKEY key, KeyRef& ref) {
    const auto h = reinterpret_cast<uintptr_t>(key);
    if (h == kUserRoot || h == kMachineRoot) {
      ref = KeyRef{h == kMachineRoot, kRootId, KEY_ALL_ACCESS};
      return true;
    }
    std::lock_guard lock(mutex_);
    auto it = open_.find(h);
    if (it == open_.end()) return false;
    ref = it->second;
    return true;
  }
  LONG Remove(HKEY key) {
    const auto h = reinterpret_cast<uintptr_t>(key);
    if (h == kUserRoot || h == kMachineRoot) return ERROR_SUCCESS;
    std::lock_guard lock(mutex_);
    return open_.erase(h) != 0 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<uintptr_t, KeyRef> open_;  // guarded by mutex_
  uintptr_t next_ = 0x100;                      // guarded by mutex_
};

HandleTable& Handles() {
  static auto* table = new HandleTable;  // outlives every static destructor
  return *table;
}

// What one thread holds; touched by that thread only.
struct ThreadState {
  Store::Batches batches;                       // live batches, oldest first
  std::unique_ptr<Store> stores[2];             // [machine]: the store for the current path
  std::vector<std::unique_ptr<Store>> retired;  // replaced while their transaction was open
};
thread_local ThreadState t_state;

// The store of a root for the path the environment names now. The path is read
// each time, so that a new XDG directory (a test's) takes effect at once.
Store& StoreFor(bool machine) {
  std::string path = machine ? MachineStorePath() : UserStorePath();
  auto& slot = t_state.stores[machine ? 1 : 0];
  if (!slot || slot->Path() != path) {
    if (slot && slot->InTransaction()) t_state.retired.push_back(std::move(slot));
    slot = std::make_unique<Store>(machine, std::move(path));
  }
  return *slot;
}

const Store::Batches& LiveBatches() {
  return t_state.batches;
}

// Ends batch in every store of the thread; the first failure is the result.
LONG EndBatch(const RegBatch* batch, bool commit) {
  LONG result = ERROR_SUCCESS;
  const auto end = [&](std::unique_ptr<Store>& store) {
    if (!store) return;
    const LONG rc = store->End(batch, commit);
    if (result == ERROR_SUCCESS) result = rc;
  };
  for (auto& store : t_state.stores) end(store);
  for (auto& store : t_state.retired) end(store);
  std::erase_if(t_state.retired,
                [](const std::unique_ptr<Store>& s) { return !s->InTransaction(); });
  return result;
}

bool ValidName(std::string_view name, size_t limit) {
  return name.find('\0') == std::string_view::npos && Utf16Length(name) <= limit;
}

LONG SplitPath(std::string_view path, std::vector<std::string_view>& parts) {
  parts.clear();
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  if (path.empty()) return ERROR_SUCCESS;
  size_t start = 0;
  while (true) {
    const size_t end = path.find('\\', start);
    const std::string_view part =
        path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part.empty()) return ERROR_BAD_PATHNAME;
    if (!ValidName(part, kMaxKeyNameLength)) return ERROR_INVALID_PARAMETER;
    parts.push_back(part);
    if (end == std::string_view::npos) return ERROR_SUCCESS;
    start = end + 1;
  }
}

std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  struct passwd pw;
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    return found->pw_dir;
  }
  return "/";
}

constexpr REGSAM kAnyWrite = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_DELETE;

}  // namespace

std::string UserStorePath() {
  const char* dir = std::getenv("XDG_CONFIG_HOME");
  const std::string base = dir != nullptr && dir[0] == '/' ? dir : HomeDirectory() + "/.config";
  return base + "/brelvane/registry.db";
}

std::string MachineStorePath() {
  std::string first;
  if (const char* dirs = std::getenv("XDG_CONFIG_DIRS"); dirs != nullptr) {
    first = std::string_view(dirs).substr(0, std::string_view(dirs).find(':'));
  }
  if (first.empty() || first[0] != '/') first = "/etc/xdg";
  return first + "/brelvane/registry.db";
}

RegBatch::RegBatch() {
  t_state.batches.push_back(this);
}

LONG RegBatch::Commit() {
  return EndBatch(this, true);
}

RegBatch::~RegBatch() {
  EndBatch(this, false);
  std::erase(t_state.batches, this);
}

LONG RegCheckStore(HKEY root, std::string* reason) {
  std::string why;
  LONG rc = ERROR_INVALID_HANDLE;
  if (root == HKEY_CURRENT_USER || root == HKEY_LOCAL_MACHINE) {
    rc = StoreFor(root == HKEY_LOCAL_MACHINE).CheckUsable(why);
  } else {
    why = "not a root key";
  }
  if (reason != nullptr) *reason = why;
  return rc;
}

LONG RegOpenKeyEx(HKEY key, std::string_view subKey, REGSAM access, HKEY& result) {
  result = nullptr;
  KeyRef base;
  if (!Handles().Find(key, base)) return ERROR_INVALID_HANDLE;
  std::vector<std::string_view> parts;
  if (LONG rc = SplitPath(subKey, parts); rc != ERROR_SUCCESS) return rc;
  int64_t id = 0;
  if (LONG rc = StoreFor(base.machine).FindKey(base.id, parts, id); rc != ERROR_SUCCESS) return rc;
  result = Handles().Add(KeyRef{base.machine, id, access});
  return ERROR_SUCCESS;
}

LONG RegCreateKeyEx(HKEY key, std::string_view subKey, REGSAM access, HKEY& result,
                    DWORD* disposition) {
  result = nullptr;
  KeyRef base;
  if (!Handles().Find(key, base)) return ERROR_INVALID_HANDLE;
  if ((base.access & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
  std::vector<std::string_view> parts;
  if (LONG rc = SplitPath(subKey, parts); rc != ERROR_SUCCESS) return rc;
  // A line break in a key name could not be written to a .reg file's section
  // line, which has no escapes: such names are not made.
  for (std::string_view part : parts) {
    if (part.find_first_of("\r\n") != std::string_view::npos) return ERROR_INVALID_PARAMETER;
  }
  Store& store = StoreFor(base.machine);
  int64_t id = 0;
  bool created = false;
  // An existing key opens without a write transaction.
  LONG rc = store.FindKey(base.id, parts, id);
  if (rc == ERROR_FILE_NOT_FOUND) rc = store.CreateKey(LiveBatches(), base.id, parts, id, created);
  if (rc != ERROR_SUCCESS) return rc;
  if (disposition != nullptr)
    *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  result = Handles().Add(KeyRef{base.machine, id, access});
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  return Handles().Remove(key);
}

LONG RegQueryValueData(HKEY key, std::string_view valueName, DWORD& type, std::vector<BYTE>& data) {
  KeyRef ref;
  if (!Handles().Find(key, ref)) return ERROR_INVALID_HANDLE;
  if ((ref.access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  if (!ValidName(valueName, kMaxValueNameLength)) return ERROR_FILE_NOT_FOUND;
  return StoreFor(ref.machine).GetValue(ref.id, valueName, type, data);
}

LONG RegQueryValueEx(HKEY key, std::string_view valueName, DWORD* type, BYTE* data,
                     DWORD* dataSize) {
  if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
  DWORD found = REG_NONE;
  std::vector<BYTE> bytes;
  if (LONG rc = RegQueryValueData(key, valueName, found, bytes); rc != ERROR_SUCCESS) return rc;
  if (type != nullptr) *type = found;
  if (dataSize == nullptr) return ERROR_SUCCESS;
  const auto size = static_cast<DWORD>(bytes.size());
  if (data != nullptr) {
    if (*dataSize < size) {
      *dataSize = size;
      return ERROR_MORE_DATA;
    }
    if (size > 0) std::memcpy(data, bytes.data(), size);
  }
  *dataSize = size;
  return ERROR_SUCCESS;
}

LONG RegSetValueEx(HKEY key, std::string_view valueName, DWORD type, const BYTE* data,
                   DWORD dataSize) {
  KeyRef ref;
  if (!Handles().Find(key, ref)) return ERROR_INVALID_HANDLE;
  if ((ref.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  if (!ValidName(valueName, kMaxValueNameLength)) return ERROR_INVALID_PARAMETER;
  if (data == nullptr && dataSize != 0) return ERROR_INVALID_PARAMETER;
  return StoreFor(ref.machine).SetValue(LiveBatches(), ref.id, valueName, type, data, dataSize);
}

LONG RegDeleteValue(HKEY key, std::string_view valueName) {
  KeyRef ref;
  if (!Handles().Find(key, ref)) return ERROR_INVALID_HANDLE;
  if ((ref.access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  if (!ValidName(valueName, kMaxValueNameLength)) return ERROR_FILE_NOT_FOUND;
  Store& store = StoreFor(ref.machine);
  // A value that is not there is answered without a write transaction.
  DWORD type;
  std::vector<BYTE> data;
  if (LONG rc = store.GetValue(ref.id, valueName, type, data); rc != ERROR_SUCCESS) return rc;
  return store.DeleteValue(LiveBatches(), ref.id, valueName);
}

namespace {

LONG DeleteKeyImpl(HKEY key, std::string_view subKey, bool tree) {
  KeyRef base;
  if (!Handles().Find(key, base)) return ERROR_INVALID_HANDLE;
  if ((base.access & kAnyWrite) == 0) return ERROR_ACCESS_DENIED;
  std::vector<std::string_view> parts;
  if (LONG rc = SplitPath(subKey, parts); rc != ERROR_SUCCESS) return rc;
  if (!tree && parts.empty() && base.id == kRootId) return ERROR_ACCESS_DENIED;
  Store& store = StoreFor(base.machine);
  int64_t id = 0;
  if (LONG rc = store.FindKey(base.id, parts, id); rc != ERROR_SUCCESS) return rc;
  return store.DeleteKey(LiveBatches(), base.id, parts, tree);
}

}  // namespace

LONG RegDeleteKey(HKEY key, std::string_view subKey) {
  return DeleteKeyImpl(key, subKey, false);
}

LONG RegDeleteTree(HKEY key, std::string_view subKey) {
  return DeleteKeyImpl(key, subKey, true);
}

LONG RegEnumKeyEx(HKEY key, DWORD index, std::string& name) {
  KeyRef ref;
  if (!Handles().Find(key, ref)) return ERROR_INVALID_HANDLE;
  if ((ref.access & KEY_ENUMERATE_SUB_KEYS) == 0) return ERROR_ACCESS_DENIED;
  return StoreFor(ref.machine).EnumKey(ref.id, index, name);
}

LONG RegEnumValue(HKEY key, DWORD index, std::string& name, DWORD* type, std::vector<BYTE>* data) {
  KeyRef ref;
  if (!Handles().Find(key, ref)) return ERROR_INVALID_HANDLE;
  if ((ref.access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  return StoreFor(ref.machine).EnumValue(ref.id, index, name, type, data);
}

LONG RegQueryInfoKey(HKEY key, TRegKeyInfo& info) {
  info = TRegKeyInfo{};
  KeyRef ref;
  if (!Handles().Find(key, ref)) return ERROR_INVALID_HANDLE;
  if ((ref.access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  return StoreFor(ref.machine).QueryInfo(ref.id, info);
}

std::string RegErrorText(LONG code) {
  switch (code) {
    case ERROR_SUCCESS:
      return "success";
    case ERROR_FILE_NOT_FOUND:
      return "not found";
    case ERROR_ACCESS_DENIED:
      return "access denied";
    case ERROR_INVALID_HANDLE:
      return "invalid handle";
    case ERROR_OUTOFMEMORY:
      return "out of memory";
    case ERROR_INVALID_PARAMETER:
      return "invalid parameter";
    case ERROR_DISK_FULL:
      return "disk full";
    case ERROR_BAD_PATHNAME:
      return "bad key path";
    case ERROR_BUSY:
      return "store busy";
    case ERROR_MORE_DATA:
      return "more data";
    case ERROR_NO_MORE_ITEMS:
      return "no more items";
    case ERROR_BADDB:
      return "store damaged or not a registry store";
    case ERROR_REGISTRY_IO_FAILED:
      return "store I/O error";
    case ERROR_KEY_DELETED:
      return "key deleted";
    default:
      return "error " + std::to_string(code);
  }
}

}  // namespace morvik
