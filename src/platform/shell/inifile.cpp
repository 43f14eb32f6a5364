/*
 * Looks up one value in an ini file following the system's profile reader rules.
 * GetPrivateProfileString works out the path with ProfileFilePath, loads the whole file with
 * ReadProfileFile, and scans the text line by line with FindProfileString. If any of these steps
 * comes up empty, it returns the caller's default instead. TIniFile::ReadString makes that call
 * with its stored file name and directory, then caps the result's length. Nothing is kept between
 * calls, so each lookup reads the file again.
 */
#include "platform/shell/inifile.h"

#include <sys/stat.h>

#include <fstream>

#include "platform/core/sysutils.h"

namespace morvik {
namespace {

bool IsProfileBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\x1a';
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsProfileBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsProfileBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Cuts the next line off text (CR LF, LF or CR ends it).
std::string_view NextLine(std::string_view& text) {
  size_t end = 0;
  while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
  // A line with no CR or LF runs to the end of the text.
  const std::string_view line = text.substr(0, end);
  size_t next = end;
  if (next < text.size()) {
    const bool cr = text[next] == '\r';
    ++next;
    // Only CR directly followed by LF is merged into one line end, so "a\n\rb" gives "a", then an
    // empty line, then "b".
    if (cr && next < text.size() && text[next] == '\n') ++next;
  }
  // When no line end is found, next equals the size and text becomes empty, which ends the
  // caller's loop.
  text.remove_prefix(next);
  return line;
}

std::string StripQuotes(std::string_view value) {
  // The length test keeps a lone quote character as it is; "\"abc\"" gives abc, while "'abc\"" is
  // left unchanged.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

// The whole file when it is a regular file no larger than kIniMaxFileSize; a
// FIFO or a device would otherwise block or never end.
std::optional<std::string> ReadProfileFile(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file is accepted.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // Reading one byte past the limit shows that a file is too large without relying on st_size,
  // which can change between stat and the read.
  std::string content(kIniMaxFileSize + 1, '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  // A short read sets only eof and fail, which is expected here; just bad() means an I/O error.
  if (in.bad()) return std::nullopt;
  // gcount is the number of bytes actually read, so the buffer shrinks to the file's real length.
  content.resize(static_cast<size_t>(in.gcount()));
  if (content.size() > kIniMaxFileSize) return std::nullopt;
  return content;
}

}  // namespace

std::optional<std::string> FindProfileString(std::string_view content, std::string_view section,
                                             std::string_view key) {
  if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
  section = TrimRight(TrimLeft(section));
  key = TrimRight(TrimLeft(key));
  bool inSection = false;
  while (!content.empty()) {
    const std::string_view line = TrimLeft(NextLine(content));
    if (!line.empty() && line.front() == '[') {
      // The last "]" closes the name, so "[a]b]" names section "a]b", and "[]" names the empty
      // section. A "[" line with no "]" falls through and is read as an entry.
      const size_t close = line.rfind(']');
      if (close != std::string_view::npos) {
        // Only the first section of the name counts: leaving it ends the search.
        if (inSection) return std::nullopt;
        // close is at least 1 here, so close - 1 cannot wrap.
        inSection = SameText(line.substr(1, close - 1), section);
        continue;
      }
    }
    if (!inSection) continue;
    // Trailing blanks are removed here, so the value needs only its leading blanks trimmed.
    const std::string_view entry = TrimRight(line);
    // The first "=" splits the line, so "a=b=c" has key a and value "b=c".
    const size_t eq = entry.find('=');
    const std::string_view name =
        eq == std::string_view::npos ? entry : TrimRight(entry.substr(0, eq));
    if (!SameText(name, key)) continue;
    if (eq == std::string_view::npos) return std::string();
    return StripQuotes(TrimLeft(entry.substr(eq + 1)));
  }
  return std::nullopt;
}

std::optional<std::string> ProfileFilePath(std::string_view fileName, std::string_view windowsDir) {
  // A relative name such as "conf/x.ini" also counts as a path and is used as given.
  if (fileName.find('/') != std::string_view::npos) return std::string(fileName);
  if (windowsDir.empty() || fileName.empty()) return std::nullopt;
  std::string path(windowsDir);
  // "/etc" with "x.ini" gives "/etc/x.ini"; "/etc/" gets no second slash.
  if (path.back() != '/') path += '/';
  path += fileName;
  return path;
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue, std::string_view fileName,
                                    std::string_view windowsDir) {
  if (const auto path = ProfileFilePath(fileName, windowsDir)) {
    if (const auto content = ReadProfileFile(*path)) {
      if (auto value = FindProfileString(*content, section, key)) return std::move(*value);
    }
  }
  while (!defaultValue.empty() && defaultValue.back() == ' ') defaultValue.remove_suffix(1);
  // Only spaces were removed from the end of the default above, not tabs or other blanks: "none  "
  // gives "none".
  return std::string(defaultValue);
}

std::string TIniFile::ReadString(std::string_view section, std::string_view ident,
                                 std::string_view defaultValue) const {
  std::string value = GetPrivateProfileString(section, ident, defaultValue, fileName_, windowsDir_);
  // The cap applies to the default as well as to a value found in the file.
  if (value.size() > kIniMaxValueLength) value.resize(kIniMaxValueLength);
  return value;
}

}  // namespace morvik
