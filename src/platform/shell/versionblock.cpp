/*
 * Reads a program's version block back out of its ELF file. ElfReader walks the ELF header and the
 * section header table through a TByteSource and extracts the bytes of one named section, checking
 * every offset and size against the source's size. ParseVersionBlock decodes those bytes with
 * BlockCursor, which refuses any read beyond the span it was given. ReadVersionBlock chains the
 * two steps and treats a missing section as an error. TMemoryByteSource serves bytes from a
 * buffer, and TFileByteSource from a regular file whose size is fixed when it is opened. Every
 * failure raises EVersionInfoError naming the file.
 */
#include "platform/shell/versionblock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace morvik {
namespace {

// --- bounded little-endian reading of the block ------------------------------

class BlockCursor {
 public:
  // Reads fields in order starting at offset 0. Each read calls Need first, so damaged input
  // raises an error instead of reading past the span.
  BlockCursor(std::span<const uint8_t> bytes, std::string_view what) : bytes_(bytes), what_(what) {}

  std::size_t Offset() const { return pos_; }
  void Skip(std::size_t n) {
    Need(n);
    pos_ += n;
  }
  uint16_t U16() {
    Need(2);
    // The low byte comes first: the bytes 3C 00 give 60.
    const uint16_t v = static_cast<uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  uint32_t U32() {
    // The low half is read in its own statement so that it is surely taken before the high half;
    // the bytes 3C 00 00 00 give 60.
    const uint32_t lo = U16();
    return lo | (static_cast<uint32_t>(U16()) << 16);
  }
  TVersionNumber Number() {
    TVersionNumber n;
    n.Major = U16();
    n.Minor = U16();
    n.Release = U16();
    n.Build = U16();
    return n;
  }
  std::string Text() {
    // A counted text: the bytes 0B 00 followed by 11 bytes give "FileVersion".
    const std::size_t n = U16();
    Need(n);
    std::string s(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
    pos_ += n;
    return s;
  }
  [[noreturn]] void Fail(const char* reason) const {
    throw EVersionInfoError(std::string(what_) + " is damaged: " + reason);
  }

 private:
  void Need(std::size_t n) const {
    // Comparing against size - pos_ cannot wrap for a large n, because pos_ never passes the size:
    // every advance is checked first.
    if (n > bytes_.size() - pos_) Fail("the version block is cut short");
  }

  std::span<const uint8_t> bytes_;  // the block alone, cut to its stated size
  std::string_view what_;
  std::size_t pos_ = 0;
};

// --- the ELF file's section headers ------------------------------------------

// The fields of the ELF header and of a section header that the search needs,
// at their offsets for each class (32 and 64 bits).
struct ElfLayout {
  std::size_t headerSize;
  std::size_t shoff, shoffSize;
  std::size_t shentsizeAt, shnumAt, shstrndxAt;
  std::size_t sectionSize;  // the smallest valid e_shentsize
  std::size_t nameAt, typeAt, offsetAt, sizeAt, linkAt, wordSize;
};

// The values are in field order. A 32-bit header is 52 bytes, its section table offset is 4 bytes
// at 0x20, and each section header is 40 bytes with 4-byte offset and size fields.
constexpr ElfLayout kElf32{52, 0x20, 4, 0x2E, 0x30, 0x32, 40, 0, 4, 16, 20, 24, 4};
constexpr ElfLayout kElf64{64, 0x28, 8, 0x3A, 0x3C, 0x3E, 64, 0, 4, 24, 32, 40, 8};

// SHT_NOBITS, the section type that takes no space in the file.
constexpr uint32_t kShtNobits = 8;
// SHN_XINDEX: the real section-name table index sits in section 0's link field.
constexpr uint16_t kShnXindex = 0xFFFF;
// Section tables beyond this count are taken for damage: real programs have a
// few dozen sections, and the bound keeps the walk over the headers short.
constexpr uint64_t kMaxSections = 1u << 16;
// The longest section-name table read whole; real ones are a few hundred bytes.
constexpr uint64_t kMaxNameTable = 1u << 20;

struct Section {
  uint32_t name = 0;
  uint32_t type = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  uint32_t link = 0;
};

class ElfReader {
 public:
  ElfReader(const TByteSource& source, std::string_view what) : src_(source), what_(what) {}

  // ReadHeader must run first, because SectionAt depends on the layout and table fields it sets.
  std::optional<std::vector<uint8_t>> Find(std::string_view wanted, std::size_t maxSize) {
    ReadHeader();
    if (shoff_ == 0) return std::nullopt;  // no section table: nothing named
    const Section first = SectionAt(0);
    uint64_t count = shnum_;
    // Under the ELF extended numbering rule, a zero e_shnum means the real count is stored in
    // section 0's size field.
    if (count == 0) count = first.size;  // extended numbering
    uint64_t strndx = shstrndx_;
    if (strndx == kShnXindex) strndx = first.link;
    // Bounding the count first keeps count * shentsize_ at or below 65536 * 65535, so the product
    // below cannot overflow.
    if (count > kMaxSections) Fail("too many sections");
    if (shentsize_ < layout_->sectionSize) Fail("section headers too small");
    if (!Within(shoff_, count * shentsize_)) Fail("section headers beyond the end of the file");
    if (strndx >= count) Fail("no section-name table");

    const Section names = SectionAt(strndx);
    if (names.size > kMaxNameTable) Fail("section-name table too large");
    const std::vector<uint8_t> table = Bytes(names, "section-name table");

    for (uint64_t i = 0; i < count; ++i) {
      const Section s = SectionAt(i);
      // The first section with the name wins; later ones are never looked at.
      if (!NameIs(table, s.name, wanted)) continue;
      if (s.type == kShtNobits) Fail("the version section has no bytes in the file");
      if (s.size > maxSize) Fail("the version section is too large");
      return Bytes(s, "version section");
    }
    return std::nullopt;
  }

 private:
  [[noreturn]] void Fail(const char* reason) const {
    throw EVersionInfoError(std::string(what_) + " is damaged: " + reason);
  }

  bool Within(uint64_t offset, uint64_t size) const {
    // offset is checked against the size before the subtraction, so the sum offset + size is never
    // formed and cannot wrap.
    return offset <= src_.Size() && size <= src_.Size() - offset;
  }

  void Read(uint64_t offset, void* buffer, std::size_t n) const {
    if (!src_.ReadAt(offset, buffer, n)) Fail("cut short");
  }

  // The value is built most significant byte first. For little-endian input that is p[size-1]
  // first, so the bytes 34 12 give 0x1234.
  uint64_t Field(const uint8_t* p, std::size_t size) const {
    uint64_t v = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const std::size_t at = bigEndian_ ? i : size - 1 - i;
      v = (v << 8) | p[at];
    }
    return v;
  }

  void ReadHeader() {
    uint8_t ident[16];
    if (src_.Size() < sizeof ident || !src_.ReadAt(0, ident, sizeof ident) ||
        std::memcmp(ident,
                    "\x7F"
                    "ELF",
                    4) != 0)
      throw EVersionInfoError(std::string(what_) + " is not an ELF file");
    // EI_CLASS: 1 means 32-bit and 2 means 64-bit.
    if (ident[4] == 1)
      layout_ = &kElf32;
    else if (ident[4] == 2)
      layout_ = &kElf64;
    else
      Fail("unknown ELF class");
    if (ident[5] != 1 && ident[5] != 2) Fail("unknown ELF byte order");
    bigEndian_ = ident[5] == 2;
    // EI_VERSION must be 1, the current ELF version.
    if (ident[6] != 1) Fail("unknown ELF version");

    uint8_t h[64];
    // h holds 64 bytes, which is enough for either header size.
    Read(0, h, layout_->headerSize);
    shoff_ = Field(h + layout_->shoff, layout_->shoffSize);
    shentsize_ = static_cast<uint16_t>(Field(h + layout_->shentsizeAt, 2));
    shnum_ = static_cast<uint16_t>(Field(h + layout_->shnumAt, 2));
    shstrndx_ = static_cast<uint16_t>(Field(h + layout_->shstrndxAt, 2));
  }

  Section SectionAt(uint64_t index) const {
    // shentsize_ may exceed the fields read; only the known prefix is used.
    if (shentsize_ < layout_->sectionSize) Fail("section headers too small");
    // Rejects any index where shoff_ + index * shentsize_ would exceed the range of uint64_t.
    if (index > (std::numeric_limits<uint64_t>::max() - shoff_) / shentsize_)
      Fail("section headers beyond the end of the file");
    const uint64_t at = shoff_ + index * shentsize_;
    if (!Within(at, layout_->sectionSize)) Fail("section headers beyond the end of the file");
    // 64 bytes covers sectionSize for both classes.
    uint8_t h[64];
    Read(at, h, layout_->sectionSize);
    const std::size_t w = layout_->wordSize;
    Section s;
    s.name = static_cast<uint32_t>(Field(h + layout_->nameAt, 4));
    s.type = static_cast<uint32_t>(Field(h + layout_->typeAt, 4));
    s.offset = Field(h + layout_->offsetAt, w);
    s.size = Field(h + layout_->sizeAt, w);
    s.link = static_cast<uint32_t>(Field(h + layout_->linkAt, 4));
    return s;
  }

  std::vector<uint8_t> Bytes(const Section& s, const char* which) const {
    // The section must fit inside the file before its buffer is allocated, so a damaged size
    // cannot ask for more memory than the file's size.
    if (!Within(s.offset, s.size))
      throw EVersionInfoError(std::string(what_) + " is damaged: " + which +
                              " beyond the end of the file");
    std::vector<uint8_t> bytes(static_cast<std::size_t>(s.size));
    Read(s.offset, bytes.data(), bytes.size());
    return bytes;
  }

  static bool NameIs(const std::vector<uint8_t>& table, uint32_t at, std::string_view wanted) {
    // The name must end with its NUL inside the table.
    if (at >= table.size() || table.size() - at <= wanted.size()) return false;
    return std::memcmp(table.data() + at, wanted.data(), wanted.size()) == 0 &&
           table[at + wanted.size()] == 0;
  }

  // The source is held by reference and must outlive the reader.
  const TByteSource& src_;
  std::string_view what_;
  const ElfLayout* layout_ = nullptr;
  bool bigEndian_ = false;
  uint64_t shoff_ = 0;
  uint16_t shentsize_ = 0;
  uint16_t shnum_ = 0;
  uint16_t shstrndx_ = 0;
};

}  // namespace

std::vector<uint8_t> EncodeVersionBlock(const TVersionBlockContent& content) {
  // VersionBlockSize raises on content that breaks the layout's limits before anything is
  // allocated or written.
  std::vector<uint8_t> bytes(VersionBlockSize(content));
  WriteVersionBlock(content, bytes.data());
  return bytes;
}

std::optional<std::string> TVersionStringTable::Find(std::string_view name) const {
  for (const auto& [key, value] : Entries)
    if (SameText(key, name)) return value;
  return std::nullopt;
}

TVersionBlock ParseVersionBlock(std::span<const uint8_t> bytes, std::string_view what) {
  // head spans the whole section, and is used for the header and for error messages.
  BlockCursor head(bytes, what);
  // The size test comes first, so the comparison and the header reads below stay inside the bytes.
  if (bytes.size() < kVersionBlockHeaderSize ||
      std::memcmp(bytes.data(), kVersionBlockMagic.data(), kVersionBlockMagic.size()) != 0)
    head.Fail("no version block at the start of its section");
  head.Skip(kVersionBlockMagic.size());
  if (head.U16() != kVersionBlockLayout) head.Fail("unknown version block layout");
  const uint16_t tableCount = head.U16();
  if (tableCount == 0) head.Fail("the version block has no string table");
  // A 60-byte block in a 64-byte section passes; the 4 bytes after it are padding and are ignored.
  const uint32_t size = head.U32();
  if (size < kVersionBlockHeaderSize || size > bytes.size())
    head.Fail("the version block's size does not match its section");

  TVersionBlock block;
  // Both numbers sit inside the first 32 bytes, which are known to be present.
  block.FileVersion = head.Number();
  block.ProductVersion = head.Number();
  // The tables are read from the block alone, so that nothing past its stated
  // size is taken for a part of it.
  BlockCursor body(bytes.first(size), what);
  body.Skip(kVersionBlockHeaderSize);
  for (uint16_t t = 0; t < tableCount; ++t) {
    TVersionStringTable& table = block.Tables.emplace_back();
    table.Language = body.U16();
    table.CodePage = body.U16();
    const uint16_t entryCount = body.U16();
    for (uint16_t e = 0; e < entryCount; ++e) {
      std::string name = body.Text();
      std::string value = body.Text();
      table.Entries.emplace_back(std::move(name), std::move(value));
    }
  }
  if (body.Offset() != size) head.Fail("the version block has bytes after its last entry");
  return block;
}

bool TMemoryByteSource::ReadAt(uint64_t offset, void* buffer, std::size_t n) const {
  if (offset > bytes_.size() || n > bytes_.size() - offset) return false;
  // memcpy is skipped for n == 0, where the pointers may be null.
  if (n != 0) std::memcpy(buffer, bytes_.data() + offset, n);
  return true;
}

TFileByteSource::TFileByteSource(std::string fileName) : name_(std::move(fileName)) {
  // O_CLOEXEC keeps the descriptor from being inherited by programs started with exec.
  fd_ = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw EVersionInfoError("Cannot open " + name_ + ": " + std::strerror(errno));
  struct stat st {};
  // fstat checks the file that was actually opened, not the path, which could be replaced in
  // between.
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd_);
    throw EVersionInfoError(name_ + " is not a regular file");
  }
  // The size is taken once here. ReadAt bounds every read by it, and a file that later shrinks
  // shows up as a failed read.
  size_ = static_cast<uint64_t>(st.st_size);
}

