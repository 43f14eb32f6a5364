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

struct Result {
  int status = -1;
  std::string out;
};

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

void Set(HKEY key, const std::string& name, DWORD type, const std::string& bytes) {
  ASSERT_EQ(RegSetValueEx(key, name, type, reinterpret_cast<const BYTE*>(bytes.data()),
                          static_cast<DWORD>(bytes.size())),
            ERROR_SUCCESS);
}

class RegFile : public ::testing::Test {
 protected:
  std::string WriteFile(const std::string& name, const std::string& text) {
    const std::string path = xdg_.Root() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  test::TempXdg xdg_;
};

TEST_F(RegFile, ExportImportRoundTrip) {
  {
    RegBatch batch;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Velmarin\\Tool", KEY_ALL_ACCESS, key),
              ERROR_SUCCESS);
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
    Set(key, "Unterminated", REG_SZ, "abc");
    Set(key, "Clé", REG_SZ, std::string("été\0", 6));
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Velmarin\\Tool\\Empty key",
                             KEY_ALL_ACCESS, key),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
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
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 77u) << line;

  // Delete the tree with an import, then bring it back from the export.
  ASSERT_EQ(RegTool({"import", WriteFile("delete.reg",
                                         "REGEDIT4\n\n[-HKEY_CURRENT_USER\\Software\\Velmarin]\n")})
                .status,
            0);
  HKEY gone = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Velmarin", KEY_READ, gone),
            ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegTool({"import", WriteFile("back.reg", exported.out)}).status, 0);
  EXPECT_EQ(RegTool({"export", "HKCU", "Software\\Velmarin"}).out, expected);

  // The same text into the machine store, under its own root name.
  std::string machine = exported.out;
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
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  ASSERT_EQ(RegTool({"import", WriteFile("v5.reg", bytes)}).status, 0);
  EXPECT_EQ(RegTool({"export", "Software\\X"}).out,
            "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\X]\n"
            "\"keep\"=\"k\"\n@=hex:01,ff\n\"new\"=hex(2):41,00\n\"Ünï\"=\"ok\"\n\n");

  ASSERT_EQ(RegTool({"delete", "Software\\X", "keep"}).status, 0);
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
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "x", KEY_READ, key), ERROR_FILE_NOT_FOUND);

  // A file whose valid part precedes the error writes nothing either.
  const Result r = RegTool({"import", WriteFile("bad.reg",
                                                "REGEDIT4\n[HKCU\\y]\n\"a\"=dword:1\n"
                                                "\"b\"=what\n")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "y", KEY_READ, key), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegFile, ImportStopsAtAStoreFailure) {
  std::string error;
  EXPECT_FALSE(ImportRegFile("REGEDIT4\n[HKCU\\ok]\n\"a\"=dword:1\n[HKCU\\bad\\\\path]\n", error));
  EXPECT_EQ(error, "line 4: cannot create the key: bad key path");
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "ok", KEY_READ, key), ERROR_SUCCESS);  // kept
  RegCloseKey(key);
}

}  // namespace
}  // namespace morvik
