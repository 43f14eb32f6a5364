#include "platform/core/helperprogram.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>

#ifndef MORVIK_BIN_TO_LIBEXEC
#define MORVIK_BIN_TO_LIBEXEC "../libexec/brelvane"
#endif
#ifndef MORVIK_LIBEXEC_DIR
#define MORVIK_LIBEXEC_DIR "/usr/local/libexec/brelvane"
#endif

namespace morvik {

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

namespace {

std::string ProgramDir() {
  std::array<char, 4096> buf{};
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  std::string exe(buf.data(), static_cast<std::size_t>(n));
  const std::size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

// The first of the helper places holding `name` that `usable` accepts.
std::string FindHelperFile(std::string_view name, bool (*usable)(const std::string&),
                           std::string* why) {
  const std::string file(name);
  std::string candidates[3];
  int count = 0;
  if (const std::string dir = ProgramDir(); !dir.empty()) {
    candidates[count++] = dir + "/" + file;
    candidates[count++] = dir + "/" MORVIK_BIN_TO_LIBEXEC "/" + file;
  }
  candidates[count++] = MORVIK_LIBEXEC_DIR "/" + file;
  std::string tried;
  for (int i = 0; i < count; ++i) {
    if (usable(candidates[i])) return candidates[i];
    tried += (tried.empty() ? "" : ", ") + candidates[i];
  }
  if (why) *why = file + " not found (looked for " + tried + ")";
  return {};
}

bool IsReadableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

}  // namespace

std::string FindHelperProgram(std::string_view name, std::string* why) {
  return FindHelperFile(name, &IsExecutableFile, why);
}

std::string FindHelperLibrary(std::string_view name, std::string* why) {
  return FindHelperFile(name, &IsReadableFile, why);
}

}  // namespace morvik
