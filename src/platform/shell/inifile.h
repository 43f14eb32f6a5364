// Ini files read with the system's profile lookup rules, over a directory that
// stands for the Windows directory: a file name without a directory part is
// looked up there, as the system does with the names it is given.
//
//   TIniFile ini("opera.ini", WindowsDir);                  // WindowsDir: a directory
//   std::string server = ini.ReadString("Proxy", "HTTP server", "none");
//   // the section "[PROXY]" and the key "HTTP SERVER=" match: case is ignored
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace morvik {

// The largest ini file read; a larger one counts as unreadable, like a missing
// one, so its lookups give their defaults.
inline constexpr std::size_t kIniMaxFileSize = 4u * 1024u * 1024u;

// The text TIniFile::ReadString can give back at most: the platform reads
// through a buffer of 2048 characters, one of them the terminating NUL.
inline constexpr std::size_t kIniMaxValueLength = 2047;

// The lookup inside a file's content, as the system's profile reader does it:
//   - lines end at CR LF, LF or CR; a UTF-8 byte order mark at the start is skipped;
//   - blanks (space, tab, CR, LF, VT, FF and the DOS end-of-file mark 0x1A) are
//     skipped at the start of every line and removed at its end;
//   - a line starting with "[" and holding a "]" starts a section, named by the
//     text between the "[" and the last "]", untrimmed;
//   - any other line inside a section is an entry: the key is the text before the
//     first "=" with the blanks before the "=" removed, the value the text after
//     it with the blanks after the "=" removed; a line without "=" is a key with
//     an empty value; lines before the first section belong to no section;
//   - section and key are trimmed of blanks and compared ignoring ASCII case; only
//     the first section of that name is searched, and its first matching entry wins;
//   - a value that starts and ends with the same quote (" or '), two characters
//     or more, loses both.
// Returns nothing when the section or the key is not there.
std::optional<std::string> FindProfileString(std::string_view content, std::string_view section,
                                             std::string_view key);

// Where the system reads a profile file named fileName: fileName itself when it
// holds a "/", otherwise the file of that name in windowsDir (nothing when
// windowsDir is empty).
std::optional<std::string> ProfileFilePath(std::string_view fileName, std::string_view windowsDir);

// The system call: the value found, or defaultValue with its trailing spaces
// removed when the file, the section or the key is missing or the file cannot be
// read (not a regular file, unreadable, larger than kIniMaxFileSize).
std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue, std::string_view fileName,
                                    std::string_view windowsDir);

// The platform's ini file object, reading only. Each read opens the file anew,
// so a change on disk is seen at the next read.
class TIniFile {
 public:
  explicit TIniFile(std::string fileName, std::string windowsDir = {})
      : fileName_(std::move(fileName)), windowsDir_(std::move(windowsDir)) {}

  const std::string& FileName() const { return fileName_; }

  // GetPrivateProfileString, cut to kIniMaxValueLength characters.
  std::string ReadString(std::string_view section, std::string_view ident,
                         std::string_view defaultValue) const;

 private:
  std::string fileName_;    // as given; may carry no directory
  std::string windowsDir_;  // stands for the Windows directory
};

}  // namespace morvik
