// The registry store: one SQLite file per root key.
//
// FILE LAYOUT (application_id 0x42524C56 "BRLV", user_version 1; any other pair,
// or a file SQLite cannot read, is not ours and is never written)
//
// keys: one row per key. The root key is row 1, the only row without a parent.
// | column | type                                   | holds                                     |
// |--------|----------------------------------------|-------------------------------------------|
// | id     | INTEGER PRIMARY KEY AUTOINCREMENT      | key id; never reused, so a handle to a    |
// |        |                                        | deleted key cannot reach a newer one      |
// | parent | INTEGER REFERENCES keys ON DELETE      | parent key; RESTRICT makes a key that has |
// |        | RESTRICT                               | sub-keys undeletable                      |
// | name   | TEXT NOT NULL                          | name as created (UTF-8, case kept)        |
// | folded | TEXT NOT NULL                          | FoldName(name): lookups compare it and    |
// |        |                                        | sub-keys enumerate in its (binary) order  |
// UNIQUE(parent, folded); CHECK: parent is null exactly for row 1.
//
// vals: one row per value.
// | column | type                                   | holds                                     |
// |--------|----------------------------------------|-------------------------------------------|
// | id     | INTEGER PRIMARY KEY                    | creation order: a new row gets max(id)+1, |
// |        |                                        | a replaced value keeps its row            |
// | key    | INTEGER NOT NULL REFERENCES keys ON    | the key holding it; values go with it     |
// |        | DELETE CASCADE                         |                                           |
// | name   | TEXT NOT NULL                          | name as created; "" is the default value  |
// | folded | TEXT NOT NULL                          | FoldName(name)                            |
// | type   | INTEGER NOT NULL                       | REG_SZ 1, REG_EXPAND_SZ 2, REG_BINARY 3,  |
// |        |                                        | REG_DWORD 4, REG_MULTI_SZ 7, others kept  |
// | data   | BLOB NOT NULL                          | the bytes as the system keeps them:       |
// |        |                                        | strings UTF-8 with their NUL, a DWORD as  |
// |        |                                        | 4 bytes little-endian                     |
// UNIQUE(key, folded); INDEX (key, id) for enumeration.
//
// Example: HKEY_CURRENT_USER\Software\Velmarin holding "Runs" = dword 3:
//   keys (1, NULL, '', ''), (2, 1, 'Software', 'SOFTWARE'), (3, 2, 'Velmarin', 'VELMARIN')
//   vals (1, 3, 'Runs', 'RUNS', 4, x'03000000')
//
// CONNECTION AND TRANSACTIONS
//
// 1. A Store is used by one thread only; regapi.cpp keeps one per root per thread,
//    so threads never share a connection or a transaction.
// 2. Rollback journal (journal_mode=DELETE), synchronous=FULL, foreign_keys=ON,
//    a 3 s busy time-out: a second process waits for our lock instead of failing.
// 3. Reads outside a write transaction are single statements that are reset at
//    once, so a reader holds the shared lock only while a statement runs and can
//    never hold up another connection's commit for longer than that.
// 4. The write transaction begins (BEGIN IMMEDIATE, set by Write) at the first
//    write and lasts until the oldest live batch of the thread ends (End): it
//    commits only when that batch says so, else it rolls back. A younger batch
//    has a savepoint of its own, released or rolled back when it ends. Each write
//    is one more savepoint inside, so a failed write undoes only itself.
// 5. A file is recognised before SQLite opens it: its first 100 bytes must be
//    empty or an SQLite header in rollback-journal mode with our application id
//    and version (or none at all), else it is never opened, so that opening
//    cannot change it (Recognise). Once per connection, before any use, Verify
//    compares the schema with ours exactly, runs integrity_check (quick_check
//    does not compare indexes with tables) and checks that every key hangs
//    from the root within kMaxKeyDepth levels. Any statement that meets a
//    damaged page marks the connection damaged for good. Nothing is written to
//    a file that is damaged or not ours, and nothing ever replaces or truncates
//    one.
// 6. Files are created by Open with their final mode before SQLite opens them
//    (user store 0600 in 0700 directories; machine store 0644 in 0755, readable
//    by every user, whatever the umask); SQLite gives the journal the database
//    file's mode. Folders on the path may be symbolic links; the file and its
//    journal may not, so that a link planted there cannot redirect our writes.
// 7. Outside a transaction, Open checks that the path still names the file the
//    connection has open, and opens the new one when it was deleted or replaced.
#include "platform/registry/store_p.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/registry/names_p.h"

