// Keys, values, names and errors of the registry, through TRegistry and the
// handle API, on a real store in a temporary XDG directory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/core/strings.h"
#include "platform/registry/registry.h"
#include "support/temp_xdg.h"

namespace morvik {
namespace {

// Copies the list into a vector in index order, so one EXPECT_EQ can compare both the names of an
// enumeration and their order.
std::vector<std::string> Names(const TStrings& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.Get(i));
  return out;
}

class RegistryModel : public ::testing::Test {
 protected:
  test::TempXdg xdg_;
};

TEST_F(RegistryModel, OpenKeyCreatesIntermediateKeysAndTracksPath) {
  TRegistry reg;
  EXPECT_EQ(reg.RootKey(), HKEY_CURRENT_USER);
  // The key is not there yet in the fresh store, and opening without canCreate does not make it.
  EXPECT_FALSE(reg.OpenKey("Software\\Velmarin", false));
  ASSERT_TRUE(reg.OpenKey("Software\\Velmarin\\Tool", true));
  EXPECT_EQ(reg.CurrentPath(), "Software\\Velmarin\\Tool");
  ASSERT_TRUE(reg.OpenKey("Sub", true));  // relative to the open key
  EXPECT_EQ(reg.CurrentPath(), "Software\\Velmarin\\Tool\\Sub");
  // A leading "\" resolves the path from the root key, so CurrentPath is replaced rather than
  // extended.
  ASSERT_TRUE(reg.OpenKey("\\Software\\Velmarin", false));  // absolute
  EXPECT_EQ(reg.CurrentPath(), "Software\\Velmarin");
  EXPECT_TRUE(reg.HasSubKeys());
  TStringList keys;
  reg.GetKeyNames(keys);
  EXPECT_EQ(Names(keys), std::vector<std::string>{"Tool"});

  reg.CloseKey();
  EXPECT_EQ(reg.CurrentKey(), nullptr);
  EXPECT_EQ(reg.CurrentPath(), "");
  // KeyExists is resolved from the root key, so it still works after CloseKey has left no key
  // open.
  EXPECT_TRUE(reg.KeyExists("Software\\Velmarin\\Tool\\Sub"));
  EXPECT_TRUE(reg.KeyExists("software\\VELMARIN\\tool\\"));  // case and trailing "\"
  EXPECT_FALSE(reg.KeyExists("Software\\Velmarin\\Other"));
}

TEST_F(RegistryModel, FailedOpenKeepsTheOpenKey) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("A", true));
  const HKEY open = reg.CurrentKey();
  // A failed open leaves both the handle and the path exactly as they were.
  EXPECT_FALSE(reg.OpenKey("Missing", false));
  EXPECT_EQ(reg.CurrentKey(), open);
  EXPECT_EQ(reg.CurrentPath(), "A");
}

