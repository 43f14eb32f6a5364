// The store files: where they go, their modes, what a damaged or read-only
// file does, transactions across threads and processes, and a writer killed in
// the middle of a save pass.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "child_process.h"
#include "platform/core/strings.h"
#include "platform/registry/registry.h"
#include "support/temp_xdg.h"

namespace morvik {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto kChildTimeout = 60s;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

mode_t Mode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Runs a query on the file with a connection of its own (which rolls back a
// hot journal first); "" on failure.
std::string Sql(const std::string& path, const std::string& query) {
  sqlite3* db = nullptr;
  std::string result;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_exec(
        db, query.c_str(),
        [](void* out, int n, char** values, char**) {
          auto* s = static_cast<std::string*>(out);
          for (int i = 0; i < n; ++i) *s += std::string(values[i] ? values[i] : "NULL") + "\n";
          return 0;
        },
        &result, nullptr);
  }
  sqlite3_close(db);
  return result;
}

class RegistryStore : public ::testing::Test {
 protected:
  static std::vector<std::string> Helper(std::vector<std::string> args) {
    args.insert(args.begin(), REGISTRY_HELPER);
    return args;
  }
  // The lines a helper prints, once it has ended normally.
  static std::string Run(const std::vector<std::string>& args, int asUser = -1) {
    test::ChildProcess child(Helper(args), asUser);
    child.CloseStdin();
    std::string out;
    const int status = child.Wait(kChildTimeout, &out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << out;
    return out;
  }

  test::TempXdg xdg_;
};

TEST_F(RegistryStore, StoresLiveUnderTheXdgDirectories) {
  EXPECT_EQ(UserStorePath(), xdg_.UserStore());
  EXPECT_EQ(MachineStorePath(), xdg_.MachineStore());
  ::setenv("XDG_CONFIG_DIRS", (xdg_.ConfigDirs() + ":/somewhere/else").c_str(), 1);
  EXPECT_EQ(MachineStorePath(), xdg_.MachineStore());
  ::setenv("XDG_CONFIG_DIRS", "relative/dir", 1);  // not absolute: ignored
  EXPECT_EQ(MachineStorePath(), "/etc/xdg/brelvane/registry.db");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(UserStorePath(), "/home/someone/.config/brelvane/registry.db");
}

TEST_F(RegistryStore, ReadsCreateNothingAndTheFirstWriteCreatesPrivateFiles) {
  {
    TRegistry reg(KEY_READ);
    EXPECT_FALSE(reg.KeyExists("Software"));
    EXPECT_TRUE(reg.OpenKey("", false));  // the root exists before its store
    EXPECT_FALSE(reg.ValueExists("x"));
    EXPECT_FALSE(reg.HasSubKeys());
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(reg.KeyExists("Software"));
    EXPECT_TRUE(reg.OpenKey("", false));
    TStringList names;
    reg.GetValueNames(names);
    EXPECT_EQ(names.Count(), 0);
  }
  EXPECT_FALSE(fs::exists(xdg_.ConfigHome() + "/brelvane"));
  EXPECT_FALSE(fs::exists(xdg_.ConfigDirs() + "/brelvane"));

  fs::remove(xdg_.ConfigHome());  // missing directories are made too
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software", true));
    reg.WriteInteger("n", 1);
  }
  EXPECT_EQ(Mode(xdg_.ConfigHome()), 0700u);
  EXPECT_EQ(Mode(xdg_.ConfigHome() + "/brelvane"), 0700u);
  EXPECT_EQ(Mode(xdg_.UserStore()), 0600u);
  EXPECT_EQ(Sql(xdg_.UserStore(), "PRAGMA journal_mode"), "delete\n");
  EXPECT_EQ(Sql(xdg_.UserStore(), "PRAGMA application_id; PRAGMA user_version"),
            std::to_string(0x42524C56) + "\n1\n");
  {
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("Software", true));
    reg.WriteInteger("n", 1);
  }
  EXPECT_EQ(Mode(xdg_.ConfigDirs() + "/brelvane"), 0755u);  // readable by every user
  EXPECT_EQ(Mode(xdg_.MachineStore()), 0644u);
}