namespace morvik::regstore {
namespace {

constexpr int kBusyTimeoutMs = 3000;
constexpr int kCommitAttempts = 3;

// Creating a store file closes a descriptor of it, which would drop the locks of
// any connection of this process that opened the file meanwhile: creation and
// every open are serialised.
std::mutex& OpenMutex() {
  static std::mutex m;
  return m;
}

LONG ErrnoResult(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ELOOP:
    case ENOTDIR:
      return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

// Creates dir and its missing parents with exactly mode (mkdir applies the umask).
LONG MakeDirs(const std::string& dir, mode_t mode) {
  struct stat st;
  if (dir.empty() || ::stat(dir.c_str(), &st) == 0) return ERROR_SUCCESS;
  const size_t slash = dir.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    if (LONG rc = MakeDirs(dir.substr(0, slash), mode); rc != ERROR_SUCCESS) return rc;
  }
  if (::mkdir(dir.c_str(), mode) == 0) {
    ::chmod(dir.c_str(), mode);
    return ERROR_SUCCESS;
  }
  return errno == EEXIST ? ERROR_SUCCESS : ErrnoResult(errno);
}

// The nearest folder on path's way that exists, for telling whether the store
// could be created there.
std::string ExistingParent(std::string path) {
  struct stat st;
  while (true) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    path.resize(slash == 0 ? 1 : slash);
    if (::stat(path.c_str(), &st) == 0 || path == "/") return path;
  }
}

// The schema a store of ours has, as sqlite_schema lists it; the text of
// CreateSchema run on an empty database, so the two can never drift apart.
const std::string& ExpectedSchema(const std::string& createSql);

constexpr const char* kSchemaQuery =
    "SELECT type || ' ' || name || ' ' || tbl_name || ' ' || coalesce(sql, '') "
    "FROM sqlite_schema ORDER BY name";

// A prepared statement of the store's cache, reset and unbound when it goes out
// of scope so that it holds no lock (invariant 3).
class Query {
 public:
  explicit Query(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~Query() {
    if (stmt_ != nullptr) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  bool Ok() const { return stmt_ != nullptr; }
  void Bind(int i, int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  void Bind(int i, std::string_view s) {
    sqlite3_bind_text(stmt_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  }
  void BindBlob(int i, const BYTE* data, DWORD size) {
    if (size == 0) {
      sqlite3_bind_zeroblob(stmt_, i, 0);  // a null pointer would bind NULL
    } else {
      sqlite3_bind_blob(stmt_, i, data, static_cast<int>(size), SQLITE_TRANSIENT);
    }
  }
  int Step() { return sqlite3_step(stmt_); }
  int64_t Int(int col) { return sqlite3_column_int64(stmt_, col); }
  std::string Text(int col) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p != nullptr ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col)))
                        : std::string();
  }
  std::vector<BYTE> Blob(int col) {
    const auto* p = static_cast<const BYTE*>(sqlite3_column_blob(stmt_, col));
    const int n = sqlite3_column_bytes(stmt_, col);
    return p != nullptr ? std::vector<BYTE>(p, p + n) : std::vector<BYTE>();
  }

 private:
  sqlite3_stmt* stmt_;
};

// Waits for another connection's lock in 1 ms steps up to the busy time-out.
// SQLite's own handler backs off to 100 ms sleeps, and a waiter polling that
// seldom can miss every gap between another writer's passes until it times out.
int BusyWait(void* since, int count) {
  auto& start = *static_cast<std::chrono::steady_clock::time_point*>(since);
  const auto now = std::chrono::steady_clock::now();
  if (count == 0) start = now;
  if (now - start >= std::chrono::milliseconds(kBusyTimeoutMs)) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 1;
}

bool IsBusy(int rc) {
  return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED;
}

}  // namespace

LONG MapSqliteError(int code) {
  switch (code & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return ERROR_SUCCESS;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERROR_BUSY;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_SCHEMA:
    case SQLITE_ERROR:  // a statement of ours that does not fit the file: not our schema
      return ERROR_BADDB;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN:
      return ERROR_ACCESS_DENIED;
    case SQLITE_FULL:
      return ERROR_DISK_FULL;
    case SQLITE_NOMEM:
      return ERROR_OUTOFMEMORY;
    case SQLITE_TOOBIG:
    case SQLITE_CONSTRAINT:
    case SQLITE_RANGE:
    case SQLITE_MISMATCH:
      return ERROR_INVALID_PARAMETER;
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

Store::Store(bool machine, std::string path) : machine_(machine), path_(std::move(path)) {}

Store::~Store() {
  Close();
}

bool Store::InTransaction() const {
  return db_ != nullptr && sqlite3_get_autocommit(db_) == 0;
}

LONG Store::Fail(int sqliteCode) {
  const LONG rc = MapSqliteError(sqliteCode);
  if ((sqliteCode & 0xFF) == SQLITE_CORRUPT || (sqliteCode & 0xFF) == SQLITE_NOTADB) {
    damaged_ = true;
    reason_ = path_ + ": the store is damaged";
  }
  return rc;
}

LONG Store::Refuse(LONG code, std::string reason) {
  reason_ = path_ + ": " + std::move(reason);
  return code;
}

sqlite3_stmt* Store::Prepare(const char* sql) {
  auto it = statements_.find(sql);
  if (it != statements_.end()) return it->second;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return nullptr;
  }
  statements_.emplace(sql, stmt);
  return stmt;
}

LONG Store::Exec(const char* sql) {
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? ERROR_SUCCESS : Fail(rc);
}

void Store::Close() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  statements_.clear();
  if (db_ != nullptr) {
    std::lock_guard lock(OpenMutex());
    sqlite3_close_v2(db_);  // rolls back an open transaction
  }
  db_ = nullptr;
  marks_.clear();
  keyCursor_ = valueCursor_ = Cursor{};
  state_ = State::Unchecked;
  verified_ = damaged_ = false;
}

