// The version block: the program file's version information (fixed version
// numbers and a string table per translation), kept in its own ELF section,
// ".morvik_version", and read back from the file. The build writes it with
// morvik_add_version_block() (cmake/MorvikVersion.cmake); TStVersionInfo reads it.
//
// Layout. Every number is little-endian; texts are UTF-8, counted, without NUL.
//
//   offset  size  field
//   ------  ----  ------------------------------------------------------------
//        0     8  magic: the bytes "MORVKVER"
//        8     2  layout version: 1
//       10     2  T, the number of string tables (translations), 1 or more
//       12     4  size of the whole block in bytes, this header included
//       16     8  fixed file version: major, minor, release, build (2 bytes each)
//       24     8  fixed product version: major, minor, release, build
//       32     -  T string tables, one after the other, each:
//                   +0  2  language identifier (0x0409: English, United States)
//                   +2  2  code page (0x04E4: 1252)
//                   +4  2  E, the number of entries
//                   +6  -  E entries, each: name length n (2), the n bytes of
//                          the name, value length v (2), the v bytes of the value
//   The block ends right after the last entry of the last table: its size
//   field must say exactly that. The section may hold padding after it.
//
// Worked example: file version 1.2.0.7, product version 1.2.0.0, one table
// (0x0409, 0x04E4) with the single entry FileVersion = "1.2.0.7", 60 bytes:
//
//   00: 4D 4F 52 56 4B 56 45 52                "MORVKVER"
//   08: 01 00  01 00  3C 00 00 00              layout 1, one table, 60 bytes
//   10: 01 00 02 00 00 00 07 00                file version 1.2.0.7
//   18: 01 00 02 00 00 00 00 00                product version 1.2.0.0
//   20: 09 04  E4 04  01 00                    language, code page, one entry
//   26: 0B 00 46 69 6C 65 56 65 72 73 69 6F 6E  11, "FileVersion"
//   33: 07 00 31 2E 32 2E 30 2E 37              7, "1.2.0.7"
//
// Usage:
//   TFileByteSource file("/usr/bin/brelvane");          // raises EVersionInfoError
//   TVersionBlock block = ReadVersionBlock(file, file.Name());
//   block.Tables[0].Find("FileVersion");                // "1.0.0.39"
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/sysutils.h"

namespace morvik {

// Raised when a file's version block cannot be read: the file is missing or
// not a regular file, is not ELF, has no block, or its ELF structure or its
// block is damaged. The message names the file.
MORVIK_EXCEPTION(EVersionInfoError, Exception);

inline constexpr std::string_view kVersionSectionName = ".morvik_version";
inline constexpr std::string_view kVersionBlockMagic = "MORVKVER";
inline constexpr uint16_t kVersionBlockLayout = 1;
inline constexpr std::size_t kVersionBlockHeaderSize = 32;
// A larger section is taken for damage: the real block is well under 1 KiB.
inline constexpr std::size_t kMaxVersionBlockSize = 64 * 1024;

// Four 16-bit parts, most significant first, as the platform's fixed version
// information holds them.
struct TVersionNumber {
  uint16_t Major = 0;
  uint16_t Minor = 0;
  uint16_t Release = 0;
  uint16_t Build = 0;
  friend bool operator==(const TVersionNumber&, const TVersionNumber&) = default;
};

// --- writing (constant-evaluated by the generated source of the build) -----

struct TVersionEntry {
  std::string_view Name;
  std::string_view Value;
};

struct TVersionStringTableContent {
  uint16_t Language = 0;
  uint16_t CodePage = 0;
  std::span<const TVersionEntry> Entries;
};

struct TVersionBlockContent {
  TVersionNumber FileVersion;
  TVersionNumber ProductVersion;
  std::span<const TVersionStringTableContent> Tables;
};

namespace version_detail {

constexpr std::size_t CountedTextSize(std::string_view text) {
  // A text that does not fit its 2-byte count stops the build (or raises).
  if (text.size() > 0xFFFF) throw EVersionInfoError("A version text is longer than 65535 bytes");
  return 2 + text.size();
}

constexpr uint8_t* Put16(uint8_t* out, uint32_t v) {
  out[0] = static_cast<uint8_t>(v & 0xFF);
  out[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
  return out + 2;
}

constexpr uint8_t* Put32(uint8_t* out, uint32_t v) {
  return Put16(Put16(out, v & 0xFFFF), v >> 16);
}

constexpr uint8_t* PutNumber(uint8_t* out, const TVersionNumber& n) {
  return Put16(Put16(Put16(Put16(out, n.Major), n.Minor), n.Release), n.Build);
}

constexpr uint8_t* PutText(uint8_t* out, std::string_view text) {
  out = Put16(out, static_cast<uint32_t>(text.size()));
  for (char c : text) *out++ = static_cast<uint8_t>(c);
  return out;
}

}  // namespace version_detail

// The size of the block that content describes.
constexpr std::size_t VersionBlockSize(const TVersionBlockContent& content) {
  if (content.Tables.empty() || content.Tables.size() > 0xFFFF)
    throw EVersionInfoError("A version block needs 1 to 65535 string tables");
  std::size_t size = kVersionBlockHeaderSize;
  for (const TVersionStringTableContent& t : content.Tables) {
    if (t.Entries.size() > 0xFFFF)
      throw EVersionInfoError("A string table holds at most 65535 entries");
    size += 6;
    for (const TVersionEntry& e : t.Entries)
      size += version_detail::CountedTextSize(e.Name) + version_detail::CountedTextSize(e.Value);
  }
  if (size > kMaxVersionBlockSize) throw EVersionInfoError("A version block is too large");
  return size;
}

// Writes the block into out, which has room for VersionBlockSize(content) bytes.
constexpr void WriteVersionBlock(const TVersionBlockContent& content, uint8_t* out) {
  using namespace version_detail;
  for (char c : kVersionBlockMagic) *out++ = static_cast<uint8_t>(c);
  out = Put16(out, kVersionBlockLayout);
  out = Put16(out, static_cast<uint32_t>(content.Tables.size()));
  out = Put32(out, static_cast<uint32_t>(VersionBlockSize(content)));
  out = PutNumber(out, content.FileVersion);
  out = PutNumber(out, content.ProductVersion);
  for (const TVersionStringTableContent& t : content.Tables) {
    out = Put16(out, t.Language);
    out = Put16(out, t.CodePage);
    out = Put16(out, static_cast<uint32_t>(t.Entries.size()));
    for (const TVersionEntry& e : t.Entries) out = PutText(PutText(out, e.Name), e.Value);
  }
}

// The block as a constant: N is VersionBlockSize(content).
template <std::size_t N>
constexpr std::array<uint8_t, N> EncodeVersionBlock(const TVersionBlockContent& content) {
  std::array<uint8_t, N> bytes{};
  if (VersionBlockSize(content) != N) throw EVersionInfoError("Wrong version block size");
  WriteVersionBlock(content, bytes.data());
  return bytes;
}

std::vector<uint8_t> EncodeVersionBlock(const TVersionBlockContent& content);

// --- reading ----------------------------------------------------------------

// One translation's string table, entries in stored order.
struct TVersionStringTable {
  uint16_t Language = 0;
  uint16_t CodePage = 0;
  std::vector<std::pair<std::string, std::string>> Entries;

