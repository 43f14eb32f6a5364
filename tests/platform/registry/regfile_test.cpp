// .reg text: exporting and importing through brelvane-reg, and the reader's
// answers to malformed text.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform/registry/regfile.h"
#include "platform/registry/registry.h"
#include "support/temp_xdg.h"

namespace morvik {
namespace {

using namespace std::chrono_literals;

// status is -1 unless the tool exited normally. That includes a Wait timeout, whose -1 is not an
// exit status.
struct Result {
  int status = -1;
  std::string out;
};

// Runs the REGTOOL binary as a separate process on the same store. Its stdin is closed at once, so
// a read from it sees end of input. Wait gathers all of stdout, for up to 60 s, into out.
Result RegTool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{REGTOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  test::ChildProcess child(argv);
  child.CloseStdin();
  Result r;
  const int status = child.Wait(60s, &r.out);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Stores raw bytes under the given type, so tests can write data with or without terminating NULs.
// An assertion failure here returns only from Set, and the calling test goes on.
void Set(HKEY key, const std::string& name, DWORD type, const std::string& bytes) {
  ASSERT_EQ(RegSetValueEx(key, name, type, reinterpret_cast<const BYTE*>(bytes.data()),
                          static_cast<DWORD>(bytes.size())),
            ERROR_SUCCESS);
}

// Each test gets its own TempXdg root and store. WriteFile places .reg files there, and StoreBytes
// reads the whole user store file for byte comparisons.
class RegFile : public ::testing::Test {
 protected:
  std::string WriteFile(const std::string& name, const std::string& text) {
    const std::string path = xdg_.Root() + "/" + name;
    // Binary mode keeps CRLF line ends and UTF-16 bytes exactly as given.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string StoreBytes() const {
    std::ifstream in(xdg_.UserStore(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  test::TempXdg xdg_;
};

TEST_F(RegFile, ExportImportRoundTrip) {
  {
    // The writes are committed, and the commit is asserted to succeed, before the block ends and
    // the tool process reads the store.
    RegBatch batch;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Velmarin\\Tool", KEY_ALL_ACCESS, key),
              ERROR_SUCCESS);
    // Lengths include the terminating NUL, e.g. 8 for the seven letters of "default" plus one.
    Set(key, "", REG_SZ, std::string("default\0", 8));
    Set(key, "Quote\"Back\\slash", REG_SZ, std::string("a \"b\" c:\\d\0", 11));
    Set(key, "Count", REG_DWORD, std::string("\x2a\0\0\0", 4));
    Set(key, "Path", REG_EXPAND_SZ, std::string("%HOME%\\x\0", 9));
    Set(key, "List", REG_MULTI_SZ, std::string("one\0two\0\0", 9));
    std::string blob;
    for (int i = 0; i < 60; ++i) blob += static_cast<char>(i * 5);
    Set(key, "Blob", REG_BINARY, blob);
    Set(key, "Empty", REG_BINARY, "");
    Set(key, "Quad", REG_QWORD, std::string("\1\0\0\0\0\0\0\0", 8));
    // Without a NUL, the export cannot write this as a quoted string and falls back to hex(1) with
    // the bare bytes.
    Set(key, "Unterminated", REG_SZ, "abc");
    // The name and data are UTF-8; 6 counts the two-byte letters plus the NUL.
    Set(key, "Clé", REG_SZ, std::string("été\0", 6));
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Velmarin\\Tool\\Empty key",
                             KEY_ALL_ACCESS, key),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(batch.Commit(), ERROR_SUCCESS);
  }
  // The path is given in lower case, yet the headers use the stored spelling. Lookup ignores case,
  // and the parent key is listed even though it has no values.
  const Result exported = RegTool({"export", "HKCU", "software\\velmarin"});
  ASSERT_EQ(exported.status, 0);
  const std::string expected =
      "REGEDIT4\n"
      "\n"
      "[HKEY_CURRENT_USER\\Software\\Velmarin]\n"
      "\n"
      "[HKEY_CURRENT_USER\\Software\\Velmarin\\Tool]\n"
      "@=\"default\"\n"
      "\"Quote\\\"Back\\\\slash\"=\"a \\\"b\\\" c:\\\\d\"\n"
      "\"Count\"=dword:0000002a\n"
      "\"Path\"=hex(2):25,48,4f,4d,45,25,5c,78,00\n"
      "\"List\"=hex(7):6f,6e,65,00,74,77,6f,00,00\n"
      "\"Blob\"=hex:00,05,0a,0f,14,19,1e,23,28,2d,32,37,3c,41,46,4b,50,55,5a,5f,64,\\\n"
      "  69,6e,73,78,7d,82,87,8c,91,96,9b,a0,a5,aa,af,b4,b9,be,c3,c8,cd,d2,d7,dc,\\\n"
      "  e1,e6,eb,f0,f5,fa,ff,04,09,0e,13,18,1d,22,27\n"
      "\"Empty\"=hex:\n"
      "\"Quad\"=hex(b):01,00,00,00,00,00,00,00\n"
      "\"Unterminated\"=hex(1):61,62,63\n"
      "\"Clé\"=\"été\"\n"
      "\n"
      "[HKEY_CURRENT_USER\\Software\\Velmarin\\Tool\\Empty key]\n"
      "\n";
  EXPECT_EQ(exported.out, expected);
  std::istringstream lines(exported.out);
  // The wrap keeps every line, continuation marker included, at 77 characters or fewer.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 77u) << line;

  // Delete the tree with an import, then bring it back from the export.
  ASSERT_EQ(RegTool({"import", WriteFile("delete.reg",
                                         "REGEDIT4\n\n[-HKEY_CURRENT_USER\\Software\\Velmarin]\n")})
                .status,
            0);
  // The "[-...]" section removed the whole tree, children included.
  HKEY gone = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Velmarin", KEY_READ, gone),
            ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegTool({"import", WriteFile("back.reg", exported.out)}).status, 0);
  // The re-export uses the stored case again, so the restored names match exactly.
  EXPECT_EQ(RegTool({"export", "HKCU", "Software\\Velmarin"}).out, expected);

  // The same text into the machine store, under its own root name.
  std::string machine = exported.out;
  // 17 is the length of "HKEY_CURRENT_USER". Import accepts the HKLM abbreviation, and export
  // writes the full HKEY_LOCAL_MACHINE (18 characters), which is swapped back before comparing.
  for (size_t at; (at = machine.find("HKEY_CURRENT_USER")) != std::string::npos;) {
    machine.replace(at, 17, "HKLM");
  }
  ASSERT_EQ(RegTool({"import", WriteFile("machine.reg", machine)}).status, 0);
  std::string inMachine = RegTool({"export", "HKLM", "Software\\Velmarin"}).out;
  for (size_t at; (at = inMachine.find("HKEY_LOCAL_MACHINE")) != std::string::npos;) {
    inMachine.replace(at, 18, "HKEY_CURRENT_USER");
  }
  EXPECT_EQ(inMachine, expected);
}

TEST_F(RegFile, ImportDeletesValuesAndReadsVersion5Text) {
  // Later calls omit the root, which then defaults to HKCU. "@" names the default value, and
  // binary data is comma-separated hex.
  ASSERT_EQ(RegTool({"set", "HKCU", "Software\\X", "keep", "sz", "k"}).status, 0);
  ASSERT_EQ(RegTool({"set", "Software\\X", "drop", "dword", "7"}).status, 0);
  ASSERT_EQ(RegTool({"set", "Software\\X", "@", "binary", "01,ff"}).status, 0);
  // Version 5 text in UTF-16LE with its byte order mark and CRLF line ends.
  const std::u16string text =
      u"Windows Registry Editor Version 5.00\r\n\r\n"
      u"; a comment\r\n"
      u"[HKEY_CURRENT_USER\\Software\\X]\r\n"
      u"\"drop\"=-\r\n"
      u"\"new\"=hex(2):41,\\\r\n"
      u"  00\r\n"
      u"\"Ünï\"=\"ok\"\r\n";
  // FF FE is the little-endian byte order mark, and each UTF-16 unit is then written low byte
  // first.
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  // In the result, "=-" removed drop and the continued hex line was joined. The version 5 UTF-16
  // string bytes 41,00 came back as the single UTF-8 byte 41, and the comment line was skipped.
  ASSERT_EQ(RegTool({"import", WriteFile("v5.reg", bytes)}).status, 0);
  EXPECT_EQ(RegTool({"export", "Software\\X"}).out,
            "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\X]\n"
            "\"keep\"=\"k\"\n@=hex:01,ff\n\"new\"=hex(2):41\n\"Ünï\"=\"ok\"\n\n");

  ASSERT_EQ(RegTool({"delete", "Software\\X", "keep"}).status, 0);
  // Exporting a missing key exits with 1, and so does deleting the root given as "\\".
  ASSERT_EQ(RegTool({"delete", "HKCU", "Software\\X"}).status, 0);
  EXPECT_EQ(RegTool({"export", "Software\\X"}).status, 1);
  EXPECT_EQ(RegTool({"delete", "HKCU", "\\"}).status, 1);
}

TEST_F(RegFile, MalformedTextIsRefusedWhole) {
  struct Row {
    const char* text;
    const char* error;
  } rows[] = {
      {"", "line 1: not a registry file"},
      {"REGEDIT5\n", "line 1: not a registry file"},
      {"REGEDIT4\n\"a\"=\"b\"\n", "line 2: value outside a section"},
      {"REGEDIT4\n[HKEY_USERS\\x]\n", "line 2: unknown root key"},
      {"REGEDIT4\n[HKCU\\x\n", "line 2: section without \"]\""},
      {"REGEDIT4\n[-HKCU]\n", "line 2: a root key cannot be deleted"},
      {"REGEDIT4\n[HKCU\\x]\n\"a\"=\"b\n", "line 3: bad value data"},
      {"REGEDIT4\n[HKCU\\x]\n\"a=\"b\"\n", "line 3: \"=\" expected"},
      {"REGEDIT4\n[HKCU\\x]\n\"a\"=dword:123456789\n", "line 3: bad value data"},
      {"REGEDIT4\n[HKCU\\x]\n\"a\"=dword:\n", "line 3: bad value data"},
      {"REGEDIT4\n[HKCU\\x]\n\"a\"=hex:1g\n", "line 3: bad value data"},
      {"REGEDIT4\n[HKCU\\x]\n\"a\"=hex:01,\n", "line 3: bad value data"},
      {"REGEDIT4\n[HKCU\\x]\n\"a\"=hex(zz):01\n", "line 3: bad value data"},
      {"REGEDIT4\n[HKCU\\x]\n\"a\"=hex:01,\\\n  02,\\\n", "line 5: bad value data"},
      {"REGEDIT4\n[HKCU\\x]\nname=1\n", "line 3: unexpected text"},
      {"REGEDIT4\n[HKCU\\x]\n\"unterminated\n", "line 3: unterminated value name"},
  };
  for (const Row& row : rows) {
    std::string error;
    EXPECT_FALSE(ImportRegFile(row.text, error)) << row.text;
    EXPECT_EQ(error, row.error) << row.text;
  }
  // Because every row failed, none of them created key x.
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "x", KEY_READ, key), ERROR_FILE_NOT_FOUND);