LONG Store::Open(bool forWrite) {
  if (db_ != nullptr) {
    // A file deleted or replaced since we opened it: writing on would go to a
    // file nobody reads any more (invariant 7).
    struct stat now;
    if (InTransaction() ||
        (::lstat(path_.c_str(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_)) {
      return ERROR_SUCCESS;
    }
    Close();
  }
  std::lock_guard lock(OpenMutex());
  struct stat st;
  if (::lstat(path_.c_str(), &st) != 0) {
    if (errno != ENOENT) return Refuse(ErrnoResult(errno), std::strerror(errno));
    if (!forWrite) return ERROR_FILE_NOT_FOUND;
    const mode_t fileMode = machine_ ? 0644 : 0600;
    const size_t slash = path_.rfind('/');
    if (slash != std::string::npos) {
      if (LONG rc = MakeDirs(path_.substr(0, slash), machine_ ? 0755 : 0700); rc != ERROR_SUCCESS) {
        return Refuse(rc, "cannot create its folder: " + std::string(std::strerror(errno)));
      }
    }
    const int fd =
        ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, fileMode);
    if (fd < 0 && errno != EEXIST) return Refuse(ErrnoResult(errno), std::strerror(errno));
    if (fd >= 0) {
      ::fchmod(fd, fileMode);  // exact mode, whatever the umask
      ::close(fd);
    }
    if (::lstat(path_.c_str(), &st) != 0) return Refuse(ErrnoResult(errno), std::strerror(errno));
  }
  if (S_ISLNK(st.st_mode)) return Refuse(ERROR_ACCESS_DENIED, "the store file is a symbolic link");
  if (!S_ISREG(st.st_mode)) return Refuse(ERROR_BADDB, "not a regular file");
  if (LONG rc = Recognise(); rc != ERROR_SUCCESS) return rc;
  // A file we may not write opens read-only.
  const int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    return Refuse(MapSqliteError(rc), sqlite3_errstr(rc));
  }
  device_ = st.st_dev;
  inode_ = st.st_ino;
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_handler(db_, BusyWait, &busySince_);
  // None of these reads the file; Recognise has made sure it is in rollback
  // journal mode already, so the last one changes nothing in it.
  sqlite3_exec(db_, "PRAGMA foreign_keys=ON; PRAGMA synchronous=FULL; PRAGMA journal_mode=DELETE",
               nullptr, nullptr, nullptr);
  state_ = State::Unchecked;
  return ERROR_SUCCESS;
}

