/*
 * Tests the version-block format, the search for its ELF section, and TStVersionInfo reading built
 * programs. The format is encoded at compile time and at run time, parsed back, and parsed again
 * after targeted damage and every truncation. MakeElf builds small ELF files of both classes and
 * byte orders around an encoded block, and ReadVersionBlock is run on them through a memory
 * source, including corrupted headers. VersionFileTest copies or damages real executables in a
 * temporary directory. It checks error messages, per-component caching of blocks by file name, and
 * creation by class name through the registry.
 */
#include "platform/shell/versioninfo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/core/typinfo.h"

namespace morvik {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The message of the EVersionInfoError that f raises; fails the test when it
// raises nothing or something else.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EVersionInfoError& e) {
    // Any other exception type passes through and fails the test.
    return e.Message();
  }
  ADD_FAILURE() << "no EVersionInfoError";
  return {};
}

// --- the block's layout --------------------------------------------------------

constexpr TVersionEntry kExampleEntries[] = {{"FileVersion", "1.2.0.7"}};
constexpr TVersionStringTableContent kExampleTables[] = {{0x0409, 0x04E4, kExampleEntries}};
constexpr TVersionBlockContent kExample{{1, 2, 0, 7}, {1, 2, 0, 0}, kExampleTables};

TEST(VersionBlock, EncodesTheDocumentedExample) {
  const std::vector<uint8_t> documented = {
      0x4D, 0x4F, 0x52, 0x56, 0x4B, 0x56, 0x45, 0x52, 0x01, 0x00, 0x01, 0x00, 0x3C, 0x00, 0x00,
      0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x07, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x09, 0x04, 0xE4, 0x04, 0x01, 0x00, 0x0B, 0x00, 'F',  'i',  'l',  'e',  'V',
      'e',  'r',  's',  'i',  'o',  'n',  0x07, 0x00, '1',  '.',  '2',  '.',  '0',  '.',  '7'};
  // The size template argument comes from VersionBlockSize, so the constexpr encoding yields a
  // fixed-size array; it must equal both the runtime encoding and the listed bytes.
  constexpr auto constant = EncodeVersionBlock<VersionBlockSize(kExample)>(kExample);
  EXPECT_EQ(std::vector<uint8_t>(constant.begin(), constant.end()), documented);
  EXPECT_EQ(EncodeVersionBlock(kExample), documented);

  const TVersionBlock block = ParseVersionBlock(documented, "example");
  EXPECT_EQ(block.FileVersion, (TVersionNumber{1, 2, 0, 7}));
  EXPECT_EQ(block.ProductVersion, (TVersionNumber{1, 2, 0, 0}));
  ASSERT_EQ(block.Tables.size(), 1u);
  EXPECT_EQ(block.Tables[0].Language, 0x0409);
  EXPECT_EQ(block.Tables[0].CodePage, 0x04E4);
  // Lookup by entry name ignores case: "fileversion" finds "FileVersion".
  EXPECT_EQ(block.Tables[0].Find("fileversion"), "1.2.0.7");
  // An entry that is absent gives std::nullopt rather than an empty string.
  EXPECT_EQ(block.Tables[0].Find("ProductVersion"), std::nullopt);
}

TEST(VersionBlock, KeepsEveryTranslationInOrderAndIgnoresPaddingAfterTheBlock) {
  static constexpr TVersionEntry english[] = {{"FileVersion", "2.0"}, {"Comments", ""}};
  // "é" is more than one byte in UTF-8, so the value's stored length differs from its character
  // count.
  static constexpr TVersionEntry french[] = {{"FileVersion", "2,0"}, {"Comments", "é"}};
  static constexpr TVersionStringTableContent tables[] = {{0x0409, 0x04E4, english},
                                                          {0x040C, 0x04E4, french}};
  std::vector<uint8_t> bytes = EncodeVersionBlock({{2, 0, 0, 0}, {2, 0, 0, 0}, tables});
  // The zeros come after the block's stated size, so the parser must stop at that size and not
  // treat them as data.
  bytes.insert(bytes.end(), 16, 0);  // the section's alignment padding

  const TVersionBlock block = ParseVersionBlock(bytes, "two");
  ASSERT_EQ(block.Tables.size(), 2u);
  EXPECT_EQ(block.Tables[0].Find("FileVersion"), "2.0");
  EXPECT_EQ(block.Tables[0].Find("Comments"), "");
  EXPECT_EQ(block.Tables[1].Language, 0x040C);
  EXPECT_EQ(block.Tables[1].Find("Comments"), "é");
}