TEST_F(RegistryModel, PathForms) {
  HKEY base = nullptr;
  // The raw call creates both P and Q. The rows below then open paths relative to Q.
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "P\\Q", KEY_ALL_ACCESS, base), ERROR_SUCCESS);
  struct Row {
    const char* path;
    LONG expected;
  } rows[] = {
      {"", ERROR_SUCCESS},           // the same key
      {"\\", ERROR_SUCCESS},         // only the trailing "\"
      {"..", ERROR_FILE_NOT_FOUND},  // an ordinary (missing) name
      {"a\\\\b", ERROR_BAD_PATHNAME},
      {"\\a", ERROR_BAD_PATHNAME},
      {"a\\\\", ERROR_BAD_PATHNAME},
  };
  // A key is closed only when a row opened one, so failing rows leave no handle behind.
  for (const Row& row : rows) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(base, row.path, KEY_READ, key), row.expected) << row.path;
    if (key != nullptr) RegCloseKey(key);
  }
  DWORD disposition = 0;
  HKEY same = nullptr;
  // Creating "" on a key opens that same key again, which the disposition reports as existing.
  ASSERT_EQ(RegCreateKeyEx(base, "", KEY_ALL_ACCESS, same, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  // A zero-length REG_BINARY value with null data is accepted.
  ASSERT_EQ(RegSetValueEx(same, "v", REG_BINARY, nullptr, 0), ERROR_SUCCESS);
  DWORD type = 0;
  // The value is written through "same" as "v" and found through "base" as "V". Both handles reach
  // one key, and value names match without regard to case.
  EXPECT_EQ(RegQueryValueEx(base, "V", &type, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  RegCloseKey(same);
  RegCloseKey(base);
}

TEST_F(RegistryModel, NamesIgnoreCaseAndKeepTheirOwn) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Clé Été\\Ключ", true));
  reg.WriteString("Größe", "1");
  reg.WriteString("GRÖSSE", "2");  // ß does not fold to SS: another value
  // "größe" folds to "GRÖßE", as "Größe" does, so it replaces the first value's data and keeps the
  // name "Größe".
  reg.WriteString("größe", "3");   // the first one again
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\CLÉ ÉTÉ\\КЛЮЧ", false));
  EXPECT_EQ(reg.ReadString("GRÖßE"), "3");
  // "grösse" folds to "GRÖSSE", which is the second value.
  EXPECT_EQ(reg.ReadString("grösse"), "2");
  TStringList values;
  reg.GetValueNames(values);
  // Enumeration keeps the first spelling of each name, in creation order.
  EXPECT_EQ(Names(values), (std::vector<std::string>{"Größe", "GRÖSSE"}));
  ASSERT_TRUE(reg.OpenKey("\\software", false));
  TStringList keys;
  reg.GetKeyNames(keys);
  // The key keeps the spelling it was created with, although it was opened here in upper case.
  EXPECT_EQ(Names(keys), std::vector<std::string>{"Clé Été"});
}

TEST(FoldName, UpperCasesPerCodePoint) {
  struct Row {
    const char* in;
    const char* out;
  } rows[] = {
      {"abc_XYZ 09", "ABC_XYZ 09"}, {"àéîõüÿ", "ÀÉÎÕÜŸ"}, {"ß÷µ", "ß÷µ"},
      {"łńœžı", "ŁŃŒŽI"},           {"αβγσς", "ΑΒΓΣΣ"},   {"ключё", "КЛЮЧЁ"},
      {"\xff\xfe", "\xff\xfe"},     {"\xc3", "\xc3"},     {"日本", "日本"},
  };
  for (const Row& row : rows) EXPECT_EQ(FoldName(row.in), row.out) << row.in;
}

TEST_F(RegistryModel, SubKeysEnumerateByUpperCasedNameValuesByCreation) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Order", true));
  // Upper-cased, "aB" sorts before "a_" ('B' < '_'), though "ab" would not.
  for (const char* name : {"b", "a_", "C", "aB", "É", "z"}) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(reg.CurrentKey(), name, KEY_ALL_ACCESS, key), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // The empty string is an ordinary value name.
  for (const char* name : {"zeta", "Alpha", "", "mid"}) reg.WriteInteger(name, 1);
  reg.WriteInteger("ALPHA", 2);  // replacing keeps the place and the first name
  TStringList keys, values;
  reg.GetKeyNames(keys);
  reg.GetValueNames(values);
  // The folded names AB, A_, B, C, Z, É sort in this order. É is encoded as the bytes C3 89, which
  // come after 'Z'.
  EXPECT_EQ(Names(keys), (std::vector<std::string>{"aB", "a_", "b", "C", "z", "É"}));
  EXPECT_EQ(Names(values), (std::vector<std::string>{"zeta", "Alpha", "", "mid"}));
  EXPECT_EQ(reg.ReadInteger("alpha"), 2);

  ASSERT_TRUE(reg.DeleteValue("zeta"));
  // Deleting and writing again loses the old place, so zeta moves to the end.
  reg.WriteInteger("zeta", 3);  // a new value goes last
  reg.GetValueNames(values);
  EXPECT_EQ(Names(values), (std::vector<std::string>{"Alpha", "", "mid", "zeta"}));
}

TEST_F(RegistryModel, NameLimits) {
  TRegistry reg;
  const std::string key255(255, 'k'), key256(256, 'k');
  std::string key255Wide;
  // Key names are limited to 255 characters. They are counted in code points, so this 510-byte
  // name is accepted.
  for (int i = 0; i < 255; ++i) key255Wide += "é";  // 255 characters, 510 bytes
  EXPECT_TRUE(reg.OpenKey("L\\" + key255, true));
  // The leading "\" starts each path from the root, so the long names are not nested under one
  // another.
  EXPECT_TRUE(reg.OpenKey("\\L\\" + key255Wide, true));
  EXPECT_FALSE(reg.OpenKey("\\L\\" + key256, true));
  EXPECT_FALSE(reg.OpenKey("\\L\\" + key255Wide + "é", true));
  // LastError reports the most recent failure, here the 256-character name.
  EXPECT_EQ(reg.LastError(), ERROR_INVALID_PARAMETER);

  ASSERT_TRUE(reg.OpenKey("\\L", false));
  const std::string value16383(16383, 'v');
  // Value names may be 16383 characters long. One more character raises an exception, and no value
  // is left behind.
  reg.WriteInteger(value16383, 7);
  EXPECT_EQ(reg.ReadInteger(value16383), 7);
  const std::string value16384(16384, 'v');
  EXPECT_THROW(reg.WriteInteger(value16384, 7), ERegistryException);
  EXPECT_FALSE(reg.ValueExists(value16384));
}

TEST_F(RegistryModel, DataTypesRoundTrip) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Types", true));
  reg.WriteString("s", "héllo");
  reg.WriteExpandString("e", "%HOME%\\x");
  reg.WriteInteger("i", -2);
  const BYTE bin[] = {0, 1, 0, 255};
  reg.WriteBinaryData("b", bin, sizeof bin);
  const char multi[] = "one\0two\0";  // REG_MULTI_SZ, with the final NUL of the literal
  ASSERT_EQ(RegSetValueEx(reg.CurrentKey(), "m", REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi),
                          sizeof multi),
            ERROR_SUCCESS);

  struct Row {
    const char* name;
    TRegDataType type;
    int size;
  } rows[] = {
      {"s", rdString, 7},  // UTF-8 bytes and the NUL
      {"e", rdExpandString, 9}, {"i", rdInteger, 4},     {"b", rdBinary, 4},
      {"m", rdUnknown, 9},      {"none", rdUnknown, -1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(reg.GetDataType(row.name), row.type) << row.name;
    EXPECT_EQ(reg.GetDataSize(row.name), row.size) << row.name;
    // ValueExists agrees with the size: it is true exactly when the size is non-negative.
    EXPECT_EQ(reg.ValueExists(row.name), row.size >= 0) << row.name;
  }
  EXPECT_EQ(reg.ReadString("s"), "héllo");
  EXPECT_EQ(reg.ReadString("e"), "%HOME%\\x");
  EXPECT_EQ(reg.ReadInteger("i"), -2);
  BYTE buffer[16] = {};
  // ReadBinaryData returns the stored byte count (4), not the size of the buffer (16).
  ASSERT_EQ(reg.ReadBinaryData("b", buffer, sizeof buffer), 4);
  EXPECT_EQ(std::memcmp(buffer, bin, 4), 0);
  ASSERT_EQ(reg.ReadBinaryData("m", buffer, sizeof buffer), 9);  // other types as raw bytes
  EXPECT_EQ(std::memcmp(buffer, multi, 9), 0);
  // A missing value reads as 0 bytes or as "", without throwing.
  EXPECT_EQ(reg.ReadBinaryData("none", buffer, sizeof buffer), 0);
  EXPECT_EQ(reg.ReadString("none"), "");

  DWORD raw = 0;
  DWORD size = sizeof raw;
  ASSERT_EQ(RegQueryValueEx(reg.CurrentKey(), "i", nullptr, reinterpret_cast<BYTE*>(&raw), &size),
            ERROR_SUCCESS);
  // -2 stored as a 32-bit two's complement DWORD is 0xFFFFFFFE.
  EXPECT_EQ(raw, 0xFFFFFFFEu);  // little-endian DWORD
  size = 2;
  // With a 2-byte buffer for 4 bytes of data, the call fails with ERROR_MORE_DATA and sets size to
  // the 4 bytes needed.
  EXPECT_EQ(RegQueryValueEx(reg.CurrentKey(), "b", nullptr, buffer, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 4u);
}

TEST_F(RegistryModel, ReadErrorsCarryThePlatformMessages) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Errors", true));
  reg.WriteString("text", "abc");
  reg.WriteString("long text", "abcdefgh");
  reg.WriteInteger("int", 5);
  const BYTE bin[8] = {};
  reg.WriteBinaryData("bin", bin, sizeof bin);

  // Runs the call and returns the exception's message, or "no exception" if nothing was thrown, so
  // each case compares a single string.
  const auto message = [](auto&& call) -> std::string {
    try {
      call();
    } catch (const ERegistryException& e) {
      return e.Message();
    }
    return "no exception";
  };
  BYTE small[4];
  // "abc" with its NUL is 4 bytes, the size of an integer, so the wrong type is reported.
  // "abcdefgh" is 9 bytes and the 8-byte binary value is 8, and both get the "Failed to get data"
  // message instead.
  EXPECT_EQ(message([&] { reg.ReadInteger("text"); }), "Invalid data type for 'text'");
  EXPECT_EQ(message([&] { reg.ReadInteger("long text"); }), "Failed to get data for 'long text'");
  EXPECT_EQ(message([&] { reg.ReadInteger("gone"); }), "Failed to get data for 'gone'");
  EXPECT_EQ(message([&] { reg.ReadInteger("bin"); }), "Failed to get data for 'bin'");
  EXPECT_EQ(message([&] { reg.ReadString("int"); }), "Invalid data type for 'int'");
  EXPECT_EQ(message([&] { reg.ReadBinaryData("text", small, 4); }), "Invalid data type for 'text'");
  EXPECT_EQ(message([&] { reg.ReadBinaryData("bin", small, 4); }), "Invalid data type for 'bin'");
  EXPECT_EQ(message([&] { reg.WriteBinaryData("neg", bin, -1); }), "Failed to set data for 'neg'");

  reg.CloseKey();  // no open key: nothing to read, nothing to write to
  EXPECT_FALSE(reg.ValueExists("text"));
  EXPECT_EQ(message([&] { reg.WriteString("x", "y"); }), "Failed to set data for 'x'");
  EXPECT_EQ(message([&] { reg.ReadInteger("int"); }), "Failed to get data for 'int'");
}