// Reads the file's header through SQLite's own file layer (so that closing it
// cannot drop the locks of another connection of this process) and refuses a
// file that SQLite must not open: opening a database in WAL mode, even to
// read it, makes sidecar files and may write to it.
LONG Store::Recognise() {
  const std::string journal = path_ + "-journal";
  struct stat st;
  if (::lstat(journal.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    return Refuse(ERROR_ACCESS_DENIED, "its journal " + journal + " is a symbolic link");
  }
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  std::vector<char> handle(static_cast<size_t>(vfs->szOsFile));
  auto* file = reinterpret_cast<sqlite3_file*>(handle.data());
  int flags = 0;
  if (vfs->xOpen(vfs, path_.c_str(), file, SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_READONLY, &flags) !=
      SQLITE_OK) {
    return Refuse(ERROR_ACCESS_DENIED, "cannot be read");
  }
  unsigned char h[100] = {};
  sqlite3_int64 size = 0;
  int rc = file->pMethods->xFileSize(file, &size);
  if (rc == SQLITE_OK && size > 0) rc = file->pMethods->xRead(file, h, sizeof h, 0);
  file->pMethods->xClose(file);
  if (size == 0) return ERROR_SUCCESS;  // created and not yet written: empty
  if (rc != SQLITE_OK) return Refuse(ERROR_BADDB, "not a registry store (too short)");
  const auto be32 = [&](int at) {
    return static_cast<int32_t>((uint32_t{h[at]} << 24) | (uint32_t{h[at + 1]} << 16) |
                                (uint32_t{h[at + 2]} << 8) | h[at + 3]);
  };
  if (std::memcmp(h, "SQLite format 3", 16) != 0) {
    return Refuse(ERROR_BADDB, "not a registry store (not an SQLite database)");
  }
  if (h[18] != 1 || h[19] != 1) {
    return Refuse(ERROR_BADDB, "not a registry store (a database in WAL mode)");
  }
  const int32_t app = be32(68), version = be32(60);
  if ((app == kApplicationId && version == kSchemaVersion) || (app == 0 && version == 0)) {
    return ERROR_SUCCESS;  // ours, or a database that Check may find empty
  }
  return Refuse(ERROR_BADDB, "not a registry store (another program's database)");
}

LONG Store::Check() {
  if (damaged_) return ERROR_BADDB;
  // A file without pages, or (inside a write transaction, where SQLite has set
  // up page 1 in memory) without any table and header marks, holds nothing yet.
  int64_t values[4] = {0, 0, 0, 0};
  const char* queries[4] = {"PRAGMA page_count", "PRAGMA application_id", "PRAGMA user_version",
                            "SELECT count(*) FROM sqlite_schema"};
  for (int i = 0; i < 4; ++i) {
    Query q(Prepare(queries[i]));
    if (!q.Ok()) return Fail(sqlite3_errcode(db_));
    const int rc = q.Step();
    if (rc != SQLITE_ROW) return Fail(rc);
    values[i] = q.Int(0);
  }
  if (values[1] == kApplicationId && values[2] == kSchemaVersion) {
    if (!verified_) {  // once per connection: a store damaged inside is found before use
      if (LONG rc = Verify(); rc != ERROR_SUCCESS && !damaged_) return rc;
      verified_ = true;
    }
    if (damaged_) {
      state_ = State::Damaged;
      return ERROR_BADDB;
    }
    state_ = State::Ready;
    return ERROR_SUCCESS;
  }
  if (values[0] == 0 || (values[1] == 0 && values[2] == 0 && values[3] == 0)) {
    state_ = State::Empty;
    return ERROR_FILE_NOT_FOUND;
  }
  state_ = State::Damaged;
  return Refuse(ERROR_BADDB, "not a registry store (another program's database)");
}

namespace {

std::string CreateSql() {
  return "PRAGMA application_id=" + std::to_string(kApplicationId) +
         ";"
         "PRAGMA user_version=" +
         std::to_string(kSchemaVersion) +
         ";"
         "CREATE TABLE keys("
         " id INTEGER PRIMARY KEY AUTOINCREMENT,"
         " parent INTEGER REFERENCES keys(id) ON DELETE RESTRICT,"
         " name TEXT NOT NULL,"
         " folded TEXT NOT NULL,"
         " UNIQUE(parent, folded),"
         " CHECK((parent IS NULL) = (id = 1)));"
         "CREATE TABLE vals("
         " id INTEGER PRIMARY KEY,"
         " key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,"
         " name TEXT NOT NULL,"
         " folded TEXT NOT NULL,"
         " type INTEGER NOT NULL,"
         " data BLOB NOT NULL,"
         " UNIQUE(key, folded));"
         "CREATE INDEX vals_order ON vals(key, id);"
         "INSERT INTO keys(id, parent, name, folded) VALUES(1, NULL, '', '');";
}

std::string SchemaOf(sqlite3* db) {
  std::string out;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, kSchemaQuery, -1, &stmt, nullptr) != SQLITE_OK) return "?";
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    out += (text != nullptr ? text : "") + std::string("\n");
  }
  sqlite3_finalize(stmt);
  return rc == SQLITE_DONE ? out : "?";
}

const std::string& ExpectedSchema(const std::string& createSql) {
  static const std::string schema = [&] {
    sqlite3* db = nullptr;
    sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_exec(db, createSql.c_str(), nullptr, nullptr, nullptr);
    std::string out = SchemaOf(db);
    sqlite3_close(db);
    return out;
  }();
  return schema;
}

}  // namespace

// The checks of invariant 5 that need the whole file; any failure marks the
// connection damaged.
LONG Store::Verify() {
  const auto damaged = [&](const std::string& why) {
    damaged_ = true;
    return Refuse(ERROR_BADDB, "the store is damaged (" + why + ")");
  };
  if (SchemaOf(db_) != ExpectedSchema(CreateSql())) return damaged("unexpected schema");
  {
    Query q(Prepare("PRAGMA integrity_check(1)"));
    if (!q.Ok()) return Fail(sqlite3_errcode(db_));
    const int rc = q.Step();
    if (rc != SQLITE_ROW) return Fail(rc);
    if (q.Text(0) != "ok") return damaged("integrity check");
  }
  // Every key reached from the root, none deeper than the limit, none twice.
  Query q(
      Prepare("WITH RECURSIVE t(id, depth) AS (SELECT 1, 0 UNION ALL SELECT keys.id, t.depth + 1 "
              "FROM keys JOIN t ON keys.parent = t.id WHERE t.depth <= ?1) "
              "SELECT (SELECT count(*) FROM t), (SELECT count(DISTINCT id) FROM t), "
              "(SELECT max(depth) FROM t), (SELECT count(*) FROM keys), "
              "(SELECT count(*) FROM keys WHERE id = 1 AND parent IS NULL)"));
  if (!q.Ok()) return Fail(sqlite3_errcode(db_));
  q.Bind(1, int64_t{kMaxKeyDepth});
  const int rc = q.Step();
  if (rc != SQLITE_ROW) return Fail(rc);
  if (q.Int(0) != q.Int(1) || q.Int(0) != q.Int(3) || q.Int(2) > kMaxKeyDepth || q.Int(4) != 1) {
    return damaged("key tree");
  }
  return ERROR_SUCCESS;
}

