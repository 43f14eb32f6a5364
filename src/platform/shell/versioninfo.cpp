/*
 * Reads the version block of a program file once per file name and answers every later question
 * about that file from the kept block. A failed read throws before anything is stored, so it is
 * retried on the next call. It also finds the running program's path by reading the process's own
 * executable link.
 */
#include "platform/shell/versioninfo.h"

#include <unistd.h>

#include <vector>

namespace morvik {

MORVIK_IMPLEMENT_CLASS(TStVersionInfo, TComponent) {
  c.Property("FileName", &TStVersionInfo::FileName, &TStVersionInfo::SetFileName);
}

void RegisterShellClasses() {
  RegisterClasses<TStVersionInfo>();
}

const TVersionBlock& TStVersionInfo::Block() const {
  // A file name seen before is served from the cache, even when that file has since changed on
  // disk.
  if (auto it = cache_.find(fileName_); it != cache_.end()) return *it->second;
  if (fileName_.empty()) throw EVersionInfoError("No file name given for the version information");
  TFileByteSource file(fileName_);
  auto block = std::make_shared<const TVersionBlock>(ReadVersionBlock(file, fileName_));
  return *cache_.emplace(fileName_, std::move(block)).first->second;
}

std::string TStVersionInfo::GetKeyValue(std::string_view name) const {
  return Block().Tables.front().Find(name).value_or(std::string());
}

std::string ModuleFileName() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    // readlink does not add a terminator and fills the whole buffer when the path is too long, so
    // a result equal to the size counts as cut. For example, 256 bytes read into 256 leads to a
    // retry with 512, and so on up to 64 KiB.
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    // The path may have been cut: try again with more room.
    if (buffer.size() >= 64 * 1024) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace morvik