TEST_F(RegistryStore, DamagedOrForeignFilesAreNeverWritten) {
  struct Row {
    const char* name;
    std::function<void(const std::string&)> make;
  } rows[] = {
      {"garbage",
       [](const std::string& path) {
         std::ofstream(path, std::ios::binary) << std::string(5000, '\x5a') << "not a database";
       }},
      {"another program's database",
       [](const std::string& path) {
         sqlite3* db = nullptr;
         sqlite3_open(path.c_str(), &db);
         sqlite3_exec(db, "CREATE TABLE keys(x); INSERT INTO keys VALUES(1)", nullptr, nullptr,
                      nullptr);
         sqlite3_close(db);
       }},
      {"a store with a damaged page",
       [](const std::string& path) {
         Run({"save", "HKCU", "Software", "x", "y"});  // written by another process
         std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
         f.seekp(4096);
         f << std::string(4096, '\x5a');
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::create_directories(xdg_.ConfigHome() + "/brelvane");
    row.make(xdg_.UserStore());
    const std::string before = ReadFile(xdg_.UserStore());
    {
      TRegistry reg;
      EXPECT_FALSE(reg.KeyExists("Software"));
      EXPECT_FALSE(reg.OpenKey("Software", false));
      EXPECT_FALSE(reg.OpenKey("Software", true));
      EXPECT_EQ(reg.LastError(), ERROR_BADDB);
      ASSERT_TRUE(reg.OpenKey("", false));
      EXPECT_FALSE(reg.ValueExists("x"));
      EXPECT_FALSE(reg.HasSubKeys());
      TStringList names;
      reg.GetKeyNames(names);
      EXPECT_EQ(names.Count(), 0);
      try {
        reg.WriteString("x", "z");
        ADD_FAILURE() << "the write went through";
      } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message(), "Failed to set data for 'x'");
      }
    }
    EXPECT_EQ(ReadFile(xdg_.UserStore()), before);
    EXPECT_FALSE(fs::exists(xdg_.UserStore() + "-journal"));
    fs::remove(xdg_.UserStore());
  }
}

// The store of HKEY_LOCAL_MACHINE where the user cannot write: a setting's save
// opens its key with canCreate, ignores the result and writes; the write must
// raise. Run in a child process, as an unprivileged user when we are root
// (root writes anything).
TEST_F(RegistryStore, ReadOnlyMachineStoreMakesWritesFail) {
  {
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey("Software\\Vendor", true));
    reg.WriteString("Existing", "old");
  }
  const std::string dir = xdg_.ConfigDirs() + "/brelvane";
  fs::permissions(xdg_.Root(), fs::perms(0755));
  fs::permissions(xdg_.ConfigDirs(), fs::perms(0755));
  fs::permissions(xdg_.MachineStore(), fs::perms(0444));
  fs::permissions(dir, fs::perms(0555));
  const int user = ::geteuid() == 0 ? 65534 : -1;
  const std::string before = ReadFile(xdg_.MachineStore());

  EXPECT_EQ(Run({"read", "HKLM", "Software\\Vendor", "Existing"}, user), "value: old\n");
  EXPECT_EQ(Run({"save", "HKLM", "Software\\Vendor", "Existing", "new"}, user),
            "opened=1\nerror: Failed to set data for 'Existing'\n");
  EXPECT_EQ(Run({"save", "HKLM", "Software\\Vendor\\New", "Name", "v"}, user),
            "opened=0\nerror: Failed to set data for 'Name'\n");
  EXPECT_EQ(ReadFile(xdg_.MachineStore()), before);

  // No store yet, in a directory the user cannot write: nothing is created.
  fs::permissions(dir, fs::perms(0755));
  fs::remove(xdg_.MachineStore());
  fs::permissions(dir, fs::perms(0555));
  EXPECT_EQ(Run({"read", "HKLM", "Software\\Vendor", "Existing"}, user), "missing\n");
  EXPECT_EQ(Run({"save", "HKLM", "Software", "Name", "v"}, user),
            "opened=0\nerror: Failed to set data for 'Name'\n");
  EXPECT_FALSE(fs::exists(xdg_.MachineStore()));
}