LONG Store::CreateSchema() {
  static const std::string sql = CreateSql();
  if (LONG rc = Exec(sql.c_str()); rc != ERROR_SUCCESS) return rc;
  state_ = State::Ready;
  return ERROR_SUCCESS;
}

LONG Store::PrepareRead() {
  if (LONG rc = Open(false); rc != ERROR_SUCCESS) return rc;
  if (damaged_) return ERROR_BADDB;
  if (InTransaction() || state_ == State::Ready) return ERROR_SUCCESS;
  return Check();
}

template <class Body>
LONG Store::Write(const Batches& batches, Body&& body) {
  LONG rc = Open(true);
  if (rc != ERROR_SUCCESS) return rc;
  if (sqlite3_db_readonly(db_, "main") == 1) {
    return Refuse(ERROR_ACCESS_DENIED, "the store is read-only");
  }
  if (damaged_) return ERROR_BADDB;
  keyCursor_ = valueCursor_ = Cursor{};
  bool began = false;
  if (!InTransaction()) {
    marks_.clear();
    if (state_ != State::Ready) {  // invariant 5
      rc = Check();
      if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return rc;
    }
    if (rc = Recognise(); rc != ERROR_SUCCESS) return rc;  // a journal planted meanwhile
    if (rc = Exec("BEGIN IMMEDIATE"); rc != ERROR_SUCCESS) return rc;
    began = true;
    // Another process may have created the schema while we waited for the lock.
    rc = Check();
    if (rc == ERROR_FILE_NOT_FOUND) rc = CreateSchema();
    if (rc != ERROR_SUCCESS) {
      if (InTransaction()) Rollback();
      return rc;
    }
  }
  // Savepoints for the batches begun since the last one that wrote here.
  if (!batches.empty()) {
    size_t next = 0;
    if (!marks_.empty()) {
      const auto it = std::find(batches.begin(), batches.end(), marks_.back());
      next = it == batches.end() ? batches.size() : static_cast<size_t>(it - batches.begin()) + 1;
    }
    for (; next < batches.size(); ++next) {
      if (!marks_.empty()) {
        const std::string sql = "SAVEPOINT b" + std::to_string(marks_.size());
        if (rc = Exec(sql.c_str()); rc != ERROR_SUCCESS) return rc;
      }
      marks_.push_back(batches[next]);
    }
  }
  rc = Exec("SAVEPOINT step");
  if (rc == ERROR_SUCCESS) {
    rc = body();
    if (InTransaction()) {
      if (rc == ERROR_SUCCESS) {
        rc = Exec("RELEASE step");
      } else {
        sqlite3_exec(db_, "ROLLBACK TO step; RELEASE step", nullptr, nullptr, nullptr);
      }
    }
  }
  if (began && batches.empty() && InTransaction()) {
    if (rc == ERROR_SUCCESS) return Commit();
    Rollback();
  }
  return rc;
}

// Undoes the open transaction. What Check found may have been undone with it
// (the schema a first write created), so it is looked at again.
void Store::Rollback() {
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  marks_.clear();
  keyCursor_ = valueCursor_ = Cursor{};
  state_ = State::Unchecked;
}

LONG Store::Commit() {
  marks_.clear();
  if (!InTransaction()) return ERROR_SUCCESS;
  int rc = SQLITE_OK;
  for (int attempt = 0; attempt < kCommitAttempts; ++attempt) {
    rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (!IsBusy(rc)) break;  // busy: readers still hold the file after the busy time-out
  }
  if (InTransaction()) Rollback();
  if (rc == SQLITE_OK) return ERROR_SUCCESS;
  const LONG result = Fail(rc);
  reason_ = path_ + ": the changes could not be saved: " + sqlite3_errstr(rc);
  return result;
}

