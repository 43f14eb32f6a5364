// .reg text, the exchange format of registry editors: export a key tree as
// REGEDIT4 text (UTF-8 here), import REGEDIT4 or version 5 text (UTF-8, or
// UTF-16LE with its byte order mark).
//
//   std::string text;
//   ExportRegFile(HKEY_CURRENT_USER, "Software\\Velmarin", text);
//   std::string error;
//   if (!ImportRegFile(text, error)) std::fputs(error.c_str(), stderr);
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace morvik {

// "HKEY_CURRENT_USER" or "HKCU", "HKEY_LOCAL_MACHINE" or "HKLM", ignoring case.
bool ParseRootName(std::string_view name, HKEY& root);
const char* RootName(HKEY root);  // the long form; "" for another handle

enum class RegFileFormat {
  kRegedit4,       // "REGEDIT4", UTF-8 text, LF line ends
  kVersion5Utf16,  // "Windows Registry Editor Version 5.00", UTF-16LE with its byte order
                   // mark, CR LF line ends; hex(1), hex(2) and hex(7) data in UTF-16LE
};

// Appends, after the format's header line, one section per key from (root,
// path) down (sub-keys in enumeration order), each with its values:
// "name"="text" for a string with one final NUL and no line breaks,
// dword:%08x, hex: for binary data, hex(N): for other types (N in hex), @ for
// the default value; hex data is folded at 77 columns with "\". In quoted text
// "\\", "\"", "\n" and "\r" stand for backslash, quote, LF and CR. A tree
// deeper than a store can hold, or a key name with a line break, fails.
LONG ExportRegFile(HKEY root, std::string_view path, std::string& text,
                   RegFileFormat format = RegFileFormat::kRegedit4);

// One step of an import, in file order.
struct RegFileEntry {
  enum Kind { kKey, kDeleteKey, kValue, kDeleteValue };
  Kind kind = kKey;
  int line = 0;         // where it was read
  HKEY root = nullptr;  // section: its root and path
  std::string path;
  std::string name;  // value name ("" for @)
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// Parses the whole text; on a syntax error returns false with "line N: ...".
bool ParseRegFile(std::string_view text, std::vector<RegFileEntry>& entries, std::string& error);
// Applies entries in one batch: a section creates its key, "[-key]" deletes the
// key tree (a missing one is no error; a root key is refused when parsing) and
// the values after it are skipped, "name"=- deletes the value. Stops at the
// first failure ("line N: ..."), and then nothing of the entries is kept.
bool ApplyRegFile(const std::vector<RegFileEntry>& entries, std::string& error);
// Parses, then applies only when the whole text parsed.
bool ImportRegFile(std::string_view text, std::string& error);

}  // namespace morvik