TEST_F(RegistryStore, WritesAppearToOthersWhenTheirObjectIsFreed) {
  const auto readElsewhere = [](const char* name) {
    // Another thread has its own connection: it sees only committed data.
    return std::async(std::launch::async,
                      [name] {
                        TRegistry reg(KEY_READ);
                        return reg.OpenKey("Pass", false) && reg.ValueExists(name)
                                   ? reg.ReadInteger(name)
                                   : -1;
                      })
        .get();
  };
  {
    TRegistry writer;
    ASSERT_TRUE(writer.OpenKey("Pass", true));
    writer.WriteInteger("a", 1);
    {
      TRegistry sameThread;  // the same thread reads its own writes at once
      ASSERT_TRUE(sameThread.OpenKey("Pass", false));
      EXPECT_EQ(sameThread.ReadInteger("a"), 1);
    }
    EXPECT_EQ(readElsewhere("a"), -1);  // and the reader did not wait for the writer
  }
  EXPECT_EQ(readElsewhere("a"), 1);
  {
    TRegistry writer;
    ASSERT_TRUE(writer.OpenKey("Pass", true));
    writer.WriteInteger("b", 2);
    EXPECT_THROW(writer.WriteInteger(std::string(20000, 'n'), 2), ERegistryException);
  }
  EXPECT_EQ(readElsewhere("b"), -1);  // a pass with a failed write keeps nothing
  {
    TRegistry writer;  // unless its owner decides to keep the rest
    ASSERT_TRUE(writer.OpenKey("Pass", true));
    writer.WriteInteger("b", 3);
    EXPECT_THROW(writer.WriteInteger(std::string(20000, 'n'), 2), ERegistryException);
    writer.Commit();
  }
  EXPECT_EQ(readElsewhere("b"), 3);
  try {
    TRegistry writer;  // nor does one that an exception leaves
    ASSERT_TRUE(writer.OpenKey("Pass", true));
    writer.WriteInteger("c", 4);
    throw std::runtime_error("stop");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(readElsewhere("c"), -1);
}

TEST_F(RegistryStore, TwoThreadsWriteWhileTheOtherHoldsItsTransaction) {
  auto gui = std::make_unique<TRegistry>();
  ASSERT_TRUE(gui->OpenKey("Shared", true));
  gui->WriteInteger("gui", 1);  // the GUI thread's transaction is open
  std::promise<void> started;
  auto worker = std::async(std::launch::async, [&] {
    TRegistry reg;
    started.set_value();
    // Waits for the GUI's commit (busy time-out), then writes its own.
    if (!reg.OpenKey("Shared", true)) return std::string("open failed");
    reg.WriteInteger("worker", 2);
    return std::string("ok");
  });
  started.get_future().wait();
  gui.reset();  // its commit lets the worker in
  ASSERT_EQ(worker.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(worker.get(), "ok");
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Shared", false));
  EXPECT_EQ(reg.ReadInteger("gui"), 1);
  EXPECT_EQ(reg.ReadInteger("worker"), 2);
}

TEST_F(RegistryStore, TwoProcessesWritingTheSameKeyLoseNothing) {
  constexpr int kPasses = 150;
  test::ChildProcess a(Helper({"passes", "Software\\Both", "a", std::to_string(kPasses)}));
  test::ChildProcess b(Helper({"passes", "Software\\Both", "b", std::to_string(kPasses)}));
  a.CloseStdin();  // both start now
  b.CloseStdin();
  for (test::ChildProcess* child : {&a, &b}) {
    std::string out;
    const int status = child->Wait(kChildTimeout, &out);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_EQ(out, "done\n");
  }
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Both", false));
  for (const char* prefix : {"a", "b"}) {
    for (int i = 0; i < kPasses; ++i) {
      const std::string name = prefix + std::to_string(i);
      ASSERT_TRUE(reg.ValueExists(name)) << name;
      EXPECT_EQ(reg.ReadInteger(name), i);
    }
  }
  const std::string last = reg.ReadString("Last");
  EXPECT_TRUE(last == "a" + std::to_string(kPasses - 1) ||
              last == "b" + std::to_string(kPasses - 1))
      << last;
  EXPECT_EQ(Sql(xdg_.UserStore(), "PRAGMA integrity_check"), "ok\n");
}

// After a kill, every value of the pass holds the same pass number: all old or
// all new. Returns that number.
int CheckAfterKill(const std::string& store, int values) {
  EXPECT_EQ(Sql(store, "PRAGMA integrity_check"), "ok\n");
  TRegistry reg;
  EXPECT_TRUE(reg.OpenKey("Cycle", false));
  const int gen = reg.ReadInteger("v0");
  for (int j = 1; j < values; ++j) EXPECT_EQ(reg.ReadInteger("v" + std::to_string(j)), gen) << j;
  return gen;
}

TEST_F(RegistryStore, KillInTheMiddleOfASavePassKeepsTheOldValues) {
  constexpr int kValues = 15, kHalt = 3;
  test::ChildProcess writer(
      Helper({"cycle", "Cycle", std::to_string(kValues), std::to_string(kHalt)}));
  std::string line;
  while (writer.ReadLine(line, kChildTimeout) && line != "mid 3") {
  }
  ASSERT_EQ(line, "mid 3");
  writer.Kill(SIGKILL);
  const int status = writer.Wait(kChildTimeout);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(fs::exists(xdg_.UserStore() + "-journal"));  // a hot journal, rolled back on open
  EXPECT_EQ(CheckAfterKill(xdg_.UserStore(), kValues), kHalt - 1);
}

TEST_F(RegistryStore, KillAtAnyMomentLeavesOneWholePass) {
  constexpr int kValues = 15;
  std::mt19937 rng(std::random_device{}());
  for (int round = 0; round < 5; ++round) {
    test::ChildProcess writer(Helper({"cycle", "Cycle", std::to_string(kValues), "0"}));
    // Let it commit a random number of passes, then kill it wherever it is.
    const int passes = 1 + static_cast<int>(rng() % 20);
    int committed = 0;
    std::string line;
    while (committed < passes && writer.ReadLine(line, kChildTimeout)) {
      committed = std::stoi(line.substr(5));
    }
    ASSERT_EQ(committed, passes);
    writer.Kill(SIGKILL);
    std::string rest;
    ASSERT_NE(writer.Wait(kChildTimeout, &rest), -1);
    std::istringstream later(rest);  // passes reported after ours were committed too
    while (std::getline(later, line)) committed = std::stoi(line.substr(5));
    const int gen = CheckAfterKill(xdg_.UserStore(), kValues);
    EXPECT_GE(gen, committed);
    EXPECT_LE(gen, committed + 1);
  }
}

// Folders on the store's path may be symbolic links (dotfiles layouts); the
// store file and its journal may not.
TEST_F(RegistryStore, SymlinkedConfigFolderSavesAndRestores) {
  const std::string real = xdg_.Root() + "/real-config";
  fs::create_directory(real);
  fs::remove(xdg_.ConfigHome());
  fs::create_directory_symlink(real, xdg_.ConfigHome());
  EXPECT_EQ(Run({"save", "HKCU", "Software\\Vendor", "Name", "kept"}), "opened=1\nok\n");
  EXPECT_EQ(Run({"read", "HKCU", "Software\\Vendor", "Name"}), "value: kept\n");
  EXPECT_TRUE(fs::is_regular_file(real + "/brelvane/registry.db"));
  std::string reason;
  EXPECT_EQ(RegCheckStore(HKEY_CURRENT_USER, &reason), ERROR_SUCCESS) << reason;
}

TEST_F(RegistryStore, SymlinkedStoreFileOrJournalIsRefusedWithItsReason) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software", true));
    reg.WriteInteger("n", 1);
  }
  const std::string target = xdg_.Root() + "/elsewhere.db";
  for (const std::string& link : {xdg_.UserStore(), xdg_.UserStore() + "-journal"}) {
    SCOPED_TRACE(link);
    if (link == xdg_.UserStore()) fs::rename(xdg_.UserStore(), target);
    fs::create_symlink(target, link);
    std::string reason;
    EXPECT_EQ(RegCheckStore(HKEY_CURRENT_USER, &reason), ERROR_ACCESS_DENIED);
    EXPECT_NE(reason.find("symbolic link"), std::string::npos) << reason;
    EXPECT_NE(reason.find(link), std::string::npos) << reason;
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKey("Software", true));
    EXPECT_EQ(reg.LastError(), ERROR_ACCESS_DENIED);
    fs::remove(link);
    if (link == xdg_.UserStore()) fs::rename(target, xdg_.UserStore());
  }
}