TEST_F(RegistryModel, ReadOnlyKeysRefuseWrites) {
  {
    // The setup object lives in its own scope, so its write is committed when it is freed and
    // before the read-only object opens the key.
    TRegistry setup;
    ASSERT_TRUE(setup.OpenKey("RO", true));
    setup.WriteInteger("n", 1);
  }
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("RO"));
  EXPECT_EQ(reg.Access(), KEY_READ);
  EXPECT_EQ(reg.ReadInteger("n"), 1);
  EXPECT_THROW(reg.WriteInteger("n", 2), ERegistryException);
  EXPECT_FALSE(reg.DeleteValue("n"));
  EXPECT_FALSE(reg.OpenKey("Child", true));  // creating needs the right on the base

  // Raw handles opened with any of these masks may set values, including the numeric mask that
  // FixedAccessRegistry uses.
  for (REGSAM access : {KEY_ALL_ACCESS, REGSAM{0xF001F}, KEY_WRITE}) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "RO", access, key), ERROR_SUCCESS);
    const DWORD v = 3;
    EXPECT_EQ(RegSetValueEx(key, "n", REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  HKEY query = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "RO", KEY_QUERY_VALUE, query), ERROR_SUCCESS);
  std::string name;
  // KEY_QUERY_VALUE alone allows neither enumerating sub-keys nor deleting the key.
  EXPECT_EQ(RegEnumKeyEx(query, 0, name), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKey(query, ""), ERROR_ACCESS_DENIED);
  RegCloseKey(query);
}