TEST(VersionBlock, DamagedBlocksRaise) {
  // Each row below damages a fresh copy of this encoding and names the reason text the error must
  // contain.
  const std::vector<uint8_t> good = EncodeVersionBlock(kExample);
  struct Row {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* reason;
  } rows[] = {
      {"magic", [](auto& b) { b[0] = 'X'; }, "no version block"},
      {"layout 2", [](auto& b) { b[8] = 2; }, "unknown version block layout"},
      {"no table", [](auto& b) { b[10] = 0; }, "no string table"},
      {"size beyond the section", [](auto& b) { b[12] = 0x3D; }, "size does not match"},
      {"size inside the header", [](auto& b) { b[12] = 0x1F; }, "size does not match"},
      {"size short of the entries", [](auto& b) { b[12] = 0x3B; }, "cut short"},
      {"bytes after the last entry",
       [](auto& b) {
         // The extra byte and the larger stated size agree with each other, which leaves exactly
         // one byte after the last entry.
         b.push_back(0);
         b[12] = 0x3D;
       },
       "bytes after its last entry"},
      {"two tables stated", [](auto& b) { b[10] = 2; }, "cut short"},
      {"entry count too high", [](auto& b) { b[36] = 2; }, "cut short"},
      {"value length beyond the end", [](auto& b) { b[51] = 0xFF; }, "cut short"},
      {"name length beyond the end", [](auto& b) { b[38] = 0xFF; }, "cut short"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<uint8_t> bytes = good;
    r.damage(bytes);
    // The message must begin with the name passed to ParseVersionBlock, here "f".
    EXPECT_THAT(ErrorOf([&] { ParseVersionBlock(bytes, "f"); }),
                AllOf(StartsWith("f is damaged: "), HasSubstr(r.reason)));
  }
  // Every prefix shorter than the whole block, including the empty one, must raise rather than
  // read past its end.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_THAT(ErrorOf([&] { ParseVersionBlock(std::span(good).first(cut), "f"); }),
                HasSubstr("f is damaged"));
  }
}

// --- the ELF section search, on files made here ------------------------------

struct ElfSection {
  std::string name;
  // Type 1 marks a section whose bytes are stored in the file; MakeElf uses 0 for the null section
  // and 3 for the name table.
  uint32_t type = 1;  // SHT_PROGBITS
  std::vector<uint8_t> bytes;
};