TEST_F(RegistryStore, CheckStoreTellsWhatANormalOpenFinds) {
  std::string reason;
  EXPECT_EQ(RegCheckStore(HKEY_CURRENT_USER, &reason), ERROR_SUCCESS) << reason;
  EXPECT_FALSE(fs::exists(xdg_.UserStore()));  // nothing created by asking
  fs::create_directories(xdg_.ConfigHome() + "/brelvane");
  std::ofstream(xdg_.UserStore(), std::ios::binary) << std::string(5000, 'x');
  const std::string before = ReadFile(xdg_.UserStore());
  EXPECT_EQ(RegCheckStore(HKEY_CURRENT_USER, &reason), ERROR_BADDB);
  EXPECT_NE(reason.find(xdg_.UserStore()), std::string::npos) << reason;
  EXPECT_TRUE(ReadFile(xdg_.UserStore()) == before) << "the store file changed";
}

// A store file the user may write, in a folder the user may not: every write would fail, as
// the rollback journal is created beside the file. The check says so before anything is
// written, and the file is left as it was. Run as an unprivileged user when we are root (root
// writes anything).
TEST_F(RegistryStore, CheckStoreRefusesAWritableFileInAReadOnlyFolder) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Vendor", true));
    reg.WriteString("Existing", "old");
  }
  const std::string dir = xdg_.ConfigHome() + "/brelvane";
  const int user = ::geteuid() == 0 ? 65534 : -1;
  if (user >= 0) {
    for (const std::string& p : {xdg_.Root(), xdg_.ConfigHome(), dir, xdg_.UserStore()})
      ASSERT_EQ(::chown(p.c_str(), static_cast<uid_t>(user), static_cast<gid_t>(user)), 0) << p;
  }
  ASSERT_EQ(Mode(xdg_.UserStore()), 0600u);  // the file itself may be written
  fs::permissions(dir, fs::perms(0500));
  const std::string before = ReadFile(xdg_.UserStore());

  const std::string out = Run({"check", "HKCU"}, user);
  EXPECT_NE(out.find("result=" + std::to_string(ERROR_ACCESS_DENIED) + "\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("journal cannot be created in " + dir), std::string::npos) << out;
  EXPECT_EQ(Run({"read", "HKCU", "Software\\Vendor", "Existing"}, user), "value: old\n");
  EXPECT_EQ(Run({"save", "HKCU", "Software\\Vendor", "Existing", "new"}, user),
            "opened=1\nerror: Failed to set data for 'Existing'\n");
  EXPECT_EQ(ReadFile(xdg_.UserStore()), before);
  EXPECT_FALSE(fs::exists(xdg_.UserStore() + "-journal"));

  // The same folder writable again: the store is usable.
  fs::permissions(dir, fs::perms(0700));
  const std::string usable = Run({"check", "HKCU"}, user);
  EXPECT_NE(usable.find("result=0\n"), std::string::npos) << usable;
}

// Files that pass a quick look but are not, or no longer, a sound store of
// ours: they are refused whole and never written.
TEST_F(RegistryStore, InconsistentStoresAreDamagedAndNeverWritten) {
  const auto makeStore = [](const std::string& path) {
    (void)path;
    Run({"save", "HKCU", "Software\\Loop\\Cyclekey", "x", "y"});
  };
  const auto sql = [](const char* statements) {
    return [statements](const std::string& path) {
      Run({"save", "HKCU", "Software", "x", "y"});
      Sql(path, statements);
    };
  };
  struct Row {
    const char* name;
    std::function<void(const std::string&)> make;
  } rows[] = {
      {"an index entry pointing a key at itself",
       [&](const std::string& path) {
         makeStore(path);
         // The entry (parent 3, "CYCLEKEY") -> key 4 of the (parent, folded) index.
         std::string bytes = ReadFile(path);
         const std::string entry(
             "\x04\x01\x1d\x01\x03"
             "CYCLEKEY\x04",
             14);
         const size_t at = bytes.find(entry);
         ASSERT_NE(at, std::string::npos);
         bytes[at + 13] = '\x03';
         std::ofstream(path, std::ios::binary) << bytes;
         ASSERT_EQ(Sql(path, "PRAGMA quick_check"), "ok\n");
       }},
      {"a key that is its own parent", sql("UPDATE keys SET parent=2 WHERE id=2")},
      {"other column definitions", sql("ALTER TABLE vals ADD COLUMN extra TEXT")},
      {"a view named like a table",
       sql("PRAGMA foreign_keys=OFF; ALTER TABLE vals RENAME TO old_vals;"
           "CREATE VIEW vals AS SELECT * FROM old_vals")},
      {"a trigger", sql("CREATE TRIGGER t AFTER INSERT ON vals BEGIN SELECT 1; END")},
      {"an index missing", sql("DROP INDEX vals_order")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::create_directories(xdg_.ConfigHome() + "/brelvane");
    row.make(xdg_.UserStore());
    const std::string before = ReadFile(xdg_.UserStore());
    std::string reason;
    EXPECT_EQ(RegCheckStore(HKEY_CURRENT_USER, &reason), ERROR_BADDB);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software", KEY_READ, key), ERROR_BADDB);
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\New", KEY_ALL_ACCESS, key), ERROR_BADDB);
    EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Software"), ERROR_BADDB);
    EXPECT_TRUE(ReadFile(xdg_.UserStore()) == before) << "the store file changed";
    fs::remove(xdg_.UserStore());
  }
}

// Another program's database in WAL mode: looking at it must not turn it into
// a rollback-journal file or leave sidecar files.
TEST_F(RegistryStore, ForeignWalFileIsLeftByteIdentical) {
  fs::create_directories(xdg_.ConfigHome() + "/brelvane");
  std::ofstream(xdg_.UserStore()).close();
  Sql(xdg_.UserStore(), "PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES(1)");
  ASSERT_FALSE(fs::exists(xdg_.UserStore() + "-wal"));
  ASSERT_EQ(Sql(xdg_.UserStore(), "PRAGMA journal_mode"), "wal\n");
  const std::string before = ReadFile(xdg_.UserStore());
  {
    TRegistry reg(KEY_READ);
    EXPECT_FALSE(reg.OpenKey("Software", false));
    EXPECT_EQ(reg.LastError(), ERROR_BADDB);
  }
  {
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKey("Software", true));
  }
  EXPECT_TRUE(ReadFile(xdg_.UserStore()) == before) << "the store file changed";
  EXPECT_FALSE(fs::exists(xdg_.UserStore() + "-wal"));
  EXPECT_FALSE(fs::exists(xdg_.UserStore() + "-shm"));
}

TEST_F(RegistryStore, MachineStoreFoldersAreReadableByAllWhateverTheUmask) {
  fs::remove(xdg_.ConfigDirs());
  const mode_t old = ::umask(077);
  {
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_TRUE(reg.OpenKey("Software", true));
    reg.WriteInteger("n", 1);
  }
  ::umask(old);
  EXPECT_EQ(Mode(xdg_.ConfigDirs()), 0755u);
  EXPECT_EQ(Mode(xdg_.ConfigDirs() + "/brelvane"), 0755u);
  EXPECT_EQ(Mode(xdg_.MachineStore()), 0644u);
}

TEST_F(RegistryStore, KeysNestAtMost512Levels) {
  std::string path = "k";
  for (int i = 1; i < 512; ++i) path += "\\k";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS, key), ERROR_SUCCESS);
  HKEY deeper = nullptr;
  EXPECT_EQ(RegCreateKeyEx(key, "one", KEY_ALL_ACCESS, deeper), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path + "\\one", KEY_ALL_ACCESS, deeper),
            ERROR_INVALID_PARAMETER);
  RegCloseKey(key);
}