  // A file whose valid part precedes the error writes nothing either.
  const Result r = RegTool({"import", WriteFile("bad.reg",
                                                "REGEDIT4\n[HKCU\\y]\n\"a\"=dword:1\n"
                                                "\"b\"=what\n")});
  // The key and dword lines come before the error, yet nothing is written, so the file is fully
  // parsed before the store changes.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "y", KEY_READ, key), ERROR_FILE_NOT_FOUND);
}

// Compares the raw store file, so even a rewrite with the same content would fail the check.
TEST_F(RegFile, FailedImportLeavesTheStoreByteForByteUnchanged) {
  ASSERT_EQ(RegTool({"set", "HKCU", "Software\\X", "keep", "sz", "k"}).status, 0);
  const std::string before = StoreBytes();
  // 600 levels of "\d" under HKCU.
  const std::string deep = [] {
    std::string p = "HKCU";
    for (int i = 0; i < 600; ++i) p += "\\d";
    return p;
  }();
  struct Row {
    const char* name;
    std::vector<std::string> args;
  } rows[] = {
      {"a key path that cannot be created",
       {"import", WriteFile("bad.reg", "REGEDIT4\n[HKCU\\ok]\n\"a\"=dword:1\n[HKCU\\bad\\" +
                                           std::string(300, 'n') + "]\n")}},
      {"a key deeper than the limit",
       {"import", WriteFile("deep.reg", "REGEDIT4\n[HKCU\\ok]\n\"a\"=dword:1\n[" + deep + "]\n")}},
      {"set with a value name that is too long",
       {"set", "HKCU", "Software\\New", std::string(20000, 'v'), "sz", "x"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(RegTool(row.args).status, 1);
    EXPECT_TRUE(StoreBytes() == before) << "the store file changed";
  }
  std::string error;
  EXPECT_FALSE(ImportRegFile("REGEDIT4\n[HKCU\\ok]\n\"a\"=dword:1\n[HKCU\\bad\\\\path]\n", error));
  EXPECT_EQ(error, "line 4: cannot create the key: bad key path");
  EXPECT_TRUE(StoreBytes() == before) << "the store file changed";
}

// The rows try three spellings of a root: with a trailing backslash, as an abbreviation with an
// empty segment, and bare. Each is refused by the tool and in-process with the same message, and
// DeleteKey refuses "" and "\\".
TEST_F(RegFile, RootKeysCannotBeDeleted) {
  ASSERT_EQ(RegTool({"set", "HKCU", "Software\\X", "keep", "sz", "k"}).status, 0);
  const std::string before = StoreBytes();
  for (const char* text : {"[-HKEY_CURRENT_USER\\]", "[-HKCU\\\\]", "[-HKEY_CURRENT_USER]"}) {
    SCOPED_TRACE(text);
    const std::string file = std::string("REGEDIT4\n") + text + "\n";
    EXPECT_EQ(RegTool({"import", WriteFile("root.reg", file)}).status, 1);
    std::string error;
    EXPECT_FALSE(ImportRegFile(file, error));
    EXPECT_EQ(error, "line 2: a root key cannot be deleted");
  }
  for (const char* key : {"", "\\"}) {
    TRegistry reg;
    EXPECT_FALSE(reg.DeleteKey(key)) << key;
  }
  EXPECT_TRUE(StoreBytes() == before) << "the store file changed";
}

TEST_F(RegFile, DeepTreesExportAndImportBack) {
  std::string path = "Deep";
  // "Deep" plus 511 "\k" segments gives 512 levels. These are accepted, while 600 were refused
  // above.
  for (int i = 1; i < 512; ++i) path += "\\k";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, KEY_ALL_ACCESS, key), ERROR_SUCCESS);
  Set(key, "v", REG_SZ, std::string("bottom\0", 7));
  RegCloseKey(key);
  std::string text;
  // These are in-process export and import, with no tool process involved. The second export must
  // match the first text exactly.
  ASSERT_EQ(ExportRegFile(HKEY_CURRENT_USER, "Deep", text), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteTree(HKEY_CURRENT_USER, "Deep"), ERROR_SUCCESS);
  std::string error;
  ASSERT_TRUE(ImportRegFile(text, error)) << error;
  std::string again;
  ASSERT_EQ(ExportRegFile(HKEY_CURRENT_USER, "Deep", again), ERROR_SUCCESS);
  EXPECT_EQ(again, text);
}

// Windows' editor writes version 5 files in UTF-16, and with them the string
// types it shows as hex: their bytes are UTF-16 too.
TEST_F(RegFile, Utf16HexStringsReadBackAsText) {
  // Built as UTF-8 and converted below. The hex data are UTF-16LE code units, and Odd splits
  // across a continuation line.
  const std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\U]\r\n"
      "\"Path\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,e9,00,00,00\r\n"
      "\"List\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
      "\"Odd\"=hex(1):41,00,\\\r\n  42,00,00,00\r\n";
  const std::u16string units = Utf8ToUtf16(text);
  std::string utf16 = "\xFF\xFE";
  for (char16_t u : units) {
    utf16 += static_cast<char>(u & 0xFF);
    utf16 += static_cast<char>(u >> 8);
  }
  ASSERT_EQ(RegTool({"import", WriteFile("u16.reg", utf16)}).status, 0);
  TRegistry reg(KEY_READ);
  ASSERT_TRUE(reg.OpenKey("U", false));
  // The results show that the UTF-16 string data were converted to the stored UTF-8 and that the
  // terminating NUL units were dropped.
  EXPECT_EQ(reg.ReadString("Path"), "%HOME%é");
  EXPECT_EQ(reg.ReadString("Odd"), "AB");
  DWORD type = 0;
  std::vector<BYTE> data;
  // The raw bytes show that the multi-string keeps its NUL separators and its double final NUL
  // after conversion.
  ASSERT_EQ(RegQueryValueData(reg.CurrentKey(), "List", type, data), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_MULTI_SZ);
  EXPECT_EQ(std::string(data.begin(), data.end()), std::string("a\0b\0\0", 5));
}

