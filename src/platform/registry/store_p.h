// Internal: one connection to one registry store file; regapi.cpp keeps one
// per root per thread.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/registry/registry.h"

namespace morvik::regstore {

inline constexpr int64_t kRootId = 1;
inline constexpr int32_t kApplicationId = 0x42524C56;  // "BRLV"
inline constexpr int32_t kSchemaVersion = 1;

// A connection used by one thread. Every operation returns a result code of
// registry.h. Reads never create anything; the first write creates the
// directory and the file (a missing file reads as an empty store). A file that
// is not a store of ours (garbage, another program's database, a newer schema)
// is left untouched: reads and writes fail with ERROR_BADDB.
class Store {
 public:
  // machine: the store of HKEY_LOCAL_MACHINE, whose files are readable by all.
  Store(bool machine, std::string path);
  ~Store();  // an open transaction is rolled back
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::string& Path() const { return path_; }

  // ERROR_SUCCESS when the store can be read, ERROR_FILE_NOT_FOUND when it does
  // not exist yet or holds nothing (reads find nothing), else the failure.
  LONG PrepareRead();

  // Reads. key is a key id; kRootId is the root.
  LONG FindKey(int64_t base, const std::vector<std::string_view>& path, int64_t& id);
  LONG GetValue(int64_t key, std::string_view name, DWORD& type, std::vector<BYTE>& data);
  LONG EnumKey(int64_t key, DWORD index, std::string& name);
  LONG EnumValue(int64_t key, DWORD index, std::string& name, DWORD* type, std::vector<BYTE>* data);
  LONG QueryInfo(int64_t key, TRegKeyInfo& info);

  // Writes: each runs as one step (a savepoint) of the open write transaction,
  // beginning one if none is open. batches are the thread's live batches,
  // oldest first: the oldest owns the transaction, each later one gets a
  // savepoint of its own at its first write, so that it can be undone alone
  // (End). With no batch the step commits at once. A failed step leaves the
  // transaction as it was before the step.
  using Batches = std::vector<const void*>;
  LONG CreateKey(const Batches& batches, int64_t base, const std::vector<std::string_view>& path,
                 int64_t& id, bool& created);
  LONG SetValue(const Batches& batches, int64_t key, std::string_view name, DWORD type,
                const BYTE* data, DWORD size);
  LONG DeleteValue(const Batches& batches, int64_t key, std::string_view name);
  // Deletes the key at path below base: only when it has no sub-keys unless
  // tree; with tree and an empty path, everything below base.
  LONG DeleteKey(const Batches& batches, int64_t base, const std::vector<std::string_view>& path,
                 bool tree);

  bool InTransaction() const;
  // A batch ends: with commit, its writes are kept (the owner's commit waits for
  // readers up to the busy time-out a few times, then rolls back and fails);
  // without, they are undone. A batch that wrote nothing here gets success.
  LONG End(const void* batch, bool commit);

  // Whether the store can be read and written, or created; why not in reason.
  LONG CheckUsable(std::string& reason);

 private:
  enum class State { Unchecked, Empty, Ready, Damaged };

  LONG Open(bool forWrite);
  LONG Recognise();
  LONG Refuse(LONG code, std::string reason);
  void Close();
  LONG Check();
  LONG Verify();
  LONG CreateSchema();
  LONG Commit();
  void Rollback();
  LONG DepthOf(int64_t id, int& depth);
  template <class Body>
  LONG Write(const Batches& batches, Body&& body);
  LONG KeyAlive(int64_t id);
  LONG Find(int64_t base, const std::vector<std::string_view>& path, int64_t& id);
  LONG Exec(const char* sql);
  LONG Fail(int sqliteCode);  // maps an SQLite error, noting damage
  sqlite3_stmt* Prepare(const char* sql);

  bool machine_;
  std::string path_;
  sqlite3* db_ = nullptr;  // null until the file exists and is opened
  dev_t device_ = 0;       // the file db_ has open, to notice when the path names another
  ino_t inode_ = 0;
  State state_ = State::Unchecked;                   // what Check() found; rechecked unless Ready
  std::chrono::steady_clock::time_point busySince_;  // when the current wait for a lock began
  bool verified_ = false;                            // quick_check has run on this connection
  bool damaged_ = false;                             // the file is damaged: no more reads or writes
  std::string reason_;                               // why the last open or check failed
  Batches marks_;  // batches with a part in the open transaction: [0] owns it, the others'
                   // savepoints are named b1, b2, ... by their place here
  // Where the last enumeration stopped, so that the next index continues from
  // there instead of skipping index rows (keyset paging); reset by every write.
  struct Cursor {
    int64_t key = -1;
    DWORD index = 0;
    std::string after;    // folded name of the last sub-key
    int64_t afterId = 0;  // id of the last value
  } keyCursor_, valueCursor_;
  std::unordered_map<const char*, sqlite3_stmt*> statements_;  // by SQL text address
};

// Maps an SQLite result code to a registry result code.
LONG MapSqliteError(int code);

}  // namespace morvik::regstore