// A batch keeps its writes only when told to; anything else rolls back.
TEST_F(RegistryStore, BatchCommitsOnlyWhenToldAndNestedBatchesShareOneTransaction) {
  const auto value = [](const char* name) {
    return std::async(std::launch::async,
                      [name] {
                        TRegistry reg(KEY_READ);
                        return reg.OpenKey("B", false) && reg.ValueExists(name)
                                   ? reg.ReadInteger(name)
                                   : -1;
                      })
        .get();
  };
  const auto write = [](const char* name, int v) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "B", KEY_ALL_ACCESS, key), ERROR_SUCCESS);
    const BYTE bytes[4] = {static_cast<BYTE>(v), 0, 0, 0};
    EXPECT_EQ(RegSetValueEx(key, name, REG_DWORD, bytes, 4), ERROR_SUCCESS);
    RegCloseKey(key);
  };
  {
    RegBatch batch;
    write("dropped", 1);
  }
  EXPECT_EQ(value("dropped"), -1);
  {
    RegBatch outer;
    {
      RegBatch inner;
      write("inner", 2);
      EXPECT_EQ(inner.Commit(), ERROR_SUCCESS);
    }
    {
      RegBatch failed;  // ends without a commit: only its own writes go
      write("failed", 3);
    }
    EXPECT_EQ(value("inner"), -1);  // not before the outer batch commits
    EXPECT_EQ(outer.Commit(), ERROR_SUCCESS);
  }
  EXPECT_EQ(value("inner"), 2);
  EXPECT_EQ(value("failed"), -1);
}

// A reader that holds the file longer than the retries makes the commit fail;
// the registry object says so instead of losing the writes quietly.
TEST_F(RegistryStore, CommitFailureRaisesAndKeepsNothing) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software", true));
    reg.WriteInteger("n", 1);
  }
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(xdg_.UserStore().c_str(), &reader), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM vals", nullptr, nullptr, nullptr),
            SQLITE_OK);
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software", true));
    reg.WriteInteger("n", 2);
    try {
      reg.Commit();
      ADD_FAILURE() << "the commit went through";
    } catch (const ERegistryException& e) {
      EXPECT_NE(e.Message().find("store busy"), std::string::npos) << e.Message();
    }
  }
  sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(reader);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software", false));
  EXPECT_EQ(reg.ReadInteger("n"), 1);
}

}  // namespace
}  // namespace morvik