// Writes the low size bytes of v at offset at, most significant first when big is set.
void Put(std::vector<uint8_t>& b, size_t at, size_t size, uint64_t v, bool big) {
  for (size_t i = 0; i < size; ++i)
    b[at + (big ? size - 1 - i : i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Always reads little-endian, so the tests use it only on files written with big false.
uint64_t Get(const std::vector<uint8_t>& b, size_t at, size_t size) {
  uint64_t v = 0;
  for (size_t i = 0; i < size; ++i) v |= uint64_t{b[at + i]} << (8 * i);
  return v;
}

// A file with an ELF header, the sections' bytes, the section-name table and
// then the section header table (null section first, names table last).
std::vector<uint8_t> MakeElf(bool is64, bool big, std::vector<ElfSection> sections) {
  // Header size, section-header entry size and address width for 64-bit and 32-bit ELF.
  const size_t ehsize = is64 ? 64 : 52, shentsize = is64 ? 64 : 40, word = is64 ? 8 : 4;
  // The name table starts with a NUL byte, so offset 0 names the empty string used by the null
  // section.
  std::vector<uint8_t> names(1, 0);
  sections.insert(sections.begin(), ElfSection{"", 0, {}});
  sections.push_back({".shstrtab", 3, {}});
  std::vector<uint8_t> file(ehsize, 0);
  std::vector<std::pair<uint64_t, uint64_t>> placed;  // name offset, data offset
  for (ElfSection& s : sections) {
    uint64_t nameAt = 0;
    if (!s.name.empty()) {
      nameAt = names.size();
      names.insert(names.end(), s.name.begin(), s.name.end());
      names.push_back(0);
    }
    // The name table's bytes are taken here, after every earlier name has been appended, which
    // works only because it is placed last.
    if (s.name == ".shstrtab") s.bytes = names;
    // Each section's data lands directly after the previous one, with no alignment.
    placed.emplace_back(nameAt, file.size());
    file.insert(file.end(), s.bytes.begin(), s.bytes.end());
  }
  // The section header table follows the name table immediately.
  const uint64_t shoff = file.size();
  file.resize(shoff + sections.size() * shentsize, 0);
  std::memcpy(file.data(),
              "\x7F"
              "ELF",
              4);
  // Bytes 4 to 6 of the identification: the class (1 is 32-bit, 2 is 64-bit), the byte order (1 is
  // little, 2 is big) and the ELF version 1.
  file[4] = is64 ? 2 : 1;
  file[5] = big ? 2 : 1;
  file[6] = 1;
  // The offset of the section header table, followed by its entry size, the section count and the
  // index of the name table, which is always the last section.
  Put(file, is64 ? 0x28 : 0x20, word, shoff, big);
  Put(file, is64 ? 0x3A : 0x2E, 2, shentsize, big);
  Put(file, is64 ? 0x3C : 0x30, 2, sections.size(), big);
  Put(file, is64 ? 0x3E : 0x32, 2, sections.size() - 1, big);
  for (size_t i = 0; i < sections.size(); ++i) {
    const size_t h = shoff + i * shentsize;
    Put(file, h, 4, placed[i].first, big);
    Put(file, h + 4, 4, sections[i].type, big);
    // The section's name offset, type, file offset and size; the null section keeps offset 0.
    Put(file, h + (is64 ? 24 : 16), word, i == 0 ? 0 : placed[i].second, big);
    Put(file, h + (is64 ? 32 : 20), word, sections[i].bytes.size(), big);
  }
  return file;
}

// Reads through TMemoryByteSource and returns the first table's FileVersion, or "?" when the entry
// is absent.
std::string FileVersionOf(const std::vector<uint8_t>& file) {
  const TVersionBlock block = ReadVersionBlock(TMemoryByteSource(file), "mem");
  return block.Tables.front().Find("FileVersion").value_or("?");
}

TEST(ElfSectionSearch, FindsTheSectionInEveryClassAndByteOrder) {
  const std::vector<ElfSection> sections = {{".text", 1, {0x90, 0x90}},
                                            {".morvik_versio", 1, {1}},  // a prefix, not the name
                                            {".morvik_version", 1, EncodeVersionBlock(kExample)}};
  for (bool is64 : {false, true})
    for (bool big : {false, true}) {
      // Prints the class and byte-order flags, such as "10" for 32-bit big-endian.
      SCOPED_TRACE(std::to_string(is64) + std::to_string(big));
      EXPECT_EQ(FileVersionOf(MakeElf(is64, big, sections)), "1.2.0.7");
    }
}

TEST(ElfSectionSearch, ExtendedSectionNumbering) {
  // Files with 0xFF00 sections or more keep the count in section 0's size and
  // the names table's index in its link.
  std::vector<uint8_t> file =
      MakeElf(true, false, {{".morvik_version", 1, EncodeVersionBlock(kExample)}});
  const uint64_t shoff = Get(file, 0x28, 8);
  // Moves the section count into section 0's size and the name-table index into section 0's link
  // field.
  Put(file, shoff + 32, 8, Get(file, 0x3C, 2), false);
  Put(file, shoff + 40, 4, Get(file, 0x3E, 2), false);
  // A count of 0 and a name-table index of 0xFFFF send the reader to section 0 for both values.
  Put(file, 0x3C, 2, 0, false);
  Put(file, 0x3E, 2, 0xFFFF, false);
  EXPECT_EQ(FileVersionOf(file), "1.2.0.7");
}

TEST(ElfSectionSearch, FilesWithoutABlockOrDamagedRaise) {
  const std::vector<uint8_t> good =
      MakeElf(true, false, {{".morvik_version", 1, EncodeVersionBlock(kExample)}});
  const uint64_t shoff = Get(good, 0x28, 8);
  // The sections are null, the version section and the name table, so this is the version
  // section's header.
  const size_t block = shoff + 64;  // the header of section 1, the block's
  struct Row {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* message;
  } rows[] = {
      {"another section only",
       [](auto& f) {
         f = MakeElf(true, false, {{".data", 1, {1}}});
       },
       "mem has no version information"},
      {"no section table", [](auto& f) { Put(f, 0x28, 8, 0, false); },
       "mem has no version information"},
      {"name not ended inside the table",
       [&](auto& f) { Put(f, block, 4, Get(f, shoff + 2 * 64 + 32, 8) - 4, false); },
       "mem has no version information"},
      {"text",
       [](auto& f) {
         f = {'h', 'e', 'l', 'l', 'o'};
       },
       "mem is not an ELF file"},
      {"empty", [](auto& f) { f.clear(); }, "mem is not an ELF file"},
      {"class 3", [](auto& f) { f[4] = 3; }, "unknown ELF class"},
      {"byte order 0", [](auto& f) { f[5] = 0; }, "unknown ELF byte order"},
      {"header cut", [](auto& f) { f.resize(40); }, "cut short"},
      {"section table beyond the end", [&](auto& f) { Put(f, 0x28, 8, f.size() - 10, false); },
       "section headers beyond the end"},
      {"section table offset at the top", [](auto& f) { Put(f, 0x28, 8, ~uint64_t{0}, false); },
       "section headers beyond the end"},
      {"section count beyond the end", [](auto& f) { Put(f, 0x3C, 2, 0xFF00, false); },
       "section headers beyond the end"},
      {"extended count too high",
       [&](auto& f) {
         Put(f, 0x3C, 2, 0, false);
         // With the header count set to 0, the count is read from section 0's size, here far too
         // large.
         Put(f, shoff + 32, 8, uint64_t{1} << 40, false);
       },
       "too many sections"},
      {"section headers too small", [](auto& f) { Put(f, 0x3A, 2, 10, false); },
       "section headers too small"},
      {"names table index out of range", [](auto& f) { Put(f, 0x3E, 2, 9, false); },
       "no section-name table"},
      {"names table beyond the end",
       [&](auto& f) { Put(f, shoff + 2 * 64 + 24, 8, ~uint64_t{0} - 2, false); },
       "section-name table beyond the end"},
      {"names table too large",
       [&](auto& f) { Put(f, shoff + 2 * 64 + 32, 8, uint64_t{1} << 32, false); },
       "section-name table too large"},
      {"block beyond the end", [&](auto& f) { Put(f, block + 24, 8, f.size() - 4, false); },
       "version section beyond the end"},
      {"block too large", [&](auto& f) { Put(f, block + 32, 8, uint64_t{1} << 20, false); },
       "version section is too large"},
      {"block without bytes", [&](auto& f) { Put(f, block + 4, 4, 8, false); },
       "no bytes in the file"},
      {"block damaged", [&](auto& f) { f[Get(f, block + 24, 8)] = 'X'; },
       "no version block at the start"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<uint8_t> file = good;
    r.damage(file);
    // Each row's message only has to appear somewhere in the error text.
    EXPECT_THAT(ErrorOf([&] { FileVersionOf(file); }), HasSubstr(r.message));
  }
}

// --- real executables -----------------------------------------------------------

class VersionFileTest : public ::testing::Test {
 protected:
  VersionFileTest() {
    std::string tmpl = (fs::temp_directory_path() / "morvik-version-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
  }
  ~VersionFileTest() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path Copy(const fs::path& from, const std::string& name) {
    fs::copy_file(from, dir_ / name);
    return dir_ / name;
  }

  fs::path dir_;
  // A component with no owner, used as the owner of components created in tests.
  TComponent owner_{nullptr};
};

const std::string kProjectVersion = MORVIK_TEST_PROJECT_VERSION;
const std::string kVersionedProgram = MORVIK_TEST_VERSIONED_PROGRAM;
const std::string kUnversionedProgram = MORVIK_TEST_UNVERSIONED_PROGRAM;

TEST_F(VersionFileTest, ReadsTheBlockOfABuiltProgram) {
  auto* ver = new TStVersionInfo(&owner_);
  ver->SetFileName(kVersionedProgram);
  EXPECT_EQ(ver->FileVersion(), kProjectVersion);
  EXPECT_EQ(ver->CompanyName(), "Velmarin Software");
  EXPECT_EQ(ver->GetKeyValue("FileDescription"), "Versioned test program");
  EXPECT_EQ(ver->GetKeyValue("InternalName"), "Morvik");
  EXPECT_EQ(ver->GetKeyValue("OriginalFilename"), "versioned");
  EXPECT_EQ(ver->ProductName(), "Brelvane");
  EXPECT_EQ(ver->GetKeyValue("LegalTrademarks"), "");
  EXPECT_THAT(ver->GetKeyValue("LegalCopyright"), HasSubstr("Velmarin Software"));
  EXPECT_NE(ver->GetKeyValue("Comments"), "");
  EXPECT_EQ(ver->GetKeyValue("NoSuchEntry"), "");
  EXPECT_EQ(ver->Language(), 0x0409);
  EXPECT_EQ(ver->CodePage(), 0x04E4);
  EXPECT_EQ(ver->LanguageCount(), 1);

  // The fixed numbers and the texts come from the same project version.
  const TVersionNumber v = ver->FileVersionNumber();
  // The four fixed numbers joined with dots give the same text as the project version.
  EXPECT_EQ(std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." +
                std::to_string(v.Release) + "." + std::to_string(v.Build),
            kProjectVersion);
  // The product version keeps major and minor and sets release and build to zero, in both the
  // number and the text.
  EXPECT_EQ(ver->ProductVersionNumber(), (TVersionNumber{v.Major, v.Minor, 0, 0}));
  EXPECT_EQ(ver->ProductVersion(),
            std::to_string(v.Major) + "." + std::to_string(v.Minor) + ".0.0");
}

TEST_F(VersionFileTest, ReadsTheRunningProgramThroughItsModuleFileName) {
  const std::string self = ModuleFileName();
  // ModuleFileName gives the running program's path, compared with the canonical form of the path
  // the build passes in.
  EXPECT_EQ(fs::path(self), fs::canonical(MORVIK_TEST_SELF));
  TStVersionInfo ver(nullptr);
  ver.SetFileName(self);
  EXPECT_EQ(ver.FileVersion(), kProjectVersion);
  // The test program's own block has different texts from the versioned program's.
  EXPECT_EQ(ver.GetKeyValue("FileDescription"), "Brelvane");
  EXPECT_EQ(ver.GetKeyValue("OriginalFilename"), "Morvik");
}

TEST_F(VersionFileTest, StrippingKeepsTheBlock) {
  const fs::path copy = Copy(kVersionedProgram, "stripped");
  // --strip-all drops the symbol tables; the size check confirms that something was removed and
  // the block was still read.
  const std::string command = std::string(MORVIK_TEST_STRIP) + " --strip-all " + copy.string();
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  ASSERT_LT(fs::file_size(copy), fs::file_size(kVersionedProgram));
  TStVersionInfo ver(nullptr);
  ver.SetFileName(copy.string());
  EXPECT_EQ(ver.FileVersion(), kProjectVersion);
}

TEST_F(VersionFileTest, FilesWithoutAReadableBlockRaise) {
  WriteAll(dir_ / "text", {'1', '.', '0'});
  fs::create_directory(dir_ / "folder");
  struct Row {
    std::string file;
    std::string message;
  } rows[] = {
      {kUnversionedProgram, kUnversionedProgram + " has no version information"},
      {(dir_ / "text").string(), (dir_ / "text").string() + " is not an ELF file"},
      {(dir_ / "folder").string(), (dir_ / "folder").string() + " is not a regular file"},
      {(dir_ / "missing").string(), "Cannot open " + (dir_ / "missing").string()},
      {"", "No file name given"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    TStVersionInfo ver(nullptr);
    ver.SetFileName(r.file);
    // Both the text getter and the number getter must raise the same error.
    EXPECT_THAT(ErrorOf([&] { ver.FileVersion(); }), HasSubstr(r.message));
    EXPECT_THAT(ErrorOf([&] { ver.FileVersionNumber(); }), HasSubstr(r.message));
  }
}

TEST_F(VersionFileTest, CutOrCorruptedProgramsRaiseAClearError) {
  const std::vector<uint8_t> good = ReadAll(kVersionedProgram);
  const uint64_t shoff = Get(good, 0x28, 8);
  ASSERT_GT(shoff, 0u);
  std::vector<std::vector<uint8_t>> damaged;
  // Cuts at the empty file, inside the first bytes, inside the 64-bit header, at the middle, at
  // and past the section table, and one byte short of the end.
  for (uint64_t cut : {uint64_t{0}, uint64_t{3}, uint64_t{63}, good.size() / 2, shoff, shoff + 100,
                       uint64_t{good.size() - 1}})
    damaged.emplace_back(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut));
  // The block itself, found by its magic in the file.
  const std::string magic(kVersionBlockMagic);
  const auto at = std::search(good.begin(), good.end(), magic.begin(), magic.end());
  ASSERT_NE(at, good.end());
  const size_t blockAt = static_cast<size_t>(at - good.begin());
  // In DamagedBlocksRaise these offsets change the magic, the table count, the stated size and the
  // entry count; XOR with 0x5A always changes the byte.
  for (size_t offset : {size_t{0}, size_t{10}, size_t{12}, size_t{36}}) {
    std::vector<uint8_t> copy = good;
    copy[blockAt + offset] ^= 0x5A;
    damaged.push_back(std::move(copy));
  }
  for (size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE(i);
    const fs::path file = dir_ / ("damaged" + std::to_string(i));
    WriteAll(file, damaged[i]);
    TStVersionInfo ver(nullptr);
    ver.SetFileName(file.string());
    const std::string message = ErrorOf([&] { ver.FileVersion(); });
    EXPECT_THAT(message, HasSubstr(file.string()));
    // Depending on where the damage falls, the failure is reported either as a damaged block or as
    // not being an ELF file.
    EXPECT_THAT(message, ::testing::AnyOf(HasSubstr(" is damaged: "), HasSubstr("not an ELF")));
  }
}

TEST_F(VersionFileTest, ReadsEachFileNameOnceAndKeepsItsBlock) {
  const fs::path a = Copy(kVersionedProgram, "a");
  const fs::path b = Copy(kVersionedProgram, "b");
  TStVersionInfo ver(nullptr);
  ver.SetFileName(a.string());
  ASSERT_EQ(ver.FileVersion(), kProjectVersion);
  ver.SetFileName(b.string());
  ASSERT_EQ(ver.FileVersion(), kProjectVersion);

  // Both files lose their block: the names read before still give theirs.
  WriteAll(a, {'x'});
  // b no longer exists, yet its block is still served from what this component read before.
  fs::remove(b);
  ver.SetFileName(a.string());
  EXPECT_EQ(ver.FileVersion(), kProjectVersion);
  ver.SetFileName(b.string());
  EXPECT_EQ(ver.FileVersion(), kProjectVersion);

  // Another component has read nothing yet.
  TStVersionInfo other(nullptr);
  // A new component has not read a, so it reads the overwritten file and fails.
  other.SetFileName(a.string());
  EXPECT_THAT(ErrorOf([&] { other.FileVersion(); }), HasSubstr("not an ELF file"));

  // A failed read is not kept: the file is read again once it is there.
  const fs::path c = dir_ / "c";
  ver.SetFileName(c.string());
  // The failed open is not remembered: once c exists, the same name is read again and succeeds.
  EXPECT_THAT(ErrorOf([&] { ver.FileVersion(); }), HasSubstr("Cannot open"));
  fs::copy_file(kVersionedProgram, c);
  EXPECT_EQ(ver.FileVersion(), kProjectVersion);
}

TEST_F(VersionFileTest, DesignsCreateItByClassNameAndSetItsFileName) {
  RegisterShellClasses();
  // RegisterShellClasses must run first so that GetClass can find the class by name.
  const TClassInfo* cls = GetClass("TStVersionInfo");
  ASSERT_NE(cls, nullptr);
  ASSERT_TRUE(cls->CreateComponent);
  TComponent* created = cls->CreateComponent(&owner_);
  const TPropInfo* prop = GetPropInfo(created, "FileName");
  ASSERT_NE(prop, nullptr);
  ASSERT_EQ(prop->Kind(), TTypeKind::tkLString);
  // Setting the property through its type info must have the same effect as calling SetFileName,
  // as the following checks confirm.
  prop->SetStr(created, kVersionedProgram);
  auto* ver = dynamic_cast<TStVersionInfo*>(created);
  ASSERT_NE(ver, nullptr);
  EXPECT_EQ(ver->FileName(), kVersionedProgram);
  EXPECT_EQ(prop->GetStr(created), kVersionedProgram);
  EXPECT_EQ(ver->FileVersion(), kProjectVersion);
}

}  // namespace
}  // namespace morvik
