// The version reader component: the version information of a program file,
// taken from the version block the build puts into the file (versionblock.h).
// A form's design names it (verMain, verHelp) and sets nothing; the code sets
// FileName before asking for a text.
//
//   verHelp->SetFileName(ModuleFileName());
//   lblVersion->SetCaption(verHelp->FileVersion());   // "1.0.0.39"; raises
//                                                     // EVersionInfoError without a block
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/classes.h"
#include "platform/shell/versionblock.h"

namespace morvik {

// Published: FileName.
class TStVersionInfo : public TComponent {
  MORVIK_CLASS(TStVersionInfo, TComponent)
 public:
  explicit TStVersionInfo(TComponent* owner) : TComponent(owner) {}

  const std::string& FileName() const { return fileName_; }
  // Names the file the other members read. A name read before is not read
  // again: its block is kept for the component's lifetime.
  void SetFileName(const std::string& name) { fileName_ = name; }

  // Each of the following reads the named file's block the first time it is
  // needed and raises EVersionInfoError when the file has none (no file name,
  // a missing or unreadable file, not ELF, no block, a damaged file or block).
  // A failed read is tried again at the next call.

  // The entry of the first translation's string table; empty when that table
  // has no entry of the name (matched ignoring ASCII case).
  std::string GetKeyValue(std::string_view name) const;
  std::string FileVersion() const { return GetKeyValue("FileVersion"); }
  std::string ProductVersion() const { return GetKeyValue("ProductVersion"); }
  std::string CompanyName() const { return GetKeyValue("CompanyName"); }
  std::string ProductName() const { return GetKeyValue("ProductName"); }

  // The fixed part: four 16-bit numbers each.
  TVersionNumber FileVersionNumber() const { return Block().FileVersion; }
  TVersionNumber ProductVersionNumber() const { return Block().ProductVersion; }

  // The first translation: language identifier and code page.
  uint16_t Language() const { return Block().Tables.front().Language; }
  uint16_t CodePage() const { return Block().Tables.front().CodePage; }
  int LanguageCount() const { return static_cast<int>(Block().Tables.size()); }

  // The whole block of the named file.
  const TVersionBlock& Block() const;

 private:
  std::string fileName_;
  // Blocks read so far, by file name as given; filled by Block() only.
  mutable std::map<std::string, std::shared_ptr<const TVersionBlock>, std::less<>> cache_;
};

// The running program's file, its full path (the platform's module file name
// of the process); empty when the system cannot tell.
std::string ModuleFileName();

// Makes the shell's components known to designs by class name.
void RegisterShellClasses();

}  // namespace morvik