  // The value of the first entry whose name matches, ignoring ASCII case.
  std::optional<std::string> Find(std::string_view name) const;
};

struct TVersionBlock {
  TVersionNumber FileVersion;
  TVersionNumber ProductVersion;
  std::vector<TVersionStringTable> Tables;  // never empty
};

// Decodes a block (the section's bytes; padding after the block is ignored).
// Raises EVersionInfoError "<what> is damaged: <reason>" for bytes that do not
// follow the layout; what names the file in the message.
TVersionBlock ParseVersionBlock(std::span<const uint8_t> bytes, std::string_view what);

// Random access to the bytes of a file (or of a buffer, for tests and fuzzers).
class TByteSource {
 public:
  virtual ~TByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Reads exactly n bytes at offset; false when they are not all there.
  virtual bool ReadAt(uint64_t offset, void* buffer, std::size_t n) const = 0;
};

class TMemoryByteSource final : public TByteSource {
 public:
  explicit TMemoryByteSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(uint64_t offset, void* buffer, std::size_t n) const override;

 private:
  std::span<const uint8_t> bytes_;
};

// A regular file opened for reading; raises EVersionInfoError when it cannot
// be opened or is not a regular file (a FIFO would block the reader).
class TFileByteSource final : public TByteSource {
 public:
  explicit TFileByteSource(std::string fileName);
  ~TFileByteSource() override;
  TFileByteSource(const TFileByteSource&) = delete;
  TFileByteSource& operator=(const TFileByteSource&) = delete;

  const std::string& Name() const { return name_; }
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, void* buffer, std::size_t n) const override;

 private:
  std::string name_;
  int fd_ = -1;
  uint64_t size_ = 0;
};

// The bytes of the first section called name in an ELF file (32 or 64 bits,
// either byte order), read through the section header table; nothing when no
// section has the name. Every offset and size read from the file is checked
// against the file's size before use. Raises EVersionInfoError when the
// source is not ELF or its section headers are damaged; what names the file.
std::optional<std::vector<uint8_t>> ReadElfSection(const TByteSource& source, std::string_view name,
                                                   std::string_view what, std::size_t maxSize);

// The version block of an ELF file: ReadElfSection + ParseVersionBlock;
// raises EVersionInfoError "... has no version information" without the section.
TVersionBlock ReadVersionBlock(const TByteSource& source, std::string_view what);

}  // namespace morvik