LONG Store::End(const void* batch, bool commit) {
  const auto it = std::find(marks_.begin(), marks_.end(), batch);
  if (it == marks_.end()) return ERROR_SUCCESS;
  const auto place = static_cast<size_t>(it - marks_.begin());
  if (!InTransaction()) {  // an I/O error ended it: what it held is lost
    marks_.clear();
    return commit ? Refuse(ERROR_REGISTRY_IO_FAILED, "the changes were lost") : ERROR_SUCCESS;
  }
  if (place == 0) {
    if (commit) return Commit();
    Rollback();
    marks_.clear();
    return ERROR_SUCCESS;
  }
  const std::string name = "b" + std::to_string(place);
  marks_.resize(place);
  if (commit) return Exec(("RELEASE " + name).c_str());
  return Exec(("ROLLBACK TO " + name + "; RELEASE " + name).c_str());
}

LONG Store::CheckUsable(std::string& reason) {
  reason_.clear();
  LONG rc = PrepareRead();
  if (rc == ERROR_SUCCESS || (rc == ERROR_FILE_NOT_FOUND && db_ != nullptr)) {
    // Every write creates the rollback journal beside the file: a file that can be written in
    // a folder that cannot is no more usable than a read-only one.
    const std::string dir = ExistingParent(path_);
    if (sqlite3_db_readonly(db_, "main") == 1) {
      rc = Refuse(ERROR_ACCESS_DENIED, "read-only");
    } else if (::access(dir.c_str(), W_OK | X_OK) != 0) {
      const int err = errno;
      rc = Refuse(ERROR_ACCESS_DENIED,
                  "its journal cannot be created in " + dir + ": " + std::strerror(err));
    } else {
      rc = ERROR_SUCCESS;
    }
  } else if (rc == ERROR_FILE_NOT_FOUND) {
    const std::string dir = ExistingParent(path_);
    rc = ::access(dir.c_str(), W_OK | X_OK) == 0
             ? ERROR_SUCCESS
             : Refuse(ERROR_ACCESS_DENIED,
                      "cannot be created in " + dir + ": " + std::strerror(errno));
  }
  if (rc != ERROR_SUCCESS && reason_.empty()) reason_ = path_ + ": " + RegErrorText(rc);
  reason = rc == ERROR_SUCCESS ? std::string() : reason_;
  return rc;
}

LONG Store::DepthOf(int64_t id, int& depth) {
  depth = 0;
  while (id != kRootId) {
    Query q(Prepare("SELECT parent FROM keys WHERE id=?1"));
    if (!q.Ok()) return Fail(sqlite3_errcode(db_));
    q.Bind(1, id);
    const int rc = q.Step();
    if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
    if (rc != SQLITE_ROW) return Fail(rc);
    id = q.Int(0);
    if (++depth > kMaxKeyDepth) return Refuse(ERROR_BADDB, "the store is damaged (key tree)");
  }
  return ERROR_SUCCESS;
}

LONG Store::KeyAlive(int64_t id) {
  Query q(Prepare("SELECT 1 FROM keys WHERE id=?1"));
  if (!q.Ok()) return Fail(sqlite3_errcode(db_));
  q.Bind(1, id);
  const int rc = q.Step();
  if (rc == SQLITE_ROW) return ERROR_SUCCESS;
  return rc == SQLITE_DONE ? ERROR_KEY_DELETED : Fail(rc);
}

LONG Store::Find(int64_t base, const std::vector<std::string_view>& path, int64_t& id) {
  if (LONG rc = KeyAlive(base); rc != ERROR_SUCCESS) return rc;
  int64_t cur = base;
  for (std::string_view part : path) {
    Query q(Prepare("SELECT id FROM keys WHERE parent=?1 AND folded=?2"));
    if (!q.Ok()) return Fail(sqlite3_errcode(db_));
    q.Bind(1, cur);
    q.Bind(2, FoldName(part));
    const int rc = q.Step();
    if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
    if (rc != SQLITE_ROW) return Fail(rc);
    cur = q.Int(0);
  }
  id = cur;
  return ERROR_SUCCESS;
}

LONG Store::FindKey(int64_t base, const std::vector<std::string_view>& path, int64_t& id) {
  if (base == kRootId && path.empty()) {
    id = kRootId;  // the root opens whatever the file: before it exists, or when damaged
    return ERROR_SUCCESS;
  }
  if (LONG rc = PrepareRead(); rc != ERROR_SUCCESS) return rc;
  return Find(base, path, id);
}

LONG Store::GetValue(int64_t key, std::string_view name, DWORD& type, std::vector<BYTE>& data) {
  if (LONG rc = PrepareRead(); rc != ERROR_SUCCESS) return rc;
  Query q(Prepare("SELECT type, data FROM vals WHERE key=?1 AND folded=?2"));
  if (!q.Ok()) return Fail(sqlite3_errcode(db_));
  q.Bind(1, key);
  q.Bind(2, FoldName(name));
  const int rc = q.Step();
  if (rc == SQLITE_ROW) {
    type = static_cast<DWORD>(q.Int(0));
    data = q.Blob(1);
    return ERROR_SUCCESS;
  }
  if (rc != SQLITE_DONE) return Fail(rc);
  const LONG alive = KeyAlive(key);
  return alive == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : alive;
}

