/*
 * Tests how profile lookups read INI text and how TIniFile finds, limits and falls back on files
 * in a temporary directory. FindProfileString is checked on in-memory text against a table of
 * cases covering section and key matching, trimming, quotes, line ends and duplicates. The
 * IniFileTest fixture creates a fresh directory for each test, writes files into it, and removes
 * it afterwards.
 */
#include "platform/shell/inifile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace morvik {
namespace {

using namespace std::string_view_literals;

// Each row gives the INI text, the section and key to look up, and the expected result.
TEST(ProfileLookup, SectionsKeysAndValues) {
  struct Row {
    const char* name;
    std::string_view content;
    const char* section;
    const char* key;
    // std::nullopt means the lookup must report "not found", which differs from an empty value
    // such as the one in the "no equals sign" row.
    std::optional<std::string> value;
  } rows[] = {
      {"case ignored", "[proxy]\nhttp server=a\n", "PROXY", "HTTP SERVER", "a"},
      {"blanks around", "  [PROXY]  \r\n\t HTTP SERVER \t=  a b \x1a\r\n", "PROXY", "HTTP SERVER",
       "a b"},
      {"asked names trimmed", "[PROXY]\nk=v\n", " PROXY\t", " k ", "v"},
      {"section name untrimmed", "[ PROXY ]\nk=v\n", "PROXY", "k", std::nullopt},
      {"last bracket ends the name", "[a]b] tail\nk=v\n", "a]b", "k", "v"},
      {"bracket without close is an entry", "[s]\n[k=v\n", "s", "[k", "v"},
      {"first entry wins", "[s]\nk=1\nK=2\n", "s", "k", "1"},
      {"first section only", "[s]\nk=1\n[t]\n[S]\nj=2\n", "s", "j", std::nullopt},
      {"later section of another name", "[t]\n[s]\nk=1\n", "s", "k", "1"},
      {"entries before any section", "k=1\n[s]\n", "s", "k", std::nullopt},
      {"no equals sign", "[s]\nk\n", "s", "k", ""},
      {"only the first equals sign cuts", "[s]\nk = a=b\n", "s", "k", "a=b"},
      {"double quotes", "[s]\nk=\"q r\"\n", "s", "k", "q r"},
      {"single quotes", "[s]\nk='q'\n", "s", "k", "q"},
      {"empty quotes", "[s]\nk=\"\"\n", "s", "k", ""},
      {"lone quote", "[s]\nk=\"\n", "s", "k", "\""},
      {"unmatched quotes", "[s]\nk=\"q'\n", "s", "k", "\"q'"},
      {"CR line ends and a BOM", "\xEF\xBB\xBF[s]\rk=v\rj=w", "s", "j", "w"},
      {"missing section", "[s]\nk=v\n", "t", "k", std::nullopt},
      {"missing key", "[s]\nk=v\n", "s", "j", std::nullopt},
      {"NUL kept in a value", "[s]\nk=a\0b\n"sv, "s", "k", std::string("a\0b", 3)},
  };
  for (const Row& r : rows) {
    // Labels any failure with the row's name, since all rows share one EXPECT_EQ.
    SCOPED_TRACE(r.name);
    EXPECT_EQ(FindProfileString(r.content, r.section, r.key), r.value);
  }
}

class IniFileTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the trailing XXXXXX in place, so tmpl holds the created directory's name
  // afterwards.
  IniFileTest() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "morvik-ini-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
  }
  ~IniFileTest() override {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::filesystem::remove_all(dir_, ec);
  }
  void Write(const std::string& name, std::string_view text) {
    // Binary mode writes bytes such as \r and NUL exactly as given.
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }

  std::string dir_;
};

// A bare name passed with dir_ as the second argument is looked for in dir_; a full path needs no
// directory; without the second argument the file is not found there, so the default comes back.
TEST_F(IniFileTest, NameWithoutDirectoryIsReadFromTheWindowsDirectory) {
  Write("opera.ini", "[PROXY]\nHTTP SERVER=opera.example\n");
  EXPECT_EQ(TIniFile("opera.ini", dir_).ReadString("Proxy", "Http Server", "none"),
            "opera.example");
  EXPECT_EQ(TIniFile(dir_ + "/opera.ini").ReadString("PROXY", "HTTP SERVER", "none"),
            "opera.example");
  EXPECT_EQ(TIniFile("opera.ini").ReadString("PROXY", "HTTP SERVER", "none"), "none");
}

TEST_F(IniFileTest, DefaultLosesTrailingSpacesWhenNothingIsFound) {
  Write("a.ini", "[s]\nk=v\n");
  // Only the default's trailing blanks go: " def  " becomes " def", keeping the leading space.
  EXPECT_EQ(TIniFile("a.ini", dir_).ReadString("s", "j", " def  "), " def");
  EXPECT_EQ(TIniFile("missing.ini", dir_).ReadString("s", "k", "def "), "def");
  // A directory with the file's name is handled like a missing file and gives the default.
  std::filesystem::create_directory(dir_ + "/dir.ini");
  EXPECT_EQ(TIniFile("dir.ini", dir_).ReadString("s", "k", "def"), "def");
}

TEST_F(IniFileTest, OversizedFilesAndValuesAreCut) {
  Write("long.ini", "[s]\nk=" + std::string(3000, 'x') + "\n");
  // The 3000-character value comes back cut to kIniMaxValueLength characters.
  EXPECT_EQ(TIniFile("long.ini", dir_).ReadString("s", "k", ""),
            std::string(kIniMaxValueLength, 'x'));
  // The entry sits at the very start, yet the file's total size exceeds kIniMaxFileSize, so the
  // whole file is ignored and the default returned.
  Write("huge.ini", "[s]\nk=v\n" + std::string(kIniMaxFileSize, '\n'));
  EXPECT_EQ(TIniFile("huge.ini", dir_).ReadString("s", "k", "def"), "def");
}

}  // namespace
}  // namespace morvik