TEST_F(RegistryModel, DeletingKeys) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Tree\\A\\B", true));
  reg.WriteInteger("deep", 1);
  reg.CloseKey();

  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Tree\\A"), ERROR_ACCESS_DENIED);  // has sub-keys
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Tree\\Missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);  // the root
  HKEY stale = nullptr;
  // The handle is opened before the key is deleted, so it becomes the stale handle tested below.
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Tree\\A\\B", KEY_ALL_ACCESS, stale), ERROR_SUCCESS);
  // Case folding and a trailing "\" apply to deletion too. The value "deep" does not block it,
  // only sub-keys do.
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "tree\\a\\b\\"), ERROR_SUCCESS);
  // A handle to a deleted key reaches nothing, even after a new key takes its name.
  ASSERT_TRUE(reg.OpenKey("Tree\\A\\B", true));
  reg.WriteInteger("deep", 2);
  DWORD type;
  EXPECT_EQ(RegQueryValueEx(stale, "deep", &type, nullptr, nullptr), ERROR_KEY_DELETED);
  const DWORD v = 1;
  EXPECT_EQ(RegSetValueEx(stale, "x", REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4),
            ERROR_KEY_DELETED);
  RegCloseKey(stale);
  // A second close of the same handle is refused. Closing a predefined root key succeeds.
  EXPECT_EQ(RegCloseKey(stale), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);

  reg.CloseKey();
  EXPECT_TRUE(reg.DeleteKey("Tree"));  // the platform class deletes the whole tree
  EXPECT_FALSE(reg.KeyExists("Tree"));
  // The tree is already gone, so a second delete returns false.
  EXPECT_FALSE(reg.DeleteKey("Tree"));
}