TFileByteSource::~TFileByteSource() {
  ::close(fd_);
}

bool TFileByteSource::ReadAt(uint64_t offset, void* buffer, std::size_t n) const {
  if (offset > size_ || n > size_ - offset) return false;
  auto* out = static_cast<uint8_t*>(buffer);
  while (n > 0) {
    // pread leaves the descriptor's file position alone, so reads do not depend on one another's
    // order and ReadAt can stay const.
    const ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // the file shrank since it was opened, or an I/O error
    out += got;
    n -= static_cast<std::size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

std::optional<std::vector<uint8_t>> ReadElfSection(const TByteSource& source, std::string_view name,
                                                   std::string_view what, std::size_t maxSize) {
  // The reader is a temporary, so each call reads the ELF header again.
  return ElfReader(source, what).Find(name, maxSize);
}

TVersionBlock ReadVersionBlock(const TByteSource& source, std::string_view what) {
  std::optional<std::vector<uint8_t>> section =
      ReadElfSection(source, kVersionSectionName, what, kMaxVersionBlockSize);
  // A file that is ELF but has no version section ends up here; a damaged ELF file raised an error
  // earlier.
  if (!section) throw EVersionInfoError(std::string(what) + " has no version information");
  return ParseVersionBlock(*section, what);
}

}  // namespace morvik