LONG Store::EnumKey(int64_t key, DWORD index, std::string& name) {
  if (LONG rc = PrepareRead(); rc != ERROR_SUCCESS) {
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_NO_MORE_ITEMS : rc;
  }
  // The next index after the last one goes on from where that one stopped, so
  // that listing n sub-keys costs n steps, not n * n / 2.
  const bool next = index > 0 && keyCursor_.key == key && keyCursor_.index + 1 == index;
  Query q(Prepare(next ? "SELECT name, folded FROM keys WHERE parent=?1 AND folded>?2 "
                         "ORDER BY folded LIMIT 1"
                       : "SELECT name, folded FROM keys WHERE parent=?1 ORDER BY folded "
                         "LIMIT 1 OFFSET ?2"));
  if (!q.Ok()) return Fail(sqlite3_errcode(db_));
  q.Bind(1, key);
  if (next) {
    q.Bind(2, std::string_view(keyCursor_.after));
  } else {
    q.Bind(2, static_cast<int64_t>(index));
  }
  const int rc = q.Step();
  if (rc == SQLITE_ROW) {
    name = q.Text(0);
    keyCursor_ = Cursor{key, index, q.Text(1), 0};
    return ERROR_SUCCESS;
  }
  keyCursor_ = Cursor{};
  return rc == SQLITE_DONE ? ERROR_NO_MORE_ITEMS : Fail(rc);
}

LONG Store::EnumValue(int64_t key, DWORD index, std::string& name, DWORD* type,
                      std::vector<BYTE>* data) {
  if (LONG rc = PrepareRead(); rc != ERROR_SUCCESS) {
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_NO_MORE_ITEMS : rc;
  }
  const bool next = index > 0 && valueCursor_.key == key && valueCursor_.index + 1 == index;
  Query q(Prepare(next ? "SELECT name, type, data, id FROM vals WHERE key=?1 AND id>?2 "
                         "ORDER BY id LIMIT 1"
                       : "SELECT name, type, data, id FROM vals WHERE key=?1 ORDER BY id "
                         "LIMIT 1 OFFSET ?2"));
  if (!q.Ok()) return Fail(sqlite3_errcode(db_));
  q.Bind(1, key);
  q.Bind(2, next ? valueCursor_.afterId : static_cast<int64_t>(index));
  const int rc = q.Step();
  if (rc == SQLITE_ROW) {
    name = q.Text(0);
    if (type != nullptr) *type = static_cast<DWORD>(q.Int(1));
    if (data != nullptr) *data = q.Blob(2);
    valueCursor_ = Cursor{key, index, {}, q.Int(3)};
    return ERROR_SUCCESS;
  }
  valueCursor_ = Cursor{};
  return rc == SQLITE_DONE ? ERROR_NO_MORE_ITEMS : Fail(rc);
}

LONG Store::QueryInfo(int64_t key, TRegKeyInfo& info) {
  info = TRegKeyInfo{};
  LONG rc = PrepareRead();
  if (rc == ERROR_FILE_NOT_FOUND && key == kRootId) return ERROR_SUCCESS;  // an empty root
  if (rc != ERROR_SUCCESS) return rc;
  if (rc = KeyAlive(key); rc != ERROR_SUCCESS) return rc;
  {
    Query q(Prepare("SELECT name FROM keys WHERE parent=?1"));
    if (!q.Ok()) return Fail(sqlite3_errcode(db_));
    q.Bind(1, key);
    int step;
    while ((step = q.Step()) == SQLITE_ROW) {
      ++info.NumSubKeys;
      info.MaxSubKeyLen = std::max(info.MaxSubKeyLen, static_cast<int>(Utf16Length(q.Text(0))));
    }
    if (step != SQLITE_DONE) return Fail(step);
  }
  Query q(Prepare("SELECT name, length(data) FROM vals WHERE key=?1"));
  if (!q.Ok()) return Fail(sqlite3_errcode(db_));
  q.Bind(1, key);
  int step;
  while ((step = q.Step()) == SQLITE_ROW) {
    ++info.NumValues;
    info.MaxValueLen = std::max(info.MaxValueLen, static_cast<int>(Utf16Length(q.Text(0))));
    info.MaxDataLen = std::max(info.MaxDataLen, static_cast<int>(q.Int(1)));
  }
  return step == SQLITE_DONE ? ERROR_SUCCESS : Fail(step);
}