TEST_F(RegistryModel, KeyInfo) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Info\\Kid", true));
  ASSERT_TRUE(reg.OpenKey("\\Info\\Longer kid", true));
  ASSERT_TRUE(reg.OpenKey("\\Info", false));
  reg.WriteString("ééé", "12345");
  reg.WriteInteger("n", 1);
  TRegKeyInfo info;
  ASSERT_TRUE(reg.GetKeyInfo(info));
  EXPECT_EQ(info.NumSubKeys, 2);
  // MaxSubKeyLen is 10, the length of "Longer kid". MaxDataLen is 6, which is "12345" plus its
  // NUL.
  EXPECT_EQ(info.MaxSubKeyLen, 10);
  EXPECT_EQ(info.NumValues, 2);
  EXPECT_EQ(info.MaxValueLen, 3);  // characters, not bytes
  EXPECT_EQ(info.MaxDataLen, 6);
  reg.CloseKey();
  // With no key open, GetKeyInfo returns false and HasSubKeys reports false.
  EXPECT_FALSE(reg.GetKeyInfo(info));
  EXPECT_FALSE(reg.HasSubKeys());
}

TEST_F(RegistryModel, RootKeysAreSeparateStores) {
  TRegistry user;
  ASSERT_TRUE(user.OpenKey("Same", true));
  user.WriteString("who", "user");
  TRegistry machine;
  machine.SetRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(machine.KeyExists("Same"));
  ASSERT_TRUE(machine.OpenKey("Same", true));
  machine.WriteString("who", "machine");
  // The user object still has its own key open, in the other store, and reads its own data.
  EXPECT_EQ(user.ReadString("who"), "user");
  EXPECT_EQ(machine.ReadString("who"), "machine");
  machine.SetRootKey(HKEY_CURRENT_USER);  // a new root closes the open key
  EXPECT_EQ(machine.CurrentKey(), nullptr);
}

// A subclass opens keys by its own rule with the raw calls, as the settings
// library does.
class FixedAccessRegistry : public TRegistry {
 public:
  // A leading "\" is stripped and selects the root as base, with GetBaseKey(false). Without it the
  // open key is the base. A key is created only when canCreate is set and the path is not empty,
  // so "" just opens the base. Any failure returns before ChangeKey, so the open key stays as it
  // was. On success the path becomes the open path plus the relative part, or the key alone when
  // the path is absolute or no key is open.
  bool OpenKey(std::string_view key, bool canCreate) override {
    const bool relative = key.empty() || key.front() != '\\';
    if (!relative) key.remove_prefix(1);
    HKEY opened = nullptr;
    const LONG rc = canCreate && !key.empty()
                        ? RegCreateKeyEx(GetBaseKey(relative), key, 0xF001F, opened)
                        : RegOpenKeyEx(GetBaseKey(relative), key, 0xF001F, opened);
    if (rc != ERROR_SUCCESS) return false;
    const std::string path = CurrentKey() != nullptr && relative
                                 ? CurrentPath() + "\\" + std::string(key)
                                 : std::string(key);
    ChangeKey(opened, path);
    return true;
  }
};

TEST_F(RegistryModel, SubclassOpensKeysWithTheRawCalls) {
  FixedAccessRegistry reg;
  TRegistry& base = reg;
  // The call goes through a TRegistry reference, so it reaches the override by virtual dispatch.
  ASSERT_TRUE(base.OpenKey("Sub\\Class", true));
  EXPECT_EQ(reg.CurrentPath(), "Sub\\Class");
  reg.WriteInteger("n", 4);
  reg.CloseKey();
  // After CloseKey an absolute path reopens the key, and the value written before is read back.
  ASSERT_TRUE(base.OpenKey("\\Sub\\Class", false));
  EXPECT_EQ(reg.ReadInteger("n"), 4);
}

}  // namespace
}  // namespace morvik