// The key name holds quotes and ']', the value names hold LF and CR, and one value holds a
// newline, all of which the export must escape.
TEST_F(RegFile, EveryExportImportsBackUnchanged) {
  {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Names\\Key \"quoted\" ]x", KEY_ALL_ACCESS, key),
              ERROR_SUCCESS);
    Set(key, "line\nbreak", REG_SZ, std::string("v1\0", 3));
    Set(key, "cr\rlf\r\n", REG_DWORD, std::string("\1\0\0\0", 4));
    Set(key, "q\"uote\\", REG_SZ, std::string("two\nlines\0", 10));
    Set(key, "Path", REG_EXPAND_SZ, std::string("%HOME%\\é\0", 11));
    Set(key, "List", REG_MULTI_SZ, std::string("one\0deux\0\0", 10));
    RegCloseKey(key);
  }
  HKEY refused = nullptr;
  // A newline is refused in a key name, though value names may contain one.
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Names\\new\nline", KEY_ALL_ACCESS, refused),
            ERROR_INVALID_PARAMETER);
  // The UTF-8 export is the baseline for both loops. After a UTF-16 round trip, it must be
  // reproduced byte for byte.
  const std::string original = RegTool({"export", "HKCU", "Names"}).out;
  for (bool utf16 : {false, true}) {
    SCOPED_TRACE(utf16 ? "UTF-16" : "UTF-8");
    std::vector<std::string> args{"export"};
    if (utf16) args.push_back("--utf16");
    args.insert(args.end(), {"HKCU", "Names"});
    const Result exported = RegTool(args);
    ASSERT_EQ(exported.status, 0);
    if (utf16) {
      // UTF-16 output starts with the byte order mark and the version 5 header, shown by its first
      // three letters in UTF-16LE.
      const std::string header = "\xFF\xFEW\0i\0n\0";
      EXPECT_EQ(exported.out.substr(0, header.size()), header);
    } else {
      EXPECT_EQ(exported.out.substr(0, 9), "REGEDIT4\n");
    }
    // The key is deleted first, so the comparison shows the import alone rebuilt it.
    ASSERT_EQ(RegTool({"delete", "HKCU", "Names"}).status, 0);
    ASSERT_EQ(RegTool({"import", WriteFile("names.reg", exported.out)}).status, 0);
    EXPECT_EQ(RegTool({"export", "HKCU", "Names"}).out, original);
    TRegistry reg(KEY_READ);
    ASSERT_TRUE(reg.OpenKey("Names\\Key \"quoted\" ]x", false));
    // Reading values directly confirms that the escaped names and data decode to the original
    // bytes, not just that the export text repeats.
    EXPECT_EQ(reg.ReadString("line\nbreak"), "v1");
    EXPECT_EQ(reg.ReadInteger("cr\rlf\r\n"), 1);
    EXPECT_EQ(reg.ReadString("q\"uote\\"), "two\nlines");
    EXPECT_EQ(reg.ReadString("Path"), "%HOME%\\é");
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_EQ(RegQueryValueData(reg.CurrentKey(), "List", type, data), ERROR_SUCCESS);
    EXPECT_EQ(std::string(data.begin(), data.end()), std::string("one\0deux\0\0", 10));
  }
}

}  // namespace
}  // namespace morvik