LONG Store::CreateKey(const Batches& batches, int64_t base,
                      const std::vector<std::string_view>& path, int64_t& id, bool& created) {
  created = false;
  return Write(batches, [&]() -> LONG {
    int depth = 0;
    if (LONG rc = DepthOf(base, depth); rc != ERROR_SUCCESS) return rc;
    if (depth + path.size() > static_cast<size_t>(kMaxKeyDepth)) return ERROR_INVALID_PARAMETER;
    int64_t cur = base;
    for (std::string_view part : path) {
      const std::string folded = FoldName(part);
      {
        Query q(Prepare("SELECT id FROM keys WHERE parent=?1 AND folded=?2"));
        if (!q.Ok()) return Fail(sqlite3_errcode(db_));
        q.Bind(1, cur);
        q.Bind(2, folded);
        const int rc = q.Step();
        if (rc == SQLITE_ROW) {
          cur = q.Int(0);
          continue;
        }
        if (rc != SQLITE_DONE) return Fail(rc);
      }
      Query ins(Prepare("INSERT INTO keys(parent, name, folded) VALUES(?1, ?2, ?3)"));
      if (!ins.Ok()) return Fail(sqlite3_errcode(db_));
      ins.Bind(1, cur);
      ins.Bind(2, part);
      ins.Bind(3, folded);
      if (const int rc = ins.Step(); rc != SQLITE_DONE) return Fail(rc);
      cur = sqlite3_last_insert_rowid(db_);
      created = true;
    }
    id = cur;
    return ERROR_SUCCESS;
  });
}

LONG Store::SetValue(const Batches& batches, int64_t key, std::string_view name, DWORD type,
                     const BYTE* data, DWORD size) {
  return Write(batches, [&]() -> LONG {
    if (LONG rc = KeyAlive(key); rc != ERROR_SUCCESS) return rc;
    Query q(
        Prepare("INSERT INTO vals(key, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                "ON CONFLICT(key, folded) DO UPDATE SET type=excluded.type, data=excluded.data"));
    if (!q.Ok()) return Fail(sqlite3_errcode(db_));
    q.Bind(1, key);
    q.Bind(2, name);
    q.Bind(3, FoldName(name));
    q.Bind(4, static_cast<int64_t>(type));
    q.BindBlob(5, data, size);
    const int rc = q.Step();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : Fail(rc);
  });
}

LONG Store::DeleteValue(const Batches& batches, int64_t key, std::string_view name) {
  return Write(batches, [&]() -> LONG {
    Query q(Prepare("DELETE FROM vals WHERE key=?1 AND folded=?2"));
    if (!q.Ok()) return Fail(sqlite3_errcode(db_));
    q.Bind(1, key);
    q.Bind(2, FoldName(name));
    if (const int rc = q.Step(); rc != SQLITE_DONE) return Fail(rc);
    if (sqlite3_changes(db_) > 0) return ERROR_SUCCESS;
    const LONG alive = KeyAlive(key);
    return alive == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : alive;
  });
}

LONG Store::DeleteKey(const Batches& batches, int64_t base,
                      const std::vector<std::string_view>& path, bool tree) {
  return Write(batches, [&]() -> LONG {
    int64_t id = 0;
    if (LONG rc = Find(base, path, id); rc != ERROR_SUCCESS) return rc;
    const auto deleteRow = [&](int64_t row) -> LONG {
      Query del(Prepare("DELETE FROM keys WHERE id=?1"));  // values follow by cascade
      if (!del.Ok()) return Fail(sqlite3_errcode(db_));
      del.Bind(1, row);
      const int rc = del.Step();
      if ((rc & 0xFF) == SQLITE_CONSTRAINT) return ERROR_ACCESS_DENIED;  // it has sub-keys
      return rc == SQLITE_DONE ? ERROR_SUCCESS : Fail(rc);
    };
    if (tree) {
      std::vector<int64_t> below;  // deepest first, so that RESTRICT never fires
      {
        Query q(Prepare(
            "WITH RECURSIVE sub(id, depth) AS (SELECT id, 1 FROM keys WHERE parent=?1 "
            "UNION ALL SELECT keys.id, sub.depth + 1 FROM keys JOIN sub ON keys.parent=sub.id "
            "WHERE sub.depth < ?2) "
            "SELECT id FROM sub ORDER BY depth DESC"));
        if (!q.Ok()) return Fail(sqlite3_errcode(db_));
        q.Bind(1, id);
        q.Bind(2, int64_t{kMaxKeyDepth});
        int step;
        while ((step = q.Step()) == SQLITE_ROW) below.push_back(q.Int(0));
        if (step != SQLITE_DONE) return Fail(step);
      }
      for (int64_t row : below) {
        if (LONG rc = deleteRow(row); rc != ERROR_SUCCESS) return rc;
      }
      if (path.empty()) {  // the key itself stays; its values go
        Query q(Prepare("DELETE FROM vals WHERE key=?1"));
        if (!q.Ok()) return Fail(sqlite3_errcode(db_));
        q.Bind(1, id);
        const int rc = q.Step();
        return rc == SQLITE_DONE ? ERROR_SUCCESS : Fail(rc);
      }
    }
    if (id == kRootId) return ERROR_ACCESS_DENIED;
    return deleteRow(id);
  });
}

}  // namespace morvik::regstore
